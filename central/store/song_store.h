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
// Every call may come from any thread; each takes a connection of its own from a pool.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "central/store/database.h"
#include "central/protocol/link_messages.h"

namespace qv::central {

inline constexpr size_t kMostVersionsPerSong = 64;

struct StoreConfig {
  // PostgreSQL when postgres holds a connection string (postgres_read, when not empty, for
  // the lookups); else SQLite in sqlite_path.
  std::string sqlite_path = ":memory:";
  std::string postgres;
  std::string postgres_read;
  int quorum = 1;
  // How long a report waits for a database that cannot be reached before it is given up.
  std::chrono::milliseconds retry_for{20000};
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
  // Back for the next caller; a lost connection is dropped.
  void give(std::unique_ptr<DatabaseConnection> connection);

 private:
  Database& database_;
  Role role_;
  size_t most_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<DatabaseConnection>> idle_;
  size_t in_use_ = 0;
  std::chrono::steady_clock::time_point failed_at_{};
  std::string failure_;
};

class SongStore {
 public:
  // SQLite in memory, quorum 1: the store of one user's tests.
  SongStore() : SongStore(StoreConfig{}) {}
  explicit SongStore(const StoreConfig& config);
  ~SongStore();
  SongStore(const SongStore&) = delete;
  SongStore& operator=(const SongStore&) = delete;

  // Whether the database could be opened and its schema seen to; error() says why not.
  bool ok() const { return ok_; }
  std::string error() const;
  std::string describe() const { return database_->describe(); }
  int quorum() const { return config_.quorum; }

  // Keeps the reports, all in one transaction. Waits up to retry_for for a database that has
  // gone away. False when they were not kept (error() says why).
  bool report(const std::vector<Report>& reports);
  bool report(const Report& one) { return report(std::vector<Report>{one}); }
  // One report of the song from a local source.
  bool add(const SongVersions& song) { return report(Report{song, "local", {}}); }

  // The answer for a versions request: up to limit (at most kMostVersionsPerSong) versions of
  // the song with this artist and title, in answer order. The names are compared lower-cased;
  // characters the asker could not spell (beyond code 255, sent as "?") match anything there.
  // Nothing when the database cannot be reached.
  std::optional<std::vector<Version>> lookup(std::u16string_view artist, std::u16string_view title,
                                             size_t limit) const;
  std::vector<Version> versions(std::u16string_view artist, std::u16string_view title,
                                size_t limit) const {
    return lookup(artist, title, limit).value_or(std::vector<Version>{});
  }

  // How many songs are kept (on the primary).
  int64_t song_count() const;

  // Reports waiting for the database give up at once (the server is stopping).
  void stop_waiting() { stopping_ = true; }

 private:
  bool record(DatabaseConnection& connection, const Report& report, int64_t now) const;
  void set_error(std::string error) const;

  StoreConfig config_;
  std::unique_ptr<Database> database_;
  std::unique_ptr<ConnectionPool> writers_;
  std::unique_ptr<ConnectionPool> readers_;  // the writers' pool when the engine has one
  bool ok_ = false;
  std::atomic<bool> stopping_{false};
  mutable std::mutex error_mutex_;
  mutable std::string error_;
};

// The key a song is found by: lower-cased artist + "  " + title, characters beyond code 255
// written as "?".
std::u16string lookup_key(std::u16string_view lowered_key);

}  // namespace qv::central
