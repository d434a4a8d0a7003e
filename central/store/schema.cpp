#include "central/store/schema.h"

#include <charconv>

namespace qv::central {
namespace {

// Any number: the lock that lets one upgrade at a time through.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(51937021)";

bool table_exists(DatabaseConnection& connection, Dialect dialect, const char* table,
                  std::string& error) {
  const auto rows =
      dialect == Dialect::kPostgres
          ? connection.query("SELECT to_regclass($1) IS NOT NULL", {std::string(table)})
          : connection.query("SELECT COUNT(*) > 0 FROM sqlite_master WHERE type = 'table' AND "
                             "name = $1",
                             {std::string(table)});
  if (!rows || rows->empty()) {
    error = connection.error();
    return false;
  }
  const std::string& value = rows->front()[0];
  return value == "t" || value == "1";
}

// Runs each statement of a text of several (parted by ";").
bool run_all(DatabaseConnection& connection, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view statement = std::string_view(text).substr(at, end - at);
    at = end + 1;
    if (statement.find_first_not_of(" \n") == std::string_view::npos) continue;
    if (!connection.query(statement, {})) return false;
  }
  return true;
}

// Layout 0 to 1: the versions table made anew with its counts (each earlier version counts one
// reporter, "earlier", so that a quorum of one serves it as before), the reports and tops
// tables, schema_version.
std::string first_upgrade(Dialect dialect) {
  std::string text =
      "ALTER TABLE versions RENAME TO versions_layout0;" +
      migration_text(1, dialect) +
      "INSERT INTO versions(id, song, page, title, seconds, reporters, top_reporters, "
      "last_report) SELECT id, song, page, title, seconds, 1, 0, 0 FROM versions_layout0;"
      "INSERT INTO reports(version, source) SELECT id, 'earlier' FROM versions;"
      "DROP TABLE versions_layout0;";
  // Layout 1 makes songs too: layout 0 has it already.
  const size_t songs = text.find("CREATE TABLE songs");
  const size_t after = text.find("CREATE TABLE versions");
  text.erase(songs, after - songs);
  if (dialect == Dialect::kPostgres) {
    text +=
        "SELECT setval(pg_get_serial_sequence('versions', 'id'), COALESCE(MAX(id), 0) + 1, "
        "false) FROM versions;";
  }
  return text;
}

bool upgrade(DatabaseConnection& connection, Dialect dialect, int from, std::string& error) {
  int version = from;
  if (from == 0) {
    if (!run_all(connection, first_upgrade(dialect)) ||
        !connection.query("CREATE TABLE schema_version (version INTEGER NOT NULL)", {})) {
      error = connection.error();
      return false;
    }
    version = 1;
  } else if (from < 0) {
    if (!connection.query("CREATE TABLE schema_version (version INTEGER NOT NULL)", {})) {
      error = connection.error();
      return false;
    }
    version = 0;
  }
  for (int next = version + 1; next <= kSchemaVersion; ++next) {
    if (!run_all(connection, migration_text(next, dialect))) {
      error = connection.error();
      return false;
    }
  }
  if (!connection.query("DELETE FROM schema_version", {}) ||
      !connection.query("INSERT INTO schema_version(version) VALUES($1)",
                        {int64_t{kSchemaVersion}})) {
    error = connection.error();
    return false;
  }
  return true;
}

std::string newer_than_ours(int version) {
  return "the database has schema version " + std::to_string(version) +
         ", newer than this server's " + std::to_string(kSchemaVersion);
}

}  // namespace

std::optional<int> schema_layout(DatabaseConnection& connection, Dialect dialect,
                                 std::string& error) {
  error.clear();
  const bool versioned = table_exists(connection, dialect, "schema_version", error);
  if (!error.empty()) return std::nullopt;
  if (!versioned) {
    const bool songs = table_exists(connection, dialect, "songs", error);
    if (!error.empty()) return std::nullopt;
    return songs ? 0 : -1;
  }
  const auto rows = connection.query("SELECT COALESCE(MAX(version), 0) FROM schema_version", {});
  if (!rows || rows->empty()) {
    error = connection.error();
    return std::nullopt;
  }
  int version = 0;
  const std::string& text = rows->front()[0];
  std::from_chars(text.data(), text.data() + text.size(), version);
  return version;
}

SchemaCheck check_schema(DatabaseConnection& connection, Dialect dialect) {
  SchemaCheck check;
  const std::optional<int> layout = schema_layout(connection, dialect, check.error);
  if (!layout) {
    check.error = "schema: " + check.error;
    return check;
  }
  if (*layout == kSchemaVersion) {
    check.ok = true;
    return check;
  }
  if (*layout > kSchemaVersion) {
    check.error = newer_than_ours(*layout);
    check.for_good = true;
    return check;
  }
  if (*layout >= 0 && dialect == Dialect::kPostgres) {
    check.error = "the database has schema " +
                  (*layout == 0 ? std::string("layout 0") : "version " + std::to_string(*layout)) +
                  ", older than this server's " + std::to_string(kSchemaVersion) +
                  ": run `central migrate` as the database's owner";
    return check;
  }
  std::string done;
  if (!migrate_schema(connection, dialect, done, check.error)) {
    if (*layout < 0 && dialect == Dialect::kPostgres) {
      check.error += " (an empty database: run `central migrate` as the database's owner)";
    }
    return check;
  }
  check.ok = true;
  return check;
}

bool migrate_schema(DatabaseConnection& connection, Dialect dialect, std::string& done,
                    std::string& error) {
  if (!connection.begin() ||
      (dialect == Dialect::kPostgres && !connection.query(kSchemaLock, {}))) {
    error = "schema: " + connection.error();
    connection.rollback();
    return false;
  }
  // Read again under the lock: another instance may have upgraded meanwhile.
  const std::optional<int> layout = schema_layout(connection, dialect, error);
  if (!layout) {
    error = "schema: " + error;
    connection.rollback();
    return false;
  }
  if (*layout > kSchemaVersion) {
    error = newer_than_ours(*layout);
    connection.rollback();
    return false;
  }
  if (*layout == kSchemaVersion) {
    connection.rollback();
    done = "already at version " + std::to_string(kSchemaVersion);
    return true;
  }
  if (!upgrade(connection, dialect, *layout, error)) {
    error = "schema: " + error;
    connection.rollback();
    return false;
  }
  if (!connection.commit()) {
    error = "schema: " + connection.error();
    connection.rollback();
    return false;
  }
  done = *layout < 0 ? "created at version " + std::to_string(kSchemaVersion)
                     : "upgraded from " +
                           (*layout == 0 ? std::string("layout 0") +
                                               " (without schema_version)"
                                         : "version " + std::to_string(*layout)) +
                           " to version " + std::to_string(kSchemaVersion);
  return true;
}

bool migrate_database(Database& database, std::string& done, std::string& error) {
  std::unique_ptr<DatabaseConnection> connection = database.connect(Role::kOwner, error);
  return connection && migrate_schema(*connection, database.dialect(), done, error);
}

}  // namespace qv::central
