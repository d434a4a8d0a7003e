// The PostgreSQL engine through libpq: writes on the primary, lookups on a read replica when one
// is named. Statements are prepared per connection on first use; a connection whose server went
// away reports itself lost, and the store makes a new one.
#include <libpq-fe.h>

#include <array>
#include <cstdlib>

#include "central/store/database.h"

namespace qv::central {
namespace {

// Any number: the lock that lets one instance at a time see to the schema.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(51937021)";

// Owns a result.
class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  ~Result() { PQclear(result_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  PGresult* get() const { return result_; }
  ExecStatusType status() const { return PQresultStatus(result_); }

 private:
  PGresult* result_;
};

class PostgresConnection : public DatabaseConnection {
 public:
  ~PostgresConnection() override { PQfinish(conn_); }

  bool open(const std::string& conninfo, bool writer, std::string& error) {
    // The caller's settings come last and win; a connection attempt that hangs gives up.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"5", "quaverly-central", conninfo.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      error = conn_ ? PQerrorMessage(conn_) : "out of memory";
      while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
      return false;
    }
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // No statement of this server may hold a worker long.
    if (!exec("SET statement_timeout = '10s'") ||
        !exec("SET plan_cache_mode = force_generic_plan") || (writer && !see_to_schema())) {
      error = error_;
      return false;
    }
    return true;
  }

  std::optional<std::vector<SqlRow>> run(Statement statement,
                                         const std::vector<SqlValue>& values) override {
    const size_t index = static_cast<size_t>(statement);
    const std::string name = statement_name(statement);
    if (!prepared_[index]) {
      const std::string sql(statement_text(statement));
      Result prepared(PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr));
      if (prepared.status() != PGRES_COMMAND_OK) return failed(prepared.get());
      prepared_[index] = true;
    }
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const SqlValue& value : values) {
      texts.push_back(std::holds_alternative<int64_t>(value)
                          ? std::to_string(std::get<int64_t>(value))
                          : std::get<std::string>(value));
    }
    std::vector<const char*> pointers;
    for (const std::string& text : texts) pointers.push_back(text.c_str());
    Result result(PQexecPrepared(conn_, name.c_str(), static_cast<int>(pointers.size()),
                                 pointers.data(), nullptr, nullptr, 0));
    if (result.status() != PGRES_TUPLES_OK && result.status() != PGRES_COMMAND_OK) {
      return failed(result.get());
    }
    std::vector<SqlRow> rows(static_cast<size_t>(PQntuples(result.get())));
    for (int r = 0; r < PQntuples(result.get()); ++r) {
      for (int c = 0; c < PQnfields(result.get()); ++c) {
        rows[static_cast<size_t>(r)].emplace_back(
            PQgetvalue(result.get(), r, c), static_cast<size_t>(PQgetlength(result.get(), r, c)));
      }
    }
    return rows;
  }

  bool begin() override { return exec("BEGIN"); }
  bool commit() override { return exec("COMMIT"); }
  void rollback() override {
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE) exec("ROLLBACK");
  }
  bool lost() const override { return PQstatus(conn_) != CONNECTION_OK; }
  bool retryable() const override {
    // Serialisation failure, deadlock, or the server shutting down or starting.
    return state_ == "40001" || state_ == "40P01" || state_.starts_with("57P") || lost();
  }
  const std::string& error() const override { return error_; }

 private:
  std::nullopt_t failed(PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    state_ = state ? state : "";
    error_ = result ? PQresultErrorMessage(result) : PQerrorMessage(conn_);
    if (error_.empty()) error_ = PQerrorMessage(conn_);
    while (!error_.empty() && (error_.back() == '\n' || error_.back() == ' ')) error_.pop_back();
    return std::nullopt;
  }

  bool exec(const char* sql) {
    Result result(PQexec(conn_, sql));
    if (result.status() == PGRES_COMMAND_OK || result.status() == PGRES_TUPLES_OK) return true;
    failed(result.get());
    return false;
  }

  bool see_to_schema() {
    if (!exec("BEGIN") || !exec(kSchemaLock) ||
        !exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)")) {
      rollback();
      return false;
    }
    Result found(PQexec(conn_, "SELECT COALESCE(MAX(version), 0) FROM schema_version"));
    if (found.status() != PGRES_TUPLES_OK) {
      failed(found.get());
      rollback();
      return false;
    }
    const int version = std::atoi(PQgetvalue(found.get(), 0, 0));
    // A new database gets the tables; one of another layout is refused.
    if (std::string refusal = schema_refusal(version); !refusal.empty()) {
      error_ = std::move(refusal);
      rollback();
      return false;
    }
    const std::string record =
        "INSERT INTO schema_version(version) VALUES(" + std::to_string(kSchemaVersion) + ")";
    if (version == 0 && (!exec(schema_text(Dialect::kPostgres).c_str()) || !exec(record.c_str()))) {
      const std::string why = error_;
      rollback();
      error_ = "schema: " + why;
      return false;
    }
    return exec("COMMIT");
  }

  PGconn* conn_ = nullptr;
  std::array<bool, kStatementCount> prepared_{};
  std::string state_;
  std::string error_;
};

class PostgresDatabase : public Database {
 public:
  PostgresDatabase(std::string conninfo, std::string read_conninfo)
      : conninfo_(std::move(conninfo)), read_conninfo_(std::move(read_conninfo)) {}

  std::unique_ptr<DatabaseConnection> connect(Role role, std::string& error) override {
    auto connection = std::make_unique<PostgresConnection>();
    const bool replica = role == Role::kRead && !read_conninfo_.empty();
    if (!connection->open(replica ? read_conninfo_ : conninfo_, role == Role::kWrite, error)) {
      return nullptr;
    }
    return connection;
  }
  std::string describe() const override {
    return read_conninfo_.empty() ? "PostgreSQL" : "PostgreSQL with a read replica";
  }

 private:
  std::string conninfo_;
  std::string read_conninfo_;
};

}  // namespace

std::unique_ptr<Database> postgres_database(const std::string& conninfo,
                                            const std::string& read_conninfo) {
  return std::make_unique<PostgresDatabase>(conninfo, read_conninfo);
}

}  // namespace qv::central
