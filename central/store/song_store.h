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
//   a tie, the one given first); a later majority changes them.
// - Answers list first the version the most networks named their top result (when at least
//   `quorum` did), then the rest by the number of networks, then by the most recent report.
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
inline constexpr size_t kMostVersionsPerSource = 16;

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
  // cannot carry) are answered nothing. Nothing when the database cannot be reached.
  std::optional<std::vector<Version>> lookup(std::u16string_view artist, std::u16string_view title,
                                             size_t limit) const;
  std::vector<Version> versions(std::u16string_view artist, std::u16string_view title,
                                size_t limit) const {
    return lookup(artist, title, limit).value_or(std::vector<Version>{});
  }

  // How many songs are kept (on the primary).
  int64_t song_count() const;

  // Reports waiting for the database give up by then (the server is stopping).
  void give_up_by(std::chrono::steady_clock::time_point when) {
    give_up_by_ = when.time_since_epoch().count();
  }

 private:
  bool record(DatabaseConnection& connection, const Report& report, int64_t now,
              size_t& kept) const;
  void set_error(std::string error) const;

  StoreConfig config_;
  std::unique_ptr<Database> database_;
  std::unique_ptr<ConnectionPool> writers_;
  std::unique_ptr<ConnectionPool> readers_;  // the writers' pool when the engine has one
  bool ok_ = false;
  std::atomic<std::chrono::steady_clock::rep> give_up_by_{
      std::chrono::steady_clock::time_point::max().time_since_epoch().count()};
  mutable std::mutex error_mutex_;
  mutable std::string error_;
};

}  // namespace qv::central
