#include "central/store/schema.h"

#include <algorithm>
#include <charconv>
#include <chrono>

namespace qv::central {
namespace {

// Any number: the lock that lets one upgrade at a time through.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(51937021)";

// What an upgrade from an earlier layout runs; false with the connection's error.
using Step = bool (*)(DatabaseConnection&, Dialect, const MigrationRules&);

int64_t today() {
  return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())
      .time_since_epoch()
      .count();
}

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
bool run_all(DatabaseConnection& connection, std::string_view text) {
  while (!text.empty()) {
    const size_t end = std::min(text.find(';'), text.size());
    const std::string_view statement = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (statement.find_first_not_of(" \n") == std::string_view::npos) continue;
    if (!connection.query(statement, {})) return false;
  }
  return true;
}

// PostgreSQL: a table's identity goes on after the ids an upgrade copied.
bool renumber(DatabaseConnection& connection, Dialect dialect, const char* table) {
  if (dialect != Dialect::kPostgres) return true;
  const std::string sql = "SELECT setval(pg_get_serial_sequence('" + std::string(table) +
                          "', 'id'), COALESCE(MAX(id), 0) + 1, false) FROM " + table;
  return connection.query(sql, {}).has_value();
}

// The rules on what an earlier layout kept: a network vouches for at most 16 versions of a song
// (its least recently reported ones beyond go), a version keeps the reports of the networks that
// reported it most recently (kMostReportsPerVersion, or the quorum when it is greater), a version
// lives while a network vouches for it, a top vote stands for a version its network reported;
// the counts follow, and each version's title and length are its remaining reports' majority.
bool settle_reports(DatabaseConnection& connection, const MigrationRules& rules) {
  const std::string most = std::to_string(std::max(rules.quorum, kMostReportsPerVersion));
  return run_all(
      connection,
      "DELETE FROM reports WHERE (version, source) IN (SELECT version, source FROM ("
      "  SELECT r.version, r.source, ROW_NUMBER() OVER (PARTITION BY v.song, r.source"
      "    ORDER BY r.last_report DESC, r.version DESC) AS n"
      "  FROM reports r JOIN versions v ON v.id = r.version) ranked WHERE n > 16);"
      "DELETE FROM reports WHERE (version, source) IN (SELECT version, source FROM ("
      "  SELECT version, source, ROW_NUMBER() OVER (PARTITION BY version"
      "    ORDER BY last_report DESC, source DESC) AS n FROM reports) ranked WHERE n > " +
          most +
          ");"
          "DELETE FROM tops WHERE NOT EXISTS (SELECT 1 FROM reports r WHERE r.version = "
          "tops.version AND r.source = tops.source);"
          "DELETE FROM versions WHERE NOT EXISTS (SELECT 1 FROM reports r WHERE r.version = "
          "versions.id);"
          "UPDATE versions SET reporters = (SELECT COUNT(*) FROM reports r WHERE r.version = "
          "versions.id), top_reporters = (SELECT COUNT(*) FROM tops t WHERE t.version = "
          "versions.id), "
          "title = (SELECT r.title FROM reports r WHERE r.version = versions.id "
          "GROUP BY r.title ORDER BY COUNT(*) DESC, MIN(r.first_report), r.title LIMIT 1), "
          "seconds = (SELECT r.seconds FROM reports r WHERE r.version = versions.id "
          "GROUP BY r.seconds ORDER BY COUNT(*) DESC, MIN(r.first_report), r.seconds LIMIT 1)");
}

// Layout 3 to 4: reports indexed by how recently their networks reported (settling then keeps
// each version's most recent networks).
bool from_layout3(DatabaseConnection& connection, Dialect, const MigrationRules&) {
  return connection.query("CREATE INDEX reports_recency ON reports(version, last_report, source)",
                          {})
      .has_value();
}

// Layout 2 to 3: every song counts as reported and asked for today (its time to be forgotten
// starts with the upgrade).
bool from_layout2(DatabaseConnection& connection, Dialect, const MigrationRules&) {
  const int64_t day = today();
  return run_all(connection,
                 "ALTER TABLE songs ADD COLUMN reported_day INTEGER NOT NULL DEFAULT 0;"
                 "ALTER TABLE songs ADD COLUMN asked_day INTEGER NOT NULL DEFAULT 0;"
                 "CREATE INDEX songs_reported_day ON songs(reported_day)") &&
         connection.query("UPDATE songs SET reported_day = $1, asked_day = $1", {day});
}

// Layout 0 to 2: songs lose lookup; versions made anew with their counts, each earlier version
// reported once by the source "earlier" (a quorum of one serves it as before) with its own
// title and length; reports and tops as layout 2 has them.
bool from_layout0(DatabaseConnection& connection, Dialect dialect, const MigrationRules&) {
  return run_all(connection,
                 "DROP INDEX songs_lookup;"
                 "ALTER TABLE songs DROP COLUMN lookup;"
                 "ALTER TABLE versions RENAME TO versions_layout0;" +
                     table_definition(dialect, "versions", "versions") + ";" +
                     table_definition(dialect, "reports", "reports") + ";" +
                     table_definition(dialect, "tops", "tops") +
                     ";"
                     "CREATE INDEX tops_version ON tops(version);"
                     "INSERT INTO versions(id, song, page, title, seconds, reporters, "
                     "top_reporters, last_report) SELECT id, song, page, title, seconds, 1, 0, 0 "
                     "FROM versions_layout0;"
                     "INSERT INTO reports(version, source, title, seconds, first_report, "
                     "last_report) SELECT id, 'earlier', title, seconds, 0, 0 FROM versions;"
                     "DROP TABLE versions_layout0") &&
         renumber(connection, dialect, "versions");
}

// Layout 1 to 2: songs lose lookup; each report's address counts as its network (the reports
// of one network merge), with the version's title and length and its last report's time; each
// network keeps one top result per song (of its votes, the version voted first).
bool from_layout1(DatabaseConnection& connection, Dialect dialect,
                  const MigrationRules& rules) {
  if (!run_all(connection,
               "DROP INDEX songs_lookup;"
               "ALTER TABLE songs DROP COLUMN lookup;" +
                   table_definition(dialect, "reports", "reports_layout2") + ";" +
                   table_definition(dialect, "tops", "tops_layout2"))) {
    return false;
  }
  const auto reports =
      connection.query("SELECT r.version, r.source, v.title, v.seconds, v.last_report FROM "
                       "reports r JOIN versions v ON v.id = r.version ORDER BY r.version",
                       {});
  if (!reports) return false;
  for (const SqlRow& row : *reports) {
    int64_t version = 0;
    int64_t seconds = 0;
    int64_t at = 0;
    std::from_chars(row[0].data(), row[0].data() + row[0].size(), version);
    std::from_chars(row[3].data(), row[3].data() + row[3].size(), seconds);
    std::from_chars(row[4].data(), row[4].data() + row[4].size(), at);
    if (!connection.query("INSERT INTO reports_layout2(version, source, title, seconds, "
                          "first_report, last_report) VALUES($1, $2, $3, $4, $5, $5) "
                          "ON CONFLICT DO NOTHING",
                          {version, source_of(row[1], rules.prefixes), row[2], seconds, at})) {
      return false;
    }
  }
  const auto tops = connection.query(
      "SELECT v.song, t.source, t.version FROM tops t JOIN versions v ON v.id = t.version "
      "ORDER BY t.version",
      {});
  if (!tops) return false;
  for (const SqlRow& row : *tops) {
    int64_t song = 0;
    int64_t version = 0;
    std::from_chars(row[0].data(), row[0].data() + row[0].size(), song);
    std::from_chars(row[2].data(), row[2].data() + row[2].size(), version);
    if (!connection.query("INSERT INTO tops_layout2(song, source, version) VALUES($1, $2, $3) "
                          "ON CONFLICT DO NOTHING",
                          {song, source_of(row[1], rules.prefixes), version})) {
      return false;
    }
  }
  return run_all(connection,
                 "DROP TABLE tops;"
                 "DROP TABLE reports;"
                 "ALTER TABLE reports_layout2 RENAME TO reports;"
                 "ALTER TABLE tops_layout2 RENAME TO tops;"
                 "CREATE INDEX tops_version ON tops(version)");
}

// The steps from each earlier layout to the next ones.
Step step_from(int layout) {
  switch (layout) {
    case 0:
      return from_layout0;  // to 2
    case 1:
      return from_layout1;  // to 2
    case 2:
      return from_layout2;  // to 3
    case 3:
      return from_layout3;  // to 4
    default:
      return nullptr;
  }
}

int step_to(int layout) {
  return layout < 2 ? 2 : layout + 1;
}

std::string layout_name(int layout) {
  return layout == 0 ? "layout 0 (without schema_version)" : "version " + std::to_string(layout);
}

std::string newer_than_ours(int version) {
  return "the database has schema version " + std::to_string(version) +
         ", newer than this server's " + std::to_string(kSchemaVersion);
}

bool record_version(DatabaseConnection& connection) {
  return connection.query("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)",
                          {}) &&
         connection.query("DELETE FROM schema_version", {}) &&
         connection.query("INSERT INTO schema_version(version) VALUES($1)",
                          {int64_t{kSchemaVersion}});
}

// Makes or upgrades the layout inside the caller's transaction.
bool bring_up(DatabaseConnection& connection, Dialect dialect, int layout,
              const MigrationRules& rules) {
  if (layout < 0) {
    return run_all(connection, schema_text(dialect)) && record_version(connection);
  }
  for (int at = layout; at < kSchemaVersion; at = step_to(at)) {
    const Step step = step_from(at);
    if (!step || !step(connection, dialect, rules)) return false;
  }
  return settle_reports(connection, rules) && record_version(connection);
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
  if (*layout >= 0) {
    check.error = "the database has schema " + layout_name(*layout) + ", older than this " +
                  "server's " + std::to_string(kSchemaVersion) +
                  ": run `central migrate` as the database's owner";
    return check;
  }
  std::string done;
  if (!migrate_schema(connection, dialect, MigrationRules{}, done, check.error)) {
    check.error += " (an empty database: run `central migrate` as the database's owner)";
    return check;
  }
  check.ok = true;
  return check;
}

bool migrate_schema(DatabaseConnection& connection, Dialect dialect, const MigrationRules& rules,
                    std::string& done, std::string& error) {
  if (!connection.begin() ||
      (dialect == Dialect::kPostgres && !connection.query(kSchemaLock, {}))) {
    error = "schema: " + connection.error();
    connection.rollback();
    return false;
  }
  // Read under the lock: another instance may have upgraded meanwhile.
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
  if (!bring_up(connection, dialect, *layout, rules) || !connection.commit()) {
    error = "schema: " + connection.error();
    connection.rollback();
    return false;
  }
  done = *layout < 0 ? "created at version " + std::to_string(kSchemaVersion)
                     : "upgraded from " + layout_name(*layout) + " to version " +
                           std::to_string(kSchemaVersion);
  return true;
}

bool migrate_database(Database& database, const MigrationRules& rules, std::string& done,
                      std::string& error) {
  std::unique_ptr<DatabaseConnection> connection = database.connect(Role::kOwner, error);
  return connection && migrate_schema(*connection, database.dialect(), rules, done, error);
}

}  // namespace qv::central
