// The SQLite engine: one database file (write-ahead log, so that lookups read beside the one
// writer), or one connection in memory when ":memory:" is asked for.
#include <sqlite3.h>

#include <array>
#include <atomic>
#include <string>
#include <mutex>

#include "central/store/database.h"
#include "central/store/schema.h"

namespace qv::central {
namespace {

// Wraps one sqlite3 handle and an array of statements that are prepared once and kept. The last
// failure's code and message stay in last_code_ and error_ until the next failure replaces them,
// and retryable() and error() read them.
class SqliteConnection : public DatabaseConnection {
 public:
  // Each kept statement is finalized before the handle closes, because sqlite3_close refuses a
  // handle that still has unfinalized statements.
  ~SqliteConnection() override {
    for (sqlite3_stmt* statement : prepared_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }

  // Opens the file; a writing connection checks the schema (and makes or upgrades it). False
  // with error saying why; for_good when no retry can mend it.
  bool open(const std::string& path, bool writer, std::string& error, bool& for_good) {
    // NOMUTEX opens the handle without SQLite's own locking, so one connection must never be used
    // by two threads at once.
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      // sqlite3_open_v2 leaves the handle null only when it could not allocate one. Otherwise the
      // handle carries the message, and the destructor closes it.
      error = db_ ? sqlite3_errmsg(db_) : "out of memory";
      for_good = true;
      return false;
    }
    // A statement that meets a lock held by another connection waits up to 10000 ms before it
    // fails with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 10000);
    const bool file = path != ":memory:";
    if ((file && !exec("PRAGMA journal_mode = WAL")) ||
        !exec("PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON; PRAGMA cache_size = -1024")) {
      error = error_;
      // Only a busy or locked database is worth another try here; any other code marks the failure
      // permanent.
      for_good = last_code_ != SQLITE_BUSY && last_code_ != SQLITE_LOCKED;
      return false;
    }
    // Only a writing connection runs check_schema, which may create or upgrade the tables.
    if (writer) {
      const SchemaCheck check = check_schema(*this, Dialect::kSqlite);
      if (!check.ok) {
        error = check.error;
        for_good = check.for_good;
        return false;
      }
    }
    return true;
  }

  std::optional<std::vector<SqlRow>> run(Statement statement,
                                         const std::vector<SqlValue>& values) override {
    // The slot is held by reference, so a statement prepared here stays cached for every later
    // call. If preparing fails, the slot stays null and the next call tries again.
    sqlite3_stmt*& prepared = prepared_[static_cast<size_t>(statement)];
    const std::string_view sql = statement_text(statement);
    if (!prepared &&
        sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &prepared, nullptr) != SQLITE_OK) {
      return failed();
    }
    return step_all(prepared, values);
  }

  // Ad-hoc SQL is prepared for this one call and finalized on both the failing and the succeeding
  // path.
  std::optional<std::vector<SqlRow>> query(std::string_view sql,
                                           const std::vector<SqlValue>& values) override {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement,
                           nullptr) != SQLITE_OK) {
      sqlite3_finalize(statement);
      return failed();
    }
    auto rows = step_all(statement, values);
    sqlite3_finalize(statement);
    return rows;
  }

  std::optional<int64_t> data_version() override {
    const auto rows = query("PRAGMA data_version", {});
    if (!rows || rows->empty()) return std::nullopt;
    return std::stoll(rows->front()[0]);
  }

  bool announce(const std::vector<std::string>&) override { return true; }

 private:
  // Binds the values ($1, $2, ...) and steps the statement to its end; its rows.
  std::optional<std::vector<SqlRow>> step_all(sqlite3_stmt* prepared,
                                              const std::vector<SqlValue>& values) {
    // A cached statement may still hold the position and values of its last run, so both are
    // cleared before binding.
    sqlite3_reset(prepared);
    sqlite3_clear_bindings(prepared);
    for (size_t i = 0; i < values.size(); ++i) {
      // Values bind by name: values {key, day} fill $1 with key and $2 with day. A name used twice
      // shares one index, so kUpsertSong's $4 fills both days. A name the statement lacks gets
      // index 0 and is not bound.
      const std::string name = "$" + std::to_string(i + 1);
      const int index = sqlite3_bind_parameter_index(prepared, name.c_str());
      if (const int64_t* number = std::get_if<int64_t>(&values[i])) {
        sqlite3_bind_int64(prepared, index, *number);
      } else {
        const std::string& text = std::get<std::string>(values[i]);
        // SQLITE_STATIC means SQLite keeps a pointer to the text rather than a copy. The caller's
        // values stay alive by reference until step_all returns.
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
      // Every column is read as text: numbers come back as decimal strings, and NULL comes back as
      // an empty string.
      for (int c = 0; c < sqlite3_column_count(prepared); ++c) {
        const unsigned char* text = sqlite3_column_text(prepared, c);
        // The length is read after sqlite3_column_text, so it is the byte length of the text form,
        // and bytes past a zero are kept.
        row.emplace_back(text ? reinterpret_cast<const char*>(text) : "",
                         static_cast<size_t>(sqlite3_column_bytes(prepared, c)));
      }
    }
    // Resetting after the last row keeps the cached statement from holding the read open until its
    // next use.
    sqlite3_reset(prepared);
    return rows;
  }

 public:
  // IMMEDIATE takes the write lock at BEGIN. A busy database then makes begin() wait or fail,
  // rather than a later write inside the transaction.
  bool begin() override { return exec("BEGIN IMMEDIATE"); }
  bool commit() override { return exec("COMMIT"); }
  void rollback() override {
    // sqlite3_get_autocommit is nonzero when no transaction is open. In that case ROLLBACK is
    // skipped, and error_ still holds the failure that led here.
    if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
  }
  bool lost() const override { return false; }
  bool retryable() const override {
    return last_code_ == SQLITE_BUSY || last_code_ == SQLITE_LOCKED;
  }
  const std::string& error() const override { return error_; }

 private:
  // Records the handle's current code and message. It returns nullopt so that callers can write
  // `return failed();`.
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
    // sqlite3_exec may give no message; the code's generic text is used instead.
    error_ = message ? message : sqlite3_errstr(code);
    sqlite3_free(message);
    return false;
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
    bool for_good = false;
    // When open reports the failure as permanent, the whole database is marked failed for good. A
    // retryable failure only returns null.
    if (!connection->open(path_, checks_schema(role) || one_pool(), error, for_good)) {
      if (for_good) failed_for_good_ = true;
      return nullptr;
    }
    return connection;
  }
  // One writer at a time: writers wait for each other here rather than in the busy handler.
  size_t most_connections(Role role) const override {
    // In memory every role is capped at one connection. On a file, writing gets one and every
    // other role gets 0.
    return one_pool() || role == Role::kWrite ? 1 : 0;
  }
  // Each ":memory:" connection opens a private, empty database, so in memory all roles must share
  // the one connection.
  bool one_pool() const override { return path_ == ":memory:"; }
  std::string describe() const override { return "SQLite " + path_; }
  Dialect dialect() const override { return Dialect::kSqlite; }
  bool failed_for_good() const override { return failed_for_good_; }

 private:
  std::string path_;
  // Atomic because connect runs on the keeper's thread and on the watch's thread.
  std::atomic<bool> failed_for_good_{false};
};

}  // namespace

std::unique_ptr<Database> sqlite_database(const std::string& path) {
  return std::make_unique<SqliteDatabase>(path);
}

}  // namespace qv::central
