#include "central/store/song_store.h"

#include <algorithm>
#include <charconv>
#include <thread>
#include <tuple>

#include "central/protocol/versions_request.h"
#include "central/store/postgres_listener.h"
#include "central/store/schema.h"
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

std::string utf8(std::u16string_view text) {
  return text::utf16_to_utf8(text);
}

int64_t today() {
  return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())
      .time_since_epoch()
      .count();
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The key of a song by the names of a request (lower-cased); nothing when they hold a character
// past code 255, which a request cannot carry (it would name another song).
std::optional<std::u16string> asked_key(std::u16string_view artist, std::u16string_view title) {
  std::u16string key = text::to_lower(std::u16string(artist) + u"  " + std::u16string(title));
  if (std::any_of(key.begin(), key.end(), [](char16_t c) { return c > 255; })) {
    return std::nullopt;
  }
  return key;
}

// A version of the song as the transaction knows it, with the reporting network's part in it.
struct Stored {
  int64_t id = 0;
  std::string page;
  std::string title;
  int64_t seconds = 0;
  int64_t reporters = 0;
  int64_t top_reporters = 0;
  int64_t last_report = 0;
  bool mine = false;  // the network vouches for it
  int64_t my_last_report = 0;
  std::string my_title;
  int64_t my_seconds = 0;
  bool my_top = false;   // the network's top result of the song
  bool touched = false;  // reported by this message
};

Stored stored_of(const SqlRow& row) {
  Stored stored;
  stored.id = number(row[0]);
  stored.page = row[1];
  stored.title = row[2];
  stored.seconds = number(row[3]);
  stored.reporters = number(row[4]);
  stored.top_reporters = number(row[5]);
  stored.last_report = number(row[6]);
  stored.mine = !row[7].empty();
  stored.my_last_report = number(row[7]);
  stored.my_title = row[8];
  stored.my_seconds = number(row[9]);
  stored.my_top = !row[10].empty();
  return stored;
}

// The versions of a report the store takes: each page once, at most as many as one network
// may vouch for.
std::vector<const Version*> distinct_versions(const std::vector<Version>& versions) {
  std::vector<const Version*> distinct;
  for (const Version& version : versions) {
    if (distinct.size() >= kMostVersionsPerSource) break;
    const bool seen = std::any_of(distinct.begin(), distinct.end(), [&version](const Version* d) {
      return d->page_url == version.page_url;
    });
    if (!seen) distinct.push_back(&version);
  }
  return distinct;
}

}  // namespace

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
  keeper_.reset();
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

void SongStore::set_forget_after(int days) {
  config_.forget_after_days = days;
  if (keeper_) keeper_->set_forget_after(days);
}

void SongStore::note_asked(const std::string& key, const CacheKey& hash) const {
  if (!keeper_) return;
  asked_.note(key, hash.low, today());
  if (asked_.full()) keeper_->wake();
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
    // (A database in memory is this store's alone: nothing to keep beside it.)
    if (!database_->one_pool()) {
      keeper_ = std::make_unique<StoreKeeper>(
          *database_, asked_, config_.log, config_.keeping,
          [this](const std::vector<std::string>& keys) {
            for (const std::string& key : keys) cache_.drop(cache_key(key));
            metrics_.songs_forgotten.add(keys.size());
          });
      keeper_->set_forget_after(config_.forget_after_days);
      keeper_->start();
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

bool SongStore::report(const std::vector<Report>& reports, size_t* kept) {
  const Clock::time_point retried_enough = Clock::now() + config_.retry_for;
  // The songs whose answers change: this instance drops them, every other one hears of them.
  std::vector<CacheKey> changed;
  for (const Report& report : reports) {
    if (!report.song.key.empty() && !report.song.versions.empty()) {
      changed.push_back(cache_key(utf8(text::to_lower(report.song.key))));
    }
  }
  for (;;) {
    std::string error;
    const Clock::time_point start = Clock::now();
    std::unique_ptr<DatabaseConnection> connection = writers_->take(error);
    bool again = true;
    if (connection) {
      if (dialect() == Dialect::kSqlite) look_for_other_writers(*connection);
      bool stored = connection->begin();
      const int64_t now = microseconds_now();
      size_t versions = 0;
      for (const Report& report : reports) {
        if (!stored) break;
        size_t of_report = 0;
        stored = record(*connection, report, now, of_report);
        versions += of_report;
      }
      stored = stored && connection->commit();
      if (!stored) {
        error = connection->error();
        again = connection->retryable();
        connection->rollback();
      }
      if (stored) {
        std::vector<std::string> payloads;
        for (const CacheKey& key : changed) {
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
      if (stored) {
        if (kept) *kept = versions;
        return true;
      }
    }
    metrics_.errors(DatabaseWork::kReport).add();
    set_error(error);
    if (kept) *kept = 0;
    // A stop may shorten the wait while it runs.
    const Clock::time_point give_up =
        std::min(retried_enough, Clock::time_point(Clock::duration(give_up_by_.load())));
    const bool retrying = again && Clock::now() + kReconnectPause < give_up;
    if (config_.log) {
      config_.log->failure(LogLevel::kError, "store_failed", "report", error,
                           {{"retrying", retrying ? "yes" : "no"}});
    }
    if (!retrying) return false;
    std::this_thread::sleep_for(kReconnectPause);
  }
}

bool SongStore::record(DatabaseConnection& connection, const Report& report, int64_t now,
                       size_t& kept) const {
  const SongVersions& song = report.song;
  if (song.key.empty()) return true;
  const auto song_row = connection.run(
      Statement::kUpsertSong,
      {utf8(text::to_lower(song.key)), utf8(song.artist), utf8(song.title), today()});
  if (!song_row || song_row->empty()) return false;
  const int64_t song_id = number(song_row->front()[0]);
  const auto rows = connection.run(Statement::kSongState, {song_id, report.source});
  if (!rows) return false;
  std::vector<Stored> stored;
  for (const SqlRow& row : *rows) stored.push_back(stored_of(row));
  const std::string& source = report.source;
  size_t mine = static_cast<size_t>(
      std::count_if(stored.begin(), stored.end(), [](const Stored& s) { return s.mine; }));
  auto find = [&stored](const std::string& page) {
    return std::find_if(stored.begin(), stored.end(),
                        [&page](const Stored& s) { return s.page == page; });
  };
  auto touch = [&connection](const Stored& s, int64_t reporters, int64_t tops, int64_t at) {
    return connection.run(Statement::kTouchVersion, {s.id, reporters, tops, at}).has_value();
  };
  // The majority's title and length, after the version's reports changed.
  auto rename = [&connection](Stored& s) {
    const auto named = connection.run(Statement::kNameVersion, {s.id});
    if (!named || named->empty()) return false;
    s.title = named->front()[0];
    s.seconds = number(named->front()[1]);
    return true;
  };
  // The network's vouch for a version goes (to make room for another of its own).
  auto withdraw = [&](std::vector<Stored>::iterator s) {
    if (!connection.run(Statement::kDropReport, {s->id, source})) return false;
    if (s->my_top && !connection.run(Statement::kDropTop, {song_id, source, s->id})) return false;
    --mine;
    if (s->reporters <= 1) {
      if (!connection.run(Statement::kDropVersion, {s->id})) return false;
      stored.erase(s);
      return true;
    }
    if (!touch(*s, -1, s->my_top ? -1 : 0, 0)) return false;
    --s->reporters;
    s->top_reporters -= s->my_top ? 1 : 0;
    s->mine = s->my_top = false;
    // Only a title or length that this network's report stood for can change.
    return (s->title != s->my_title && s->seconds != s->my_seconds) || rename(*s);
  };
  // Past the quorum a song keeps kMostVersionsPerSong: the one with the fewest networks, then
  // the least recently reported (then the newest), goes.
  auto keep_served_bound = [&]() {
    const int64_t quorum = quorum_.load();
    auto served = [quorum](const Stored& s) { return s.reporters >= quorum; };
    while (static_cast<size_t>(std::count_if(stored.begin(), stored.end(), served)) >
           kMostVersionsPerSong) {
      auto victim = stored.end();
      for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (!served(*it)) continue;
        if (victim == stored.end() ||
            std::tie(it->reporters, it->last_report, victim->id) <
                std::tie(victim->reporters, victim->last_report, it->id)) {
          victim = it;
        }
      }
      if (!connection.run(Statement::kDropVersion, {victim->id})) return false;
      mine -= victim->mine ? 1 : 0;
      stored.erase(victim);
    }
    return true;
  };

  // A version at its most networks: the report of the network that reported it least recently
  // goes (never this one's: it does not vouch for it), with that network's top vote when it
  // named this version; its other reports and top vote stay. 1 when one went, 0 when the
  // version holds no report, -1 when the database failed.
  auto let_least_recent_go = [&](Stored& s) {
    const auto gone = connection.run(Statement::kDropOldestReport, {s.id});
    if (!gone) return -1;
    if (gone->empty()) return 0;
    const auto top = connection.run(Statement::kDropTop, {song_id, gone->front()[0], s.id});
    if (!top) return -1;
    const int64_t tops = top->empty() ? 0 : -1;
    if (!touch(s, -1, tops, 0)) return -1;
    --s.reporters;
    s.top_reporters += tops;
    return 1;
  };

  const int64_t most_reports = std::max<int64_t>(quorum_.load(), kMostReportsPerVersion);
  const std::vector<const Version*> versions = distinct_versions(song.versions);
  for (const Version* version : versions) {
    const std::string page = utf8(version->page_url);
    const std::string title = utf8(version->title);
    const int64_t seconds = version->seconds;
    auto known = find(page);
    if (known != stored.end() && known->mine) {
      if (!connection.run(Statement::kRenewReport, {known->id, source, title, seconds, now}) ||
          !touch(*known, 0, 0, now)) {
        return false;
      }
      const bool renamed = known->my_title != title || known->my_seconds != seconds;
      known->my_title = title;
      known->my_seconds = seconds;
      known->last_report = known->my_last_report = now;
      known->touched = true;
      if (renamed && !rename(*known)) return false;
      continue;
    }
    if (mine >= kMostVersionsPerSource) {
      // The network's room for the song is full: its least recently reported version makes
      // room (never one of this message).
      auto oldest = stored.end();
      for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (!it->mine || it->touched) continue;
        if (oldest == stored.end() || it->my_last_report < oldest->my_last_report) oldest = it;
      }
      if (oldest == stored.end()) continue;
      if (!withdraw(oldest)) return false;
      known = find(page);
    }
    // A version keeps the reports of the networks that reported it most recently, as many as
    // the quorum and the majority's title need (fewer again after the quorum was lowered), so
    // that a later majority still names it.
    bool made_room = false;
    while (known != stored.end() && known->reporters >= most_reports) {
      const int gone = let_least_recent_go(*known);
      if (gone < 0) return false;
      if (gone == 0) break;
      made_room = true;
    }
    if (known == stored.end()) {
      const auto id_row =
          connection.run(Statement::kAddVersion, {song_id, page, title, seconds, now});
      if (!id_row || id_row->empty()) return false;
      Stored& added = stored.emplace_back();
      added.id = number(id_row->front()[0]);
      added.page = page;
      added.title = title;
      added.seconds = seconds;
      added.reporters = 1;
      added.last_report = now;
      known = std::prev(stored.end());
    } else if (!touch(*known, 1, 0, now)) {
      return false;
    } else {
      ++known->reporters;
      known->last_report = now;
    }
    if (!connection.run(Statement::kAddReport, {known->id, source, title, seconds, now})) {
      return false;
    }
    known->mine = known->touched = true;
    known->my_title = title;
    known->my_seconds = seconds;
    known->my_last_report = now;
    ++mine;
    if ((made_room || known->title != title || known->seconds != seconds) && !rename(*known)) {
      return false;
    }
    if (known->reporters == quorum_.load() && !keep_served_bound()) return false;
  }

  // The network's top result of the song, when it is one of the versions it reported now.
  const std::string top = utf8(report.top_page);
  auto named = top.empty() ? stored.end() : find(top);
  if (named != stored.end() && named->touched && !named->my_top) {
    if (!connection.run(Statement::kSetTop, {song_id, source, named->id}) ||
        !touch(*named, 0, 1, 0)) {
      return false;
    }
    for (Stored& before : stored) {
      if (!before.my_top) continue;
      if (!touch(before, 0, -1, 0)) return false;
      before.my_top = false;
      --before.top_reporters;
    }
    named->my_top = true;
    ++named->top_reporters;
  }
  kept = static_cast<size_t>(std::count_if(versions.begin(), versions.end(), [&](const Version* v) {
    return find(utf8(v->page_url)) != stored.end();
  }));
  return true;
}

std::optional<std::vector<Version>> SongStore::lookup(std::u16string_view artist,
                                                      std::u16string_view title,
                                                      size_t limit) const {
  const std::optional<std::u16string> key = asked_key(artist, title);
  if (!key) return std::vector<Version>{};
  auto found = lookup_key_rows(utf8(*key), false);
  if (found) found->resize(std::min({found->size(), limit, kMostVersionsPerSong}));
  return found;
}

std::optional<SongStore::Reply> SongStore::cached_reply(std::u16string_view artist,
                                                        std::u16string_view title,
                                                        size_t limit) {
  if (!cache_usable()) return std::nullopt;
  const std::optional<std::u16string> key = asked_key(artist, title);
  if (!key) return Reply{packed_reply_utf16le(pack_versions({}), limit), 0};
  std::optional<Reply> found;
  const std::string wanted = utf8(*key);
  const CacheKey hash = cache_key(wanted);
  note_asked(wanted, hash);
  cache_.find(hash, [&found, limit](std::string_view packed) {
    found = Reply{packed_reply_utf16le(packed, limit), std::min(limit, packed_count(packed))};
  });
  (found ? metrics_.cache_hits : metrics_.cache_misses).add();
  return found;
}

std::optional<SongStore::Reply> SongStore::reply(std::u16string_view artist,
                                                 std::u16string_view title, size_t limit) {
  const std::optional<std::u16string> asked = asked_key(artist, title);
  if (!asked) return Reply{text::to_utf16le(versions_reply({})), 0};
  const std::string wanted = utf8(*asked);
  const CacheKey key = cache_key(wanted);
  note_asked(wanted, key);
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

std::unique_ptr<Database> store_database(const StoreConfig& config) {
  return config.postgres.empty() ? sqlite_database(config.sqlite_path)
                                 : postgres_database(config.postgres, config.postgres_read,
                                                     config.postgres_password);
}

}  // namespace qv::central
