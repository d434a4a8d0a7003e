#include "central/store/song_store.h"

#include <algorithm>
#include <charconv>
#include <thread>

#include "central/protocol/versions_request.h"
#include "central/store/postgres_listener.h"
#include "central/store/store_watch.h"
#include "platform/text/encoding.h"
#include "platform/text/lowercase.h"

namespace qv::central {
namespace {

using Clock = std::chrono::steady_clock;

// A connection that failed to open is not tried again sooner than this.
constexpr auto kReconnectPause = std::chrono::milliseconds(250);

int64_t number(const std::string& text) {
  int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

int64_t microseconds_now() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The lookup key of a request's or a report's names, as the database holds it.
std::string wanted_key(std::u16string_view lowered_or_not) {
  return text::utf16_to_utf8(lookup_key(text::to_lower(std::u16string(lowered_or_not))));
}

// A version of the song as the transaction knows it.
struct Stored {
  int64_t id = 0;
  std::string page;
  int64_t reporters = 0;
  int64_t last_report = 0;
  bool touched = false;  // reported by this message
};

}  // namespace

std::unique_ptr<Database> store_database(const StoreConfig& config) {
  return config.postgres.empty() ? sqlite_database(config.sqlite_path)
                                 : postgres_database(config.postgres, config.postgres_read,
                                                     config.postgres_password);
}

std::u16string lookup_key(std::u16string_view lowered_key) {
  std::u16string key(lowered_key);
  for (char16_t& c : key) {
    if (c > 255) c = u'?';
  }
  return key;
}

ConnectionPool::ConnectionPool(Database& database, Role role)
    : database_(database), role_(role), most_(database.most_connections(role)) {}

std::unique_ptr<DatabaseConnection> ConnectionPool::take(std::string& error) {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return most_ == 0 || in_use_ < most_ || !idle_.empty(); });
  if (!idle_.empty()) {
    std::unique_ptr<DatabaseConnection> connection = std::move(idle_.back());
    idle_.pop_back();
    ++in_use_;
    return connection;
  }
  if (Clock::now() - failed_at_ < kReconnectPause) {
    error = failure_;
    return nullptr;
  }
  ++in_use_;
  lock.unlock();
  std::unique_ptr<DatabaseConnection> connection = database_.connect(role_, error);
  lock.lock();
  if (!connection) {
    --in_use_;
    failed_at_ = Clock::now();
    failure_ = error;
    freed_.notify_one();
  }
  return connection;
}

std::unique_ptr<DatabaseConnection> ConnectionPool::take_idle() {
  std::lock_guard lock(mutex_);
  if (idle_.empty()) return nullptr;
  std::unique_ptr<DatabaseConnection> connection = std::move(idle_.back());
  idle_.pop_back();
  ++in_use_;
  return connection;
}

size_t ConnectionPool::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

void ConnectionPool::give(std::unique_ptr<DatabaseConnection> connection) {
  if (!connection) return;  // take() gave none
  std::lock_guard lock(mutex_);
  --in_use_;
  if (connection->lost()) {
    // Its server went away: the idle ones are gone with it.
    idle_.clear();
  } else {
    idle_.push_back(std::move(connection));
  }
  freed_.notify_one();
}

SongStore::SongStore(const StoreConfig& config)
    : config_(config),
      quorum_(config.quorum),
      replica_max_lag_ms_(config.replica_max_lag.count()),
      database_(store_database(config)),
      cache_(config.cache_bytes) {
  writers_ = std::make_unique<ConnectionPool>(*database_, Role::kWrite);
  if (!database_->one_pool()) readers_ = std::make_unique<ConnectionPool>(*database_, Role::kRead);
  replica_usable_ = database_->has_replica();
  // The first writing connection sees to the schema; an engine that cannot be reached now
  // is tried again by the watcher, the first report or lookup.
  std::string error;
  std::unique_ptr<DatabaseConnection> first = writers_->take(error);
  state_ = first ? StoreState::kReady
                 : database_->failed_for_good() ? StoreState::kFailed : StoreState::kWaiting;
  if (!first) set_error(error);
  if (first && dialect() == Dialect::kSqlite) look_for_other_writers(*first);
  writers_->give(std::move(first));
}

SongStore::~SongStore() {
  // The threads go before the pools and the cache they use.
  listener_.reset();
  watch_.reset();
}

std::string SongStore::error() const {
  std::lock_guard lock(error_mutex_);
  return error_;
}

void SongStore::set_error(std::string error) const {
  std::lock_guard lock(error_mutex_);
  error_ = std::move(error);
}

void SongStore::set_quorum(int quorum) {
  if (quorum_.exchange(quorum) != quorum) cache_.drop_all();
}

void SongStore::set_replica_max_lag(std::chrono::milliseconds lag) {
  replica_max_lag_ms_ = lag.count();
  if (watch_) watch_->set_replica_max_lag(lag);
}

void SongStore::start_watching() {
  std::call_once(started_, [this] {
    StoreWatch::Hooks hooks;
    hooks.replica_usable = [this](bool usable) { replica_usable_ = usable; };
    if (dialect() == Dialect::kSqlite && !database_->one_pool()) {
      hooks.look_for_writes = [this] {
        std::unique_ptr<DatabaseConnection> writer = writers_->take_idle();
        if (!writer) return;  // a report runs: it looks itself
        look_for_other_writers(*writer);
        writers_->give(std::move(writer));
      };
    }
    watch_ = std::make_unique<StoreWatch>(*database_, config_.log,
                                          std::chrono::milliseconds(replica_max_lag_ms_.load()),
                                          std::move(hooks));
    watch_->start();
    if (dialect() == Dialect::kPostgres && (cache_.enabled() || database_->has_replica())) {
      listener_ = std::make_unique<PostgresListener>(config_.postgres, config_.postgres_password,
                                                     cache_, config_.log);
      listener_->start();
    }
  });
}

void SongStore::check_ready(std::function<void(bool ready, const std::string& why)> done) {
  start_watching();
  watch_->check_now(std::move(done));
}

void SongStore::look_for_other_writers(DatabaseConnection& writer) const {
  const std::optional<int64_t> version = writer.data_version();
  if (!version) return;
  const int64_t seen = data_version_.exchange(*version);
  if (seen >= 0 && seen != *version) cache_.drop_all();
}

bool SongStore::cache_usable() const {
  if (!cache_.enabled()) return false;
  if (dialect() == Dialect::kSqlite) return true;
  return listener_ && listener_->live();
}

bool SongStore::report(const std::vector<Report>& reports) {
  const Clock::time_point give_up = Clock::now() + config_.retry_for;
  std::vector<std::string> changed;
  for (const Report& report : reports) {
    if (!report.song.key.empty() && !report.song.versions.empty()) {
      changed.push_back(wanted_key(report.song.key));
    }
  }
  for (;;) {
    std::string error;
    const Clock::time_point start = Clock::now();
    std::unique_ptr<DatabaseConnection> connection = writers_->take(error);
    bool again = true;
    if (connection) {
      if (dialect() == Dialect::kSqlite) look_for_other_writers(*connection);
      bool kept = connection->begin();
      const int64_t now = microseconds_now();
      for (const Report& report : reports) {
        if (!kept) break;
        kept = record(*connection, report, now);
      }
      kept = kept && connection->commit();
      if (!kept) {
        error = connection->error();
        again = connection->retryable();
        connection->rollback();
      }
      if (kept) {
        // This instance drops the songs' answers at once; every other one once it hears of them.
        std::vector<std::string> payloads;
        for (const std::string& wanted : changed) {
          const CacheKey key = cache_key(wanted);
          cache_.drop(key);
          payloads.push_back(cache_key_hex(key));
        }
        if (!connection->announce(payloads) && config_.log) {
          config_.log->failure(LogLevel::kWarn, "changes_untold", "announce", connection->error(),
                               {{"until", "the other instances' answers of the song reach their "
                                          "greatest age"}});
        }
      }
      writers_->give(std::move(connection));
      metrics_.seconds(DatabaseWork::kReport).observe(seconds_since(start));
      if (kept) return true;
    }
    metrics_.errors(DatabaseWork::kReport).add();
    set_error(error);
    if (config_.log) {
      config_.log->failure(LogLevel::kError, "store_failed", "report", error,
                           {{"retrying", again && !stopping_ && Clock::now() < give_up ? "yes"
                                                                                        : "no"}});
    }
    if (!again || stopping_ || Clock::now() >= give_up) return false;
    std::this_thread::sleep_for(kReconnectPause);
  }
}

bool SongStore::record(DatabaseConnection& connection, const Report& report, int64_t now) const {
  const SongVersions& song = report.song;
  if (song.key.empty()) return true;
  const std::u16string key = text::to_lower(song.key);
  const auto song_row = connection.run(
      Statement::kUpsertSong, {text::utf16_to_utf8(key), text::utf16_to_utf8(lookup_key(key)),
                               text::utf16_to_utf8(song.artist), text::utf16_to_utf8(song.title)});
  if (!song_row || song_row->empty()) return false;
  const int64_t song_id = number(song_row->front()[0]);
  const auto version_rows = connection.run(Statement::kSongVersions, {song_id});
  if (!version_rows) return false;
  std::vector<Stored> stored;
  for (const SqlRow& row : *version_rows) {
    stored.push_back({number(row[0]), row[1], number(row[2]), number(row[3])});
  }
  const std::string top = text::utf16_to_utf8(report.top_page);
  for (const Version& version : song.versions) {
    const std::string page = text::utf16_to_utf8(version.page_url);
    auto known = std::find_if(stored.begin(), stored.end(),
                              [&page](const Stored& s) { return s.page == page; });
    const bool is_new = known == stored.end();
    if (is_new && stored.size() >= kMostVersionsPerSong) {
      // Full: the least recently reported version below the quorum makes room, if any.
      auto victim = stored.end();
      for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (it->touched || it->reporters >= quorum_.load()) continue;
        if (victim == stored.end() || it->last_report < victim->last_report) victim = it;
      }
      if (victim == stored.end()) continue;
      if (!connection.run(Statement::kEvictVersion, {victim->id})) return false;
      stored.erase(victim);
    }
    const auto id_row =
        connection.run(Statement::kUpsertVersion,
                       {song_id, page, text::utf16_to_utf8(version.title), version.seconds, now});
    if (!id_row || id_row->empty()) return false;
    const int64_t id = number(id_row->front()[0]);
    if (is_new) {
      stored.push_back({id, page, 0, now});
      known = std::prev(stored.end());
    }
    known->touched = true;
    known->last_report = now;
    const auto new_reporter = connection.run(Statement::kAddReport, {id, report.source});
    if (!new_reporter) return false;
    if (!new_reporter->empty()) {
      if (!connection.run(Statement::kCountReport, {id})) return false;
      ++known->reporters;
    }
    if (!top.empty() && page == top) {
      const auto new_voter = connection.run(Statement::kAddTop, {id, report.source});
      if (!new_voter || (!new_voter->empty() && !connection.run(Statement::kCountTop, {id}))) {
        return false;
      }
    }
  }
  return true;
}

std::optional<std::vector<Version>> SongStore::lookup(std::u16string_view artist,
                                                      std::u16string_view title,
                                                      size_t limit) const {
  auto found =
      lookup_key_rows(wanted_key(std::u16string(artist) + u"  " + std::u16string(title)), false);
  if (found) found->resize(std::min({found->size(), limit, kMostVersionsPerSong}));
  return found;
}

std::optional<SongStore::Reply> SongStore::cached_reply(std::u16string_view artist,
                                                        std::u16string_view title,
                                                        size_t limit) {
  if (!cache_usable()) return std::nullopt;
  std::optional<Reply> found;
  const CacheKey key =
      cache_key(wanted_key(std::u16string(artist) + u"  " + std::u16string(title)));
  cache_.find(key, [&found, limit](std::string_view packed) {
    found = Reply{packed_reply_utf16le(packed, limit), std::min(limit, packed_count(packed))};
  });
  (found ? metrics_.cache_hits : metrics_.cache_misses).add();
  return found;
}

std::optional<SongStore::Reply> SongStore::reply(std::u16string_view artist,
                                                 std::u16string_view title, size_t limit) {
  const std::string wanted = wanted_key(std::u16string(artist) + u"  " + std::u16string(title));
  const CacheKey key = cache_key(wanted);
  const AnswerCache::Ticket ticket = cache_.ticket(key);
  // A song reported lately may not have reached the replica yet: the primary has it.
  const bool primary =
      database_->has_replica() &&
      cache_.dropped_within(key, std::chrono::milliseconds(replica_max_lag_ms_.load()) +
                                     std::chrono::seconds(1));
  std::optional<std::vector<Version>> found = lookup_key_rows(wanted, primary);
  if (!found) return std::nullopt;
  if (cache_usable()) cache_.keep(key, ticket, pack_versions(*found));
  found->resize(std::min({found->size(), limit, kMostVersionsPerSong}));
  return Reply{text::to_utf16le(versions_reply(*found)), found->size()};
}

void SongStore::replica_failed(const std::string& why) const {
  replica_usable_ = false;
  if (watch_) watch_->replica_failed(why);
}

std::optional<std::vector<Version>> SongStore::lookup_key_rows(const std::string& wanted,
                                                               bool primary) const {
  // The pools: the replica's (or the only readers') and the primary's.
  const bool has_replica = database_->has_replica();
  ConnectionPool* replica = has_replica ? readers_.get() : nullptr;
  ConnectionPool* main = has_replica || !readers_ ? writers_.get() : readers_.get();
  ConnectionPool* pool = replica && !primary && replica_usable_ ? replica : main;
  const int quorum = quorum_.load();
  // A connection that went away since its last use is noticed here: one more try with a new
  // one. A replica that fails is left for the primary; a primary that fails (down, while the
  // lookup of a song reported lately went to it) is left for a replica that is well.
  bool tried_other = false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string error;
    const Clock::time_point start = Clock::now();
    std::unique_ptr<DatabaseConnection> connection = pool->take(error);
    std::optional<std::vector<SqlRow>> rows;
    bool lost = false;
    if (connection) {
      rows = connection->run(Statement::kLookup, {wanted, int64_t{quorum},
                                                  static_cast<int64_t>(kMostVersionsPerSong)});
      lost = connection->lost();
      if (!rows) error = connection->error();
      pool->give(std::move(connection));
      metrics_.seconds(DatabaseWork::kLookup).observe(seconds_since(start));
    }
    if (!rows) {
      metrics_.errors(DatabaseWork::kLookup).add();
      set_error(error);
      if (pool == replica) {
        replica_failed(error);
        pool = main;
        tried_other = true;
        continue;
      }
      if (replica && !tried_other && replica_usable_) {
        pool = replica;
        tried_other = true;
        continue;
      }
      if (config_.log) config_.log->failure(LogLevel::kError, "store_failed", "lookup", error);
      if (lost) continue;
      return std::nullopt;
    }
    std::vector<Version> found;
    size_t top = rows->size();
    int64_t top_votes = 0;
    for (const SqlRow& row : *rows) {
      const int64_t votes = number(row[3]);
      if (votes >= quorum && votes > top_votes) {
        top = found.size();
        top_votes = votes;
      }
      found.push_back({text::utf8_to_utf16(row[0]), text::utf8_to_utf16(row[1]), number(row[2])});
    }
    if (top < found.size())
      std::rotate(found.begin(), found.begin() + top, found.begin() + top + 1);
    return found;
  }
  return std::nullopt;
}

SongStore::Gauges SongStore::gauges() const {
  Gauges gauges;
  gauges.writers_in_use = writers_->in_use();
  gauges.readers_in_use = readers_ ? readers_->in_use() : 0;
  gauges.cache_bytes = cache_.bytes();
  gauges.cache_entries = cache_.entries();
  gauges.cache_in_use = cache_usable();
  gauges.replica = database_->has_replica();
  gauges.replica_in_use = gauges.replica && replica_usable_;
  if (watch_) {
    gauges.ready = watch_->ready();
    gauges.checks = watch_->checks();
    gauges.replica_lag_seconds = watch_->replica_lag_seconds();
    gauges.songs = watch_->songs();
    gauges.versions = watch_->versions();
  } else {
    gauges.ready = state_ == StoreState::kReady;
  }
  return gauges;
}

int64_t SongStore::song_count() const {
  std::string error;
  std::unique_ptr<DatabaseConnection> connection = writers_->take(error);
  if (!connection) return 0;
  const auto rows = connection->run(Statement::kSongCount, {});
  writers_->give(std::move(connection));
  return rows && !rows->empty() ? number(rows->front()[0]) : 0;
}

}  // namespace qv::central
