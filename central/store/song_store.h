// The central server's memory: songs, their versions, and which source addresses reported each
// version and named it their top result, in a database (SQLite or PostgreSQL, see database.h).
//
// A version is kept once per song and page address; the first report's title and length stay
// (a later report never renames or re-times it). A version is answered once at least `quorum`
// distinct sources reported it. Answers list first the version most sources named their top
// result (when at least `quorum` did), then the rest by the number of distinct reporters, then
// by the most recent report. A song keeps at most kMostVersionsPerSong versions: a new one
// takes the place of the least recently reported version below the quorum, or is not kept.
//
// Answers are kept in memory (answer_cache.h) in front of the database. A stored report drops
// its song's answer at once in this instance; on PostgreSQL every instance hears of it on the
// schema's channel (LISTEN/NOTIFY) and drops it too, and the answers are served from memory
// only while that channel is known to be heard (postgres_listener.h); on SQLite another
// instance's writes to the same file drop every answer (store_watch.h). So no answer is older
// than the last stored report plus a second.
//
// Lookups go to the read replica while it is healthy and lags at most replica_max_lag; else to
// the primary. A song reported lately (within the replica's allowed lag and a second) is looked
// up on the primary, which has it.
//
// Every call may come from any thread; each takes a connection of its own from a pool.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "central/log.h"
#include "central/metrics.h"
#include "central/protocol/link_messages.h"
#include "central/store/answer_cache.h"
#include "central/store/database.h"

namespace qv::central {

inline constexpr size_t kMostVersionsPerSong = 64;

class StoreWatch;
class PostgresListener;

struct StoreConfig {
  // PostgreSQL when postgres holds a connection string (postgres_read, when not empty, for
  // the lookups); else SQLite in sqlite_path.
  std::string sqlite_path = ":memory:";
  std::string postgres;
  std::string postgres_read;
  // PostgreSQL's password, used unless a connection string names one (from the configuration
  // file; libpq's own PGPASSWORD and PGPASSFILE work as well).
  std::string postgres_password;
  int quorum = 1;
  // How long a report waits for a database that cannot be reached before it is given up.
  std::chrono::milliseconds retry_for{20000};
  // Bytes of answers kept in memory (0: none).
  size_t cache_bytes = 0;
  // A read replica that lags more than this is left for the primary until it catches up.
  std::chrono::milliseconds replica_max_lag{5000};
  // Failures of the store, the database's and the replica's state; may be null.
  Log* log = nullptr;
};

// One source's report of a song: what one "SONG 1.0" message brings, checked and trimmed.
struct Report {
  SongVersions song;
  std::string source;       // the reporter's address
  std::u16string top_page;  // the page the same agent named its top result; may be empty
};

// Database connections of one role, made when needed and kept for the next caller.
class ConnectionPool {
 public:
  ConnectionPool(Database& database, Role role);
  // A connection, or nothing (error says why) when none can be made now. Waits while the
  // engine's limit of connections is in use.
  std::unique_ptr<DatabaseConnection> take(std::string& error);
  // An idle connection, or nothing at once when there is none.
  std::unique_ptr<DatabaseConnection> take_idle();
  // Back for the next caller; a lost connection is dropped.
  void give(std::unique_ptr<DatabaseConnection> connection);
  size_t in_use() const;

 private:
  Database& database_;
  Role role_;
  size_t most_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<DatabaseConnection>> idle_;
  size_t in_use_ = 0;
  std::chrono::steady_clock::time_point failed_at_{};
  std::string failure_;
};

// Whether the store can be used: ready; waiting for the database (it cannot be reached, or its
// schema is not this server's yet), tried again by itself; or failed for good (error() says
// why: a file that cannot be opened, a newer schema).
enum class StoreState { kReady, kWaiting, kFailed };

class SongStore {
 public:
  // SQLite in memory, quorum 1: the store of one user's tests.
  SongStore() : SongStore(StoreConfig{}) {}
  explicit SongStore(const StoreConfig& config);
  ~SongStore();
  SongStore(const SongStore&) = delete;
  SongStore& operator=(const SongStore&) = delete;

  // The state at the start (the first writing connection); the watcher tells it later.
  StoreState state() const { return state_; }
  bool ok() const { return state_ == StoreState::kReady; }
  std::string error() const;
  std::string describe() const { return database_->describe(); }
  Dialect dialect() const { return database_->dialect(); }
  int quorum() const { return quorum_.load(); }
  // A new quorum (a reloaded configuration): every answer kept in memory goes.
  void set_quorum(int quorum);
  void set_replica_max_lag(std::chrono::milliseconds lag);

  // Keeps the reports, all in one transaction. Waits up to retry_for for a database that has
  // gone away. False when they were not kept (error() says why).
  bool report(const std::vector<Report>& reports);
  bool report(const Report& one) { return report(std::vector<Report>{one}); }
  // One report of the song from a local source.
  bool add(const SongVersions& song) { return report(Report{song, "local", {}}); }

  // The answer for a versions request: up to limit (at most kMostVersionsPerSong) versions of
  // the song with this artist and title, in answer order. The names are compared lower-cased;
  // characters the asker could not spell (beyond code 255, sent as "?") match anything there.
  // Nothing when the database cannot be reached. Always from the database.
  std::optional<std::vector<Version>> lookup(std::u16string_view artist, std::u16string_view title,
                                             size_t limit) const;
  std::vector<Version> versions(std::u16string_view artist, std::u16string_view title,
                                size_t limit) const {
    return lookup(artist, title, limit).value_or(std::vector<Version>{});
  }

  // The versions reply's wire bytes (UTF-16LE) with up to limit versions: from memory when it
  // holds the song's answer and may serve it now (nothing otherwise; hits and misses counted),
  // or from the database (the answer kept in memory; nothing when the database cannot be
  // reached).
  struct Reply {
    std::string bytes;
    size_t versions = 0;
  };
  std::optional<Reply> cached_reply(std::u16string_view artist, std::u16string_view title,
                                    size_t limit);
  std::optional<Reply> reply(std::u16string_view artist, std::u16string_view title,
                             size_t limit);

  // Readiness: done(true, "") once the database answered a trivial query with this server's
  // schema, done(false, why) when it did not; on the watcher's thread. Checks running at once
  // are one check.
  void check_ready(std::function<void(bool ready, const std::string& why)> done);
  // The watcher (readiness with back-off, the replica, other instances' writes, the counts) and
  // the listener of other instances' reports: started once, by the server that uses the store.
  void start_watching();

  // How many songs are kept (on the primary).
  int64_t song_count() const;

  // What /metrics shows of the store.
  StoreMetrics& metrics() { return metrics_; }
  struct Gauges {
    size_t writers_in_use = 0;
    size_t readers_in_use = 0;
    size_t cache_bytes = 0;
    size_t cache_entries = 0;
    bool cache_in_use = false;  // answers may be served from memory now
    bool ready = false;
    uint64_t checks = 0;           // of the primary, readiness asked for included
    bool replica = false;          // a replica is named
    bool replica_in_use = false;   // and takes the lookups now
    double replica_lag_seconds = 0;
    std::optional<int64_t> songs;  // sampled
    std::optional<int64_t> versions;
  };
  Gauges gauges() const;

  // Reports waiting for the database give up at once (the server is stopping).
  void stop_waiting() { stopping_ = true; }

 private:
  bool record(DatabaseConnection& connection, const Report& report, int64_t now) const;
  void set_error(std::string error) const;
  // The rows of the lookup key, in answer order (at most kMostVersionsPerSong).
  std::optional<std::vector<Version>> lookup_key_rows(const std::string& wanted,
                                                      bool primary) const;
  bool cache_usable() const;
  void replica_failed(const std::string& why) const;
  // SQLite: whether another instance wrote since the last look (every answer kept then goes).
  void look_for_other_writers(DatabaseConnection& writer) const;

  StoreConfig config_;
  std::atomic<int> quorum_;
  std::atomic<int64_t> replica_max_lag_ms_;
  std::unique_ptr<Database> database_;
  std::unique_ptr<ConnectionPool> writers_;
  std::unique_ptr<ConnectionPool> readers_;  // the writers' pool when the engine has one
  StoreState state_ = StoreState::kWaiting;
  std::atomic<bool> stopping_{false};
  mutable std::mutex error_mutex_;
  mutable std::string error_;
  mutable StoreMetrics metrics_;
  mutable AnswerCache cache_;
  // SQLite: the writing connection's data version last seen.
  mutable std::atomic<int64_t> data_version_{-1};
  // A replica is named and may take lookups (the watcher and failed lookups change it).
  mutable std::atomic<bool> replica_usable_{false};
  std::unique_ptr<StoreWatch> watch_;
  std::unique_ptr<PostgresListener> listener_;
  std::once_flag started_;
};

// The database the settings name (not connected yet).
std::unique_ptr<Database> store_database(const StoreConfig& config);

// The key a song is found by: lower-cased artist + "  " + title, characters beyond code 255
// written as "?".
std::u16string lookup_key(std::u16string_view lowered_key);

}  // namespace qv::central
