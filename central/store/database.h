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
  kUpsertSong,    // $1 key, $2 artist, $3 title, $4 today -> id (locks the song's row)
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
  // $1 version -> source: the report of the network that reported the version least recently
  // goes (ties: the lowest source)
  kDropOldestReport,
  kSetTop,        // $1 song, $2 source, $3 version
  kDropTop,       // $1 song, $2 source, $3 version -> version: the source's top result of the
                  // song goes when it is that version (no row when it is another)
  kLookup,        // $1 key, $2 quorum, $3 limit -> title, page, seconds, top_reporters
  kSongCount,     // -> count
  kVersionCount,  // -> count
  kAskedSong,     // $1 key, $2 today: the song was asked for
  kForgetSongs,   // $1 day, $2 most -> key: songs neither reported nor asked for since go
};
inline constexpr size_t kStatementCount = 17;

std::string_view statement_text(Statement statement);
// A name for the statement, unique per statement (PostgreSQL's prepared statement names).
std::string statement_name(Statement statement);

enum class Dialect { kSqlite, kPostgres };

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

  // A statement of one use (the engine's own queries: a check, a replica's position), with
  // values as run() takes them.
  virtual std::optional<std::vector<SqlRow>> query(std::string_view sql,
                                                   const std::vector<SqlValue>& values) = 0;
  // PostgreSQL: tells this schema's instances, on its channel, of each payload (outside any
  // transaction of the caller's, in one of its own that waits for no disk: notifying
  // transactions commit one at a time, so they must be short). SQLite: nothing to do.
  virtual bool announce(const std::vector<std::string>& payloads) = 0;
  // SQLite: a number that changes whenever another connection (another instance) has written
  // to the database since the last call; PostgreSQL: nothing.
  virtual std::optional<int64_t> data_version() { return std::nullopt; }
};

// kWrite: the primary, its schema checked; kRead: the lookups (a replica when one is named);
// kWatch: the primary for checks (a short connect time, statements of at most a second), its
// schema checked; kOwner: the primary as it is (for `central migrate`).
enum class Role { kWrite, kRead, kWatch, kOwner };
inline bool checks_schema(Role role) {
  return role == Role::kWrite || role == Role::kWatch;
}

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
  // What the engine and its place are, for the log: no password or other secret.
  virtual std::string describe() const = 0;
  virtual Dialect dialect() const = 0;
  // A connection failed in a way no retry mends (a database file that cannot be opened, a
  // schema newer than this server's, a connection string that cannot be read).
  virtual bool failed_for_good() const { return false; }
  // A connection to the read replica for watching it; nothing without one.
  virtual std::unique_ptr<DatabaseConnection> connect_replica_watch(std::string& error) {
    return nullptr;
  }
  virtual bool has_replica() const { return false; }
};

// The schema version this server writes and reads (the layouts: schema.h).
inline constexpr int kSchemaVersion = 4;

// The statements that make the tables of kSchemaVersion in an empty database.
std::string schema_text(Dialect dialect);
// Table statements written with the words the dialects spell differently in braces ({ID} an
// identity key, {NUMBER} a 64-bit integer, {KEYED} SQLite's WITHOUT ROWID), in the dialect's.
std::string in_dialect(Dialect dialect, std::string_view text);
// The statement that makes one of those tables under another name (for an upgrade that builds
// a table anew).
std::string table_definition(Dialect dialect, std::string_view table, std::string_view name);

std::unique_ptr<Database> sqlite_database(const std::string& path);
// password: used unless a connection string names one (it is never shown).
std::unique_ptr<Database> postgres_database(const std::string& conninfo,
                                            const std::string& read_conninfo,
                                            const std::string& password = "");
// What a libpq connection string names, without its password or other secrets (host, port,
// database, user); "" when it cannot be read.
std::string describe_conninfo(const std::string& conninfo);
// Whether the connection string holds a password.
bool conninfo_has_password(const std::string& conninfo);

}  // namespace qv::central
