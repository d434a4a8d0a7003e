// The store's view of a database engine: connections that run the store's statements (each
// prepared once per connection, on first use) inside transactions. The engines are SQLite
// (embedded, one file) and PostgreSQL (past one machine, with read replicas).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::central {

// Every statement the store runs. Their texts (statement_text) are the same for both engines.
enum class Statement {
  kUpsertSong,    // $1 key, $2 artist, $3 title -> id (locks the song's row)
  kSongState,     // $1 song, $2 source -> per version: id, page, title, seconds, reporters,
                  // top_reporters, last_report, and the source's report of it (last_report,
                  // title, seconds; empty when none) and whether it is the source's top result
  kAddVersion,    // $1 song, $2 page, $3 title, $4 seconds, $5 now -> id (one reporter)
  kTouchVersion,  // $1 version, $2 reporters added, $3 top reporters added, $4 reported at
  kDropVersion,   // $1 version (its reports and top votes go with it)
  kNameVersion,   // $1 version -> title, seconds: those most of its reporters gave
  kAddReport,     // $1 version, $2 source, $3 title, $4 seconds, $5 now
  kRenewReport,   // $1 version, $2 source, $3 title, $4 seconds, $5 now
  kDropReport,    // $1 version, $2 source
  kSetTop,        // $1 song, $2 source, $3 version
  kDropTop,       // $1 song, $2 source
  kLookup,        // $1 key, $2 quorum, $3 limit -> title, page, seconds, top_reporters
  kSongCount,     // -> count
};
inline constexpr size_t kStatementCount = 13;

std::string_view statement_text(Statement statement);
// A name for the statement, unique per statement (PostgreSQL's prepared statement names).
std::string statement_name(Statement statement);

using SqlValue = std::variant<int64_t, std::string>;
using SqlRow = std::vector<std::string>;  // each column as text; NULL as empty

class DatabaseConnection {
 public:
  virtual ~DatabaseConnection() = default;
  // Runs the statement with its values; its rows, or nothing when it failed (error() says why).
  virtual std::optional<std::vector<SqlRow>> run(Statement statement,
                                                 const std::vector<SqlValue>& values) = 0;
  // A transaction for writing.
  virtual bool begin() = 0;
  virtual bool commit() = 0;
  virtual void rollback() = 0;
  // The connection itself failed (its server went away): it is of no more use.
  virtual bool lost() const = 0;
  // The last failure may pass when the same work is tried again (a deadlock, a busy database).
  virtual bool retryable() const = 0;
  virtual const std::string& error() const = 0;
};

enum class Role { kWrite, kRead };

class Database {
 public:
  virtual ~Database() = default;
  // A new connection for the role. A writing connection sees to the schema first: creates it
  // when missing, records its version, refuses a database of a newer version.
  virtual std::unique_ptr<DatabaseConnection> connect(Role role, std::string& error) = 0;
  // At most this many connections of the role at once (0: no limit).
  virtual size_t most_connections(Role role) const { return 0; }
  // Reading and writing go through the same connections (a database in memory).
  virtual bool one_pool() const { return false; }
  // What the engine and its place are, for the log.
  virtual std::string describe() const = 0;
};

// The schema version this server writes and reads.
inline constexpr int kSchemaVersion = 2;

enum class Dialect { kSqlite, kPostgres };
// The statements that make the tables of kSchemaVersion in an empty database.
std::string schema_text(Dialect dialect);
// Empty when a database of this schema version (0: none yet) can be used; else why not.
std::string schema_refusal(int version);

std::unique_ptr<Database> sqlite_database(const std::string& path);
std::unique_ptr<Database> postgres_database(const std::string& conninfo,
                                            const std::string& read_conninfo);

}  // namespace qv::central
