// How this server connects to PostgreSQL: libpq's connection string with a connect time limit
// and the server's application name put before it (the string's own settings win), and the
// password from the configuration file, used unless the string names one.
#pragma once

#include <libpq-fe.h>

#include <string>

namespace qv::central {

// A new connection (check PQstatus); never null but when memory runs out.
PGconn* connect_postgres(const std::string& conninfo, const std::string& password,
                         const char* connect_seconds, const char* application_name);

// libpq's message without its line end.
std::string postgres_message(const char* text);

}  // namespace qv::central
