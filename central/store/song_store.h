// The central server's memory: songs, their versions, and which source networks reported each
// version (with the title and length each gave) and named it their top result, in a database
// (SQLite or PostgreSQL, see database.h).
//
// A song is kept by its key (the lower-cased artist and title, every character as it is); a
// version once per song and page address. The rules that keep one network from deciding:
// - A network vouches for at most kMostVersionsPerSource versions of one song: further ones
//   take the place of its own least recently reported ones, never another network's.
// - A version is answered once at least `quorum` networks reported it. It stays as long as one
//   network vouches for it; up to kMostVersionsPerSong of a song are at or past the quorum: when
//   one more reaches it, the one with the fewest networks (then the least recently reported)
//   goes, so a version below the quorum never pushes one past it out.
// - A version's title and length are those the most of its networks gave (each on its own; on
//   a tie, the one given first); a later majority changes them. A version keeps the reports of
//   the max(quorum, kMostReportsPerVersion) networks that reported it most recently: one more
//   network's report takes the place of the least recent one's (and of that network's top vote
//   when it named this version), so the rows stay bounded and the majority stays a recent one.
// - Answers list first the version the most networks named their top result (when at least
//   `quorum` did), then the rest by the number of networks, then by the most recent report.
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
#include "central/store/asked_songs.h"
#include "central/store/database.h"
#include "central/store/store_keeper.h"

namespace qv::central {

inline constexpr size_t kMostVersionsPerSong = 64;
inline constexpr size_t kMostVersionsPerSource = 16;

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
  // Songs neither reported nor asked for in this many days are forgotten (0: never).
  int forget_after_days = 0;
  StoreKeeper::Timing keeping;
  // Failures of the store, the database's and the replica's state; may be null.
  Log* log = nullptr;
};

// One source's report of a song: what one "SONG 1.0" message brings, checked and trimmed.
struct Report {
  SongVersions song;
  std::string source;       // the reporter's network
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
  void set_forget_after(int days);

  // Keeps the reports, all in one transaction. Waits up to retry_for (and not past the time
  // give_up_by set) for a database that has gone away. False when they were not kept (error()
  // says why). kept, when given, receives how many of their versions the song holds after it.
  bool report(const std::vector<Report>& reports, size_t* kept = nullptr);
  bool report(const Report& one, size_t* kept = nullptr) {
    return report(std::vector<Report>{one}, kept);
  }
  // One report of the song from a local source.
  bool add(const SongVersions& song) { return report(Report{song, "local", {}}); }

  // The answer for a versions request: up to limit (at most kMostVersionsPerSong) versions of
  // the song with this artist and title, in answer order. The names are compared lower-cased,
  // every character as it is; names holding a character past code 255 (which a request
  // cannot carry) are answered nothing. Nothing when the database cannot be reached. Always
  // from the database.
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
  // The watcher (readiness with back-off, the replica, other instances' writes, the counts), the
  // listener of other instances' reports and the keeper (which songs were asked for, forgetting
  // old ones): started once, by the server that uses the store.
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

  // Reports waiting for the database give up by then (the server is stopping).
  void give_up_by(std::chrono::steady_clock::time_point when) {
    give_up_by_ = when.time_since_epoch().count();
  }

 private:
  bool record(DatabaseConnection& connection, const Report& report, int64_t now,
              size_t& kept) const;
  void set_error(std::string error) const;
  // The rows of the lookup key, in answer order (at most kMostVersionsPerSong).
  std::optional<std::vector<Version>> lookup_key_rows(const std::string& wanted,
                                                      bool primary) const;
  bool cache_usable() const;
  void replica_failed(const std::string& why) const;
  // SQLite: whether another instance wrote since the last look (every answer kept then goes).
  void look_for_other_writers(DatabaseConnection& writer) const;
  // A lookup of the song with this key (UTF-8, lower-cased) for the keeper.
  void note_asked(const std::string& key, const CacheKey& hash) const;

  StoreConfig config_;
  std::atomic<int> quorum_;
  std::atomic<int64_t> replica_max_lag_ms_;
  std::unique_ptr<Database> database_;
  std::unique_ptr<ConnectionPool> writers_;
  std::unique_ptr<ConnectionPool> readers_;  // the writers' pool when the engine has one
  StoreState state_ = StoreState::kWaiting;
  std::atomic<std::chrono::steady_clock::rep> give_up_by_{
      std::chrono::steady_clock::time_point::max().time_since_epoch().count()};
  mutable std::mutex error_mutex_;
  mutable std::string error_;
  mutable StoreMetrics metrics_;
  mutable AnswerCache cache_;
  // SQLite: the writing connection's data version last seen.
  mutable std::atomic<int64_t> data_version_{-1};
  // A replica is named and may take lookups (the watcher and failed lookups change it).
  mutable std::atomic<bool> replica_usable_{false};
  mutable AskedSongs asked_;
  std::unique_ptr<StoreWatch> watch_;
  std::unique_ptr<PostgresListener> listener_;
  std::unique_ptr<StoreKeeper> keeper_;
  std::once_flag started_;
};

// The database the settings name (not connected yet).
std::unique_ptr<Database> store_database(const StoreConfig& config);


}  // namespace qv::central
