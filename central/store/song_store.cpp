#include "central/store/song_store.h"

#include <algorithm>
#include <charconv>
#include <thread>
#include <tuple>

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
      database_(config.postgres.empty()
                    ? sqlite_database(config.sqlite_path)
                    : postgres_database(config.postgres, config.postgres_read)) {
  writers_ = std::make_unique<ConnectionPool>(*database_, Role::kWrite);
  if (!database_->one_pool()) readers_ = std::make_unique<ConnectionPool>(*database_, Role::kRead);
  // The first writing connection sees to the schema; an engine that cannot be reached now
  // is tried again by the first report or lookup.
  std::string error;
  std::unique_ptr<DatabaseConnection> first = writers_->take(error);
  ok_ = first != nullptr;
  if (!ok_) set_error(error);
  writers_->give(std::move(first));
}

SongStore::~SongStore() = default;

std::string SongStore::error() const {
  std::lock_guard lock(error_mutex_);
  return error_;
}

void SongStore::set_error(std::string error) const {
  std::lock_guard lock(error_mutex_);
  error_ = std::move(error);
}

bool SongStore::report(const std::vector<Report>& reports, size_t* kept) {
  const Clock::time_point retried_enough = Clock::now() + config_.retry_for;
  for (;;) {
    std::string error;
    std::unique_ptr<DatabaseConnection> connection = writers_->take(error);
    bool again = true;
    if (connection) {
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
      writers_->give(std::move(connection));
      if (stored) {
        if (kept) *kept = versions;
        return true;
      }
    }
    set_error(error);
    if (kept) *kept = 0;
    // A stop may shorten the wait while it runs.
    const Clock::time_point give_up =
        std::min(retried_enough, Clock::time_point(Clock::duration(give_up_by_.load())));
    if (!again || Clock::now() + kReconnectPause >= give_up) return false;
    std::this_thread::sleep_for(kReconnectPause);
  }
}

bool SongStore::record(DatabaseConnection& connection, const Report& report, int64_t now,
                       size_t& kept) const {
  const SongVersions& song = report.song;
  if (song.key.empty()) return true;
  const auto song_row =
      connection.run(Statement::kUpsertSong,
                     {utf8(text::to_lower(song.key)), utf8(song.artist), utf8(song.title)});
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
    if (s->my_top && !connection.run(Statement::kDropTop, {song_id, source})) return false;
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
    const int64_t quorum = config_.quorum;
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
    if ((known->title != title || known->seconds != seconds) && !rename(*known)) return false;
    if (known->reporters == config_.quorum && !keep_served_bound()) return false;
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
  ConnectionPool& pool = readers_ ? *readers_ : *writers_;
  const std::u16string key = text::to_lower(std::u16string(artist) + u"  " + std::u16string(title));
  // A request cannot carry such a name: it would name another song.
  if (std::any_of(key.begin(), key.end(), [](char16_t c) { return c > 255; })) {
    return std::vector<Version>{};
  }
  const std::string wanted = utf8(key);
  // A connection that went away since its last use is noticed here: one more try with a new
  // one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string error;
    std::unique_ptr<DatabaseConnection> connection = pool.take(error);
    if (!connection) {
      set_error(error);
      return std::nullopt;
    }
    const auto rows = connection->run(
        Statement::kLookup,
        {wanted, int64_t{config_.quorum}, static_cast<int64_t>(kMostVersionsPerSong)});
    const bool lost = connection->lost();
    if (!rows) set_error(connection->error());
    pool.give(std::move(connection));
    if (!rows) {
      if (lost) continue;
      return std::nullopt;
    }
    std::vector<Version> found;
    size_t top = rows->size();
    int64_t top_votes = 0;
    for (const SqlRow& row : *rows) {
      const int64_t votes = number(row[3]);
      if (votes >= config_.quorum && votes > top_votes) {
        top = found.size();
        top_votes = votes;
      }
      found.push_back({text::utf8_to_utf16(row[0]), text::utf8_to_utf16(row[1]), number(row[2])});
    }
    if (top < found.size())
      std::rotate(found.begin(), found.begin() + top, found.begin() + top + 1);
    found.resize(std::min({found.size(), limit, kMostVersionsPerSong}));
    return found;
  }
  return std::nullopt;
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
