#include "central/store/song_store.h"

#include <algorithm>
#include <charconv>
#include <thread>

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

// A version of the song as the transaction knows it.
struct Stored {
  int64_t id = 0;
  std::string page;
  int64_t reporters = 0;
  int64_t last_report = 0;
  bool touched = false;  // reported by this message
};

}  // namespace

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

bool SongStore::report(const std::vector<Report>& reports) {
  const Clock::time_point give_up = Clock::now() + config_.retry_for;
  for (;;) {
    std::string error;
    std::unique_ptr<DatabaseConnection> connection = writers_->take(error);
    bool again = true;
    if (connection) {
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
      writers_->give(std::move(connection));
      if (kept) return true;
    }
    set_error(error);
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
        if (it->touched || it->reporters >= config_.quorum) continue;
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
  ConnectionPool& pool = readers_ ? *readers_ : *writers_;
  const std::string wanted = text::utf16_to_utf8(
      lookup_key(text::to_lower(std::u16string(artist) + u"  " + std::u16string(title))));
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
