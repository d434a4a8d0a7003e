/*
 * Connects through PQconnectdbParams with expand_dbname set, so the whole connection string passed
 * as "dbname" is parsed and its own settings replace the time limit, name and password placed
 * before it. Also trims libpq's messages.
 */
#include "central/store/postgres_connect.h"

#include <vector>

namespace qv::central {

PGconn* connect_postgres(const std::string& conninfo, const std::string& password,
                         const char* connect_seconds, const char* application_name) {
  // Settings before "dbname" (which holds the whole string) are overridden by the string's.
  std::vector<const char*> keys{"connect_timeout", "application_name"};
  std::vector<const char*> values{connect_seconds, application_name};
  if (!password.empty()) {
    keys.push_back("password");
    values.push_back(password.c_str());
  }
  keys.push_back("dbname");
  values.push_back(conninfo.c_str());
  // PQconnectdbParams reads both arrays up to their first null keyword, so this pair must come
  // last.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  return PQconnectdbParams(keys.data(), values.data(), 1);
}

std::string postgres_message(const char* text) {
  std::string out = text ? text : "";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace qv::central
