// The SQLite engine: one database file (write-ahead log, so that lookups read beside the one
// writer), or one connection in memory when ":memory:" is asked for.
#include <sqlite3.h>

#include <array>
#include <mutex>

#include "central/store/database.h"

namespace qv::central {
namespace {

class SqliteConnection : public DatabaseConnection {
 public:
  ~SqliteConnection() override {
    for (sqlite3_stmt* statement : prepared_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }

  bool open(const std::string& path, bool writer, std::string& error) {
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      error = db_ ? sqlite3_errmsg(db_) : "out of memory";
      return false;
    }
    sqlite3_busy_timeout(db_, 10000);
    const bool file = path != ":memory:";
    if ((file && !exec("PRAGMA journal_mode = WAL")) ||
        !exec("PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON; PRAGMA cache_size = -1024") ||
        (writer && !see_to_schema())) {
      error = error_;
      return false;
    }
    return true;
  }

  std::optional<std::vector<SqlRow>> run(Statement statement,
                                         const std::vector<SqlValue>& values) override {
    sqlite3_stmt*& prepared = prepared_[static_cast<size_t>(statement)];
    const std::string_view sql = statement_text(statement);
    if (!prepared &&
        sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &prepared, nullptr) != SQLITE_OK) {
      return failed();
    }
    sqlite3_reset(prepared);
    sqlite3_clear_bindings(prepared);
    for (size_t i = 0; i < values.size(); ++i) {
      const std::string name = "$" + std::to_string(i + 1);
      const int index = sqlite3_bind_parameter_index(prepared, name.c_str());
      if (const int64_t* number = std::get_if<int64_t>(&values[i])) {
        sqlite3_bind_int64(prepared, index, *number);
      } else {
        const std::string& text = std::get<std::string>(values[i]);
        sqlite3_bind_text(prepared, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_STATIC);
      }
    }
    std::vector<SqlRow> rows;
    for (;;) {
      const int step = sqlite3_step(prepared);
      if (step == SQLITE_DONE) break;
      if (step != SQLITE_ROW) {
        sqlite3_reset(prepared);
        return failed();
      }
      SqlRow& row = rows.emplace_back();
      for (int c = 0; c < sqlite3_column_count(prepared); ++c) {
        const unsigned char* text = sqlite3_column_text(prepared, c);
        row.emplace_back(text ? reinterpret_cast<const char*>(text) : "",
                         static_cast<size_t>(sqlite3_column_bytes(prepared, c)));
      }
    }
    sqlite3_reset(prepared);
    return rows;
  }

  bool begin() override { return exec("BEGIN IMMEDIATE"); }
  bool commit() override { return exec("COMMIT"); }
  void rollback() override {
    if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
  }
  bool lost() const override { return false; }
  bool retryable() const override {
    return last_code_ == SQLITE_BUSY || last_code_ == SQLITE_LOCKED;
  }
  const std::string& error() const override { return error_; }

 private:
  std::nullopt_t failed() {
    last_code_ = sqlite3_errcode(db_);
    error_ = sqlite3_errmsg(db_);
    return std::nullopt;
  }

  bool exec(const char* sql) {
    char* message = nullptr;
    const int code = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (code == SQLITE_OK) return true;
    last_code_ = code;
    error_ = message ? message : sqlite3_errstr(code);
    sqlite3_free(message);
    return false;
  }

  // The schema's version: 0 when none is recorded.
  std::optional<int> schema_version() {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT MAX(version) FROM schema_version", -1, &query, nullptr) !=
        SQLITE_OK) {
      failed();
      return std::nullopt;
    }
    const int version = sqlite3_step(query) == SQLITE_ROW ? sqlite3_column_int(query, 0) : 0;
    sqlite3_finalize(query);
    return version;
  }

  bool see_to_schema() {
    if (!exec("BEGIN IMMEDIATE")) return false;
    const bool ok =
        exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)") && migrate();
    if (!ok) {
      const std::string why = error_;
      rollback();
      error_ = "schema: " + why;
      return false;
    }
    return exec("COMMIT");
  }

  // A new database gets the tables; one of another layout is refused.
  bool migrate() {
    const std::optional<int> version = schema_version();
    if (!version) return false;
    if (std::string refusal = schema_refusal(*version); !refusal.empty()) {
      error_ = std::move(refusal);
      return false;
    }
    if (*version == kSchemaVersion) return true;
    const std::string record =
        "INSERT INTO schema_version(version) VALUES(" + std::to_string(kSchemaVersion) + ")";
    return exec(schema_text(Dialect::kSqlite).c_str()) && exec(record.c_str());
  }

  sqlite3* db_ = nullptr;
  std::array<sqlite3_stmt*, kStatementCount> prepared_{};
  int last_code_ = SQLITE_OK;
  std::string error_;
};

class SqliteDatabase : public Database {
 public:
  explicit SqliteDatabase(std::string path) : path_(std::move(path)) {}

  std::unique_ptr<DatabaseConnection> connect(Role role, std::string& error) override {
    auto connection = std::make_unique<SqliteConnection>();
    // In memory there is one connection, which reads and writes.
    if (!connection->open(path_, role == Role::kWrite || one_pool(), error)) return nullptr;
    return connection;
  }
  // One writer at a time: writers wait for each other here rather than in the busy handler.
  size_t most_connections(Role role) const override {
    return one_pool() || role == Role::kWrite ? 1 : 0;
  }
  bool one_pool() const override { return path_ == ":memory:"; }
  std::string describe() const override { return "SQLite " + path_; }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<Database> sqlite_database(const std::string& path) {
  return std::make_unique<SqliteDatabase>(path);
}

}  // namespace qv::central
