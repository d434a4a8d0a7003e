// The PostgreSQL engine through libpq: writes on the primary, lookups on a read replica when one
// is named. Statements are prepared per connection on first use; a connection whose server went
// away reports itself lost, and the store makes a new one.
#include <libpq-fe.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "central/store/database.h"
#include "central/store/postgres_connect.h"
#include "central/store/schema.h"

namespace qv::central {
namespace {

// Owns a result.
class Result {
 public:
  // A null result (libpq out of memory) is handled too: PQclear does nothing with it and
  // PQresultStatus gives PGRES_FATAL_ERROR, so callers treat it as a failure.
  explicit Result(PGresult* result) : result_(result) {}
  ~Result() { PQclear(result_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  PGresult* get() const { return result_; }
  ExecStatusType status() const { return PQresultStatus(result_); }

 private:
  PGresult* result_;
};

std::string trimmed(const std::string& text) {
  return postgres_message(text.c_str());
}

// Every value goes to the server as text, integers in decimal, so 42 is sent as "42" and the
// server reads it by the parameter's type.
std::vector<std::string> value_texts(const std::vector<SqlValue>& values) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const SqlValue& value : values) {
    texts.push_back(std::holds_alternative<int64_t>(value)
                        ? std::to_string(std::get<int64_t>(value))
                        : std::get<std::string>(value));
  }
  return texts;
}

// PQgetvalue gives an empty string for a NULL column, which is how SqlRow shows NULL; PQgetlength
// keeps any embedded zero bytes.
std::vector<SqlRow> rows_of(PGresult* result) {
  std::vector<SqlRow> rows(static_cast<size_t>(PQntuples(result)));
  for (int r = 0; r < PQntuples(result); ++r) {
    for (int c = 0; c < PQnfields(result); ++c) {
      rows[static_cast<size_t>(r)].emplace_back(PQgetvalue(result, r, c),
                                                static_cast<size_t>(PQgetlength(result, r, c)));
    }
  }
  return rows;
}

// The connection string's settings that say where and as whom; never a password.
constexpr const char* kShownSettings[] = {"host", "hostaddr", "port", "dbname", "user", "service"};

// PQconninfoParse returns null for a string it cannot read; its error text is freed unread, so
// callers see only the null options.
struct ConninfoOptions {
  PQconninfoOption* options = nullptr;
  explicit ConninfoOptions(const std::string& conninfo) {
    char* error = nullptr;
    options = PQconninfoParse(conninfo.c_str(), &error);
    PQfreemem(error);
  }
  ~ConninfoOptions() { PQconninfoFree(options); }
};

class PostgresConnection : public DatabaseConnection {
 public:
  ~PostgresConnection() override { PQfinish(conn_); }

  // Connects; a writing connection checks the schema (and makes it in an empty database). False
  // with error saying why; for_good when no retry can mend it.
  bool open(const std::string& conninfo, const std::string& password, Role role,
            std::string& error, bool& for_good) {
    // A connection attempt that hangs gives up; a lookup's sooner than a report's.
    conn_ = connect_postgres(conninfo, password,
                             role == Role::kWrite || role == Role::kOwner ? "5" : "2",
                             "quaverly-central");
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      error = conn_ ? trimmed(PQerrorMessage(conn_)) : "out of memory";
      return false;
    }
    // The empty processor discards server notices, which libpq's default prints to stderr.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // No statement of this server may hold a worker long; a check answers within a second.
    const char* limit = role == Role::kWatch   ? "SET statement_timeout = '1s'"
                        : role == Role::kOwner ? "SET statement_timeout = 0"
                                               : "SET statement_timeout = '10s'";
    // A generic plan from the first run spares PostgreSQL planning each prepared statement anew
    // for its first executions.
    if (!exec(limit) || !exec("SET plan_cache_mode = force_generic_plan")) {
      error = error_;
      return false;
    }
    const auto schema = query("SELECT current_schema()", {});
    if (!schema || schema->empty()) {
      error = error_;
      return false;
    }
    // The channel is named by the connection's schema (schema "public" gives a name ending
    // ".public"), so instances using other schemas of the same database never hear each other's
    // announcements.
    channel_ = "quaverly_central." + schema->front()[0];
    // kRead and kOwner connections skip the check, so a replica or a migration is opened whatever
    // its schema holds.
    if (checks_schema(role)) {
      const SchemaCheck check = check_schema(*this, Dialect::kPostgres);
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
    // The enum's values index prepared_, which relies on them running from 0 to kStatementCount -
    // 1.
    const size_t index = static_cast<size_t>(statement);
    const std::string name = statement_name(statement);
    // Prepared statements live in the server session, so each connection prepares its own; a
    // failed prepare leaves the flag false and the next run tries again.
    if (!prepared_[index]) {
      const std::string sql(statement_text(statement));
      // No parameter types are given: the server infers them from the statement text.
      Result prepared(PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr));
      if (prepared.status() != PGRES_COMMAND_OK) return failed(prepared.get());
      prepared_[index] = true;
    }
    const std::vector<std::string> texts = value_texts(values);
    std::vector<const char*> pointers;
    for (const std::string& text : texts) pointers.push_back(text.c_str());
    // Null formats and a result format of 0 mean text both ways, which rows_of() reads.
    Result result(PQexecPrepared(conn_, name.c_str(), static_cast<int>(pointers.size()),
                                 pointers.data(), nullptr, nullptr, 0));
    // COMMAND_OK covers statements that return no rows; they give an empty vector rather than a
    // failure.
    if (result.status() != PGRES_TUPLES_OK && result.status() != PGRES_COMMAND_OK) {
      return failed(result.get());
    }
    return rows_of(result.get());
  }

  std::optional<std::vector<SqlRow>> query(std::string_view sql,
                                           const std::vector<SqlValue>& values) override {
    const std::string text(sql);
    const std::vector<std::string> texts = value_texts(values);
    std::vector<const char*> pointers;
    for (const std::string& value : texts) pointers.push_back(value.c_str());
    Result result(PQexecParams(conn_, text.c_str(), static_cast<int>(pointers.size()), nullptr,
                               pointers.data(), nullptr, nullptr, 0));
    if (result.status() != PGRES_TUPLES_OK && result.status() != PGRES_COMMAND_OK) {
      return failed(result.get());
    }
    return rows_of(result.get());
  }

  bool begin() override { return exec("BEGIN"); }
  bool commit() override { return exec("COMMIT"); }
  void rollback() override {
    // ROLLBACK is sent only inside a transaction (active or failed), so rolling back after a
    // commit or a failed begin sends nothing.
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE) exec("ROLLBACK");
  }
  bool lost() const override { return PQstatus(conn_) != CONNECTION_OK; }
  // The state is the SQLSTATE of the last failure seen through failed(), so this answers only for
  // the most recent error.
  bool retryable() const override {
    // Serialisation failure, deadlock, or the server shutting down or starting.
    return state_ == "40001" || state_ == "40P01" || state_.starts_with("57P") || lost();
  }
  const std::string& error() const override { return error_; }
  bool announce(const std::vector<std::string>& payloads) override {
    if (payloads.empty()) return true;
    // Everything goes in one PQexec call. With two payloads the text is "BEGIN; SET LOCAL
    // synchronous_commit TO off; SELECT pg_notify(channel, 'a'), pg_notify(channel, 'b'); COMMIT".
    // SET LOCAL limits the setting to this transaction, and PostgreSQL delivers the notifications
    // only when it commits.
    std::string sql = "BEGIN; SET LOCAL synchronous_commit TO off; SELECT ";
    for (size_t i = 0; i < payloads.size(); ++i) {
      char* channel = PQescapeLiteral(conn_, channel_.c_str(), channel_.size());
      char* payload = PQescapeLiteral(conn_, payloads[i].c_str(), payloads[i].size());
      if (channel && payload) {
        sql += std::string(i > 0 ? ", " : "") + "pg_notify(" + channel + ", " + payload + ")";
      }
      PQfreemem(channel);
      PQfreemem(payload);
    }
    sql += "; COMMIT";
    if (exec(sql.c_str())) return true;
    // A failing statement leaves the transaction begun by this text open on the connection; the
    // rollback ends it before the connection is used again.
    rollback();
    return false;
  }
  const std::string& sql_state() const { return state_; }

 private:
  // Returns nullopt so run() and query() can return the call directly. The message comes from the
  // result, or from the connection when the result is null or carries no text.
  std::nullopt_t failed(PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    state_ = state ? state : "";
    error_ = result ? PQresultErrorMessage(result) : PQerrorMessage(conn_);
    if (error_.empty()) error_ = PQerrorMessage(conn_);
    error_ = trimmed(error_);
    return std::nullopt;
  }

  // TUPLES_OK counts as success too, so a command that returns rows is not treated as a failure.
  bool exec(const char* sql) {
    Result result(PQexec(conn_, sql));
    if (result.status() == PGRES_COMMAND_OK || result.status() == PGRES_TUPLES_OK) return true;
    failed(result.get());
    return false;
  }

  PGconn* conn_ = nullptr;
  std::array<bool, kStatementCount> prepared_{};
  std::string state_;
  std::string error_;
  std::string channel_;
};

class PostgresDatabase : public Database {
 public:
  PostgresDatabase(std::string conninfo, std::string read_conninfo, std::string password)
      : conninfo_(std::move(conninfo)),
        read_conninfo_(std::move(read_conninfo)),
        password_(std::move(password)) {}

  // Both strings are checked before any connecting, so an unreadable replica string fails writes
  // too and marks the database failed for good. Only kRead goes to the replica; every other role
  // uses the primary.
  std::unique_ptr<DatabaseConnection> connect(Role role, std::string& error) override {
    if (!readable(conninfo_, error) || !readable(read_conninfo_, error)) return nullptr;
    const bool replica = role == Role::kRead && !read_conninfo_.empty();
    return open(replica ? read_conninfo_ : conninfo_, role, error);
  }
  // Opened as kRead: no schema check, a 2-second connect limit and the 10-second statement limit.
  std::unique_ptr<DatabaseConnection> connect_replica_watch(std::string& error) override {
    if (read_conninfo_.empty()) return nullptr;
    return open(read_conninfo_, Role::kRead, error);
  }
  bool has_replica() const override { return !read_conninfo_.empty(); }

  std::string describe() const override {
    std::string text = "PostgreSQL " + describe_conninfo(conninfo_);
    if (!read_conninfo_.empty()) text += ", lookups on " + describe_conninfo(read_conninfo_);
    return text;
  }
  Dialect dialect() const override { return Dialect::kPostgres; }
  bool failed_for_good() const override { return failed_for_good_; }

 private:
  std::unique_ptr<DatabaseConnection> open(const std::string& conninfo, Role role,
                                           std::string& error) {
    auto connection = std::make_unique<PostgresConnection>();
    bool for_good = false;
    if (!connection->open(conninfo, password_, role, error, for_good)) {
      // The flag is never cleared, so one schema refusal keeps failed_for_good() true for the rest
      // of the object's life.
      if (for_good) failed_for_good_ = true;
      return nullptr;
    }
    return connection;
  }

  // A connection string libpq cannot read is a mistake no retry mends.
  bool readable(const std::string& conninfo, std::string& error) {
    // An empty string leaves libpq to its defaults; for the read string it means there is no
    // replica.
    if (conninfo.empty()) return true;
    char* why = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &why);
    if (options) {
      PQconninfoFree(options);
      return true;
    }
    error = "the connection string cannot be read: " + trimmed(why ? why : "out of memory");
    PQfreemem(why);
    failed_for_good_ = true;
    return false;
  }

  std::string conninfo_;
  std::string read_conninfo_;
  std::string password_;
  std::atomic<bool> failed_for_good_{false};
};

}  // namespace

std::unique_ptr<Database> postgres_database(const std::string& conninfo,
                                            const std::string& read_conninfo,
                                            const std::string& password) {
  return std::make_unique<PostgresDatabase>(conninfo, read_conninfo, password);
}

// The outer loop follows kShownSettings, so the text takes that order, not the string's: "user=a
// host=h password=p" gives "host=h user=a". Empty values are skipped; an unreadable string gives
// "".
std::string describe_conninfo(const std::string& conninfo) {
  ConninfoOptions parsed(conninfo);
  if (!parsed.options) return "";
  std::string text;
  for (const char* shown : kShownSettings) {
    for (PQconninfoOption* option = parsed.options; option->keyword; ++option) {
      if (std::string_view(option->keyword) != shown || !option->val || !*option->val) continue;
      if (!text.empty()) text += ' ';
      text += std::string(shown) + "=" + option->val;
    }
  }
  return text.empty() ? "(libpq's defaults)" : text;
}

bool conninfo_has_password(const std::string& conninfo) {
  ConninfoOptions parsed(conninfo);
  if (!parsed.options) return false;
  for (PQconninfoOption* option = parsed.options; option->keyword; ++option) {
    // A password key with an empty value does not count.
    if (std::string_view(option->keyword) == "password" && option->val && *option->val) {
      return true;
    }
  }
  return false;
}

}  // namespace qv::central
