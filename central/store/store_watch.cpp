/*
 * Watches the database from one background thread. serve() checks the primary each second while it
 * is ready, backing off from 250 ms to 2 s while it is not. It also checks a replica's schema and
 * lag each second, calls the look_for_writes hook every 250 ms and, while ready, samples the song
 * and version counts. check_now() answers from a result under 250 ms old, or queues the callback
 * and wakes the thread, which answers the queue after its next primary check; stop() answers
 * anything left with false. mutex_ guards the flags, the queue, the last result and the counts
 * shared with callers; primary_ and replica_ are used only on the watch thread.
 */
#include "central/store/store_watch.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qv::central {
namespace {

constexpr auto kHealthyEvery = std::chrono::seconds(1);
constexpr auto kFirstPause = std::chrono::milliseconds(250);
constexpr auto kLongestPause = std::chrono::seconds(2);
constexpr auto kReplicaEvery = std::chrono::seconds(1);
constexpr auto kWritesEvery = std::chrono::milliseconds(250);
// A check this recent answers a readiness question.
constexpr auto kCheckFresh = std::chrono::milliseconds(250);
// Four looks 100 ms apart give the replica about 300 ms to reach the primary's position before its
// lag counts.
constexpr int kReplicaLooks = 4;
constexpr auto kReplicaLookPause = std::chrono::milliseconds(100);

// The trivial query of readiness: it reads the database, not only the connection.
constexpr const char* kReadyQuery = "SELECT COUNT(*) FROM schema_version";

// Reads the first column of the first row as an integer. It gives nullopt for a failed query, no
// rows, an empty row or text that does not start with a number. from_chars reads a leading prefix,
// so "12abc" gives 12.
std::optional<int64_t> number(const std::optional<std::vector<SqlRow>>& rows) {
  if (!rows || rows->empty() || rows->front().empty()) return std::nullopt;
  int64_t value = 0;
  const std::string& text = rows->front()[0];
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc()) return std::nullopt;
  return value;
}

}  // namespace

StoreWatch::StoreWatch(Database& database, Log* log, std::chrono::milliseconds replica_max_lag,
                       Hooks hooks)
    : database_(database),
      log_(log),
      max_lag_ms_(replica_max_lag.count()),
      hooks_(std::move(hooks)) {}

StoreWatch::~StoreWatch() {
  stop();
}

void StoreWatch::start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { serve(); });
}

// Callbacks are taken out under the lock and answered after the join and outside it. This way none
// runs under mutex_, and serve can no longer answer them too.
void StoreWatch::stop() {
  std::vector<ReadyCallback> waiting;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting.swap(waiting_);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  for (ReadyCallback& done : waiting) done(false, "the server is stopping");
}

void StoreWatch::check_now(ReadyCallback done) {
  bool ready = false;
  std::string why;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      why = "the server is stopping";
    } else if (last_check_ != Clock::time_point{} && Clock::now() - last_check_ < kCheckFresh) {
      ready = last_ready_;
      why = last_why_;
    } else {
      waiting_.push_back(std::move(done));
      check_asked_ = true;
      why.clear();
      // Once queued, the callback is set to null so that the answer below runs only when the
      // question was not queued.
      done = nullptr;
    }
  }
  if (done) {
    done(ready, why);
    return;
  }
  wake_.notify_all();
}

std::optional<int64_t> StoreWatch::songs() const {
  std::lock_guard lock(mutex_);
  return songs_;
}

std::optional<int64_t> StoreWatch::versions() const {
  std::lock_guard lock(mutex_);
  return versions_;
}

// All four deadlines start at now, so the first pass does every due task at once.
void StoreWatch::serve() {
  Clock::time_point next_primary = Clock::now();
  Clock::time_point next_replica = Clock::now();
  Clock::time_point next_writes = Clock::now();
  Clock::time_point next_counts = Clock::now();
  Clock::duration pause = kFirstPause;
  for (;;) {
    bool asked = false;
    std::chrono::milliseconds count_every;
    {
      std::unique_lock lock(mutex_);
      Clock::time_point until = next_primary;
      if (database_.has_replica()) until = std::min(until, next_replica);
      if (hooks_.look_for_writes) until = std::min(until, next_writes);
      if (ready_) until = std::min(until, next_counts);
      wake_.wait_until(lock, until, [this] { return stopping_ || check_asked_; });
      if (stopping_) return;
      asked = check_asked_;
      check_asked_ = false;
      count_every = count_every_;
    }
    const Clock::time_point now = Clock::now();
    // A queued question forces a primary check even before it is due.
    if (asked || now >= next_primary) {
      std::string why;
      const bool ready = check_primary(why);
      // The state first, then the answers: whoever was told "ready" finds it so.
      if (ready != ready_ || !ready_known_) {
        if (log_) {
          if (ready) {
            log_->write(LogLevel::kInfo, "database_ready", {{"database", database_.describe()}});
          } else {
            log_->write(LogLevel::kWarn, "database_unavailable",
                        {{"database", database_.describe()}, {"reason", why}});
          }
        }
        ready_ = ready;
        ready_known_ = true;
      }
      std::vector<ReadyCallback> waiting;
      {
        std::lock_guard lock(mutex_);
        waiting.swap(waiting_);
        // The stored result is what check_now hands out while it is under 250 ms old.
        last_check_ = Clock::now();
        last_ready_ = ready;
        last_why_ = why;
      }
      for (ReadyCallback& done : waiting) done(ready, why);
      if (ready) {
        pause = kFirstPause;
        next_primary = Clock::now() + kHealthyEvery;
      } else {
        next_primary = Clock::now() + pause;
        // The pause doubles after each failed check, so checks follow 250, 500, 1000 and 2000 ms
        // apart, then every 2000 ms.
        pause = std::min<Clock::duration>(pause * 2, kLongestPause);
      }
    }
    if (database_.has_replica() && Clock::now() >= next_replica) {
      check_replica();
      next_replica = Clock::now() + kReplicaEvery;
    }
    if (hooks_.look_for_writes && Clock::now() >= next_writes) {
      hooks_.look_for_writes();
      next_writes = Clock::now() + kWritesEvery;
    }
    if (ready_ && Clock::now() >= next_counts) {
      sample_counts();
      next_counts = Clock::now() + count_every;
    }
  }
}

bool StoreWatch::check_primary(std::string& why) {
  ++checks_;
  // A database in memory is the store's own: it cannot go away.
  if (database_.one_pool()) return true;
  if (!primary_) {
    primary_ = database_.connect(Role::kWatch, why);
    if (!primary_) return false;
  }
  if (!primary_->query(kReadyQuery, {})) {
    why = primary_->error();
    // Dropping the connection makes the next check connect afresh.
    primary_.reset();
    return false;
  }
  return true;
}

void StoreWatch::check_replica() {
  std::string why;
  if (!replica_) {
    replica_ = database_.connect_replica_watch(why);
    if (!replica_) {
      set_replica(false, why, 0);
      return;
    }
  }
  // The replica must hold this server's schema.
  const std::optional<int64_t> version =
      number(replica_->query("SELECT COALESCE(MAX(version), 0) FROM schema_version", {}));
  if (!version) {
    why = replica_->error();
    replica_.reset();
    set_replica(false, why, 0);
    return;
  }
  // The connection is kept, since the query worked, but the replica is unusable until its schema
  // matches.
  if (*version != kSchemaVersion) {
    set_replica(false, "schema version " + std::to_string(*version) + ", not " +
                           std::to_string(kSchemaVersion),
                0);
    return;
  }
  // Lag: none when the replica reaches the primary's position of now within a few tenths of a
  // second (an idle primary writes little; a busy one streams it at once); otherwise the time
  // since the last transaction it replayed. Without the primary (down), the replica is all
  // there is.
  std::optional<std::vector<SqlRow>> position;
  // If the primary cannot give its position, it is reset and the replica is judged alone.
  if (primary_) position = primary_->query("SELECT pg_current_wal_lsn()::text", {});
  if (primary_ && !position) primary_.reset();
  std::optional<std::vector<SqlRow>> rows;
  for (int look = 0; look < kReplicaLooks; ++look) {
    if (look > 0) std::this_thread::sleep_for(kReplicaLookPause);
    // Without a position, the fixed row "true, 0" counts the replica as caught up with no lag.
    rows = position && !position->empty()
               ? replica_->query("SELECT pg_last_wal_replay_lsn() >= $1::pg_lsn, "
                                 "COALESCE(EXTRACT(EPOCH FROM now() - "
                                 "pg_last_xact_replay_timestamp()), -1)::float8",
                                 {position->front()[0]})
               : replica_->query("SELECT true, 0::float8", {});
    // The looks stop at a failed query or once the replica has reached the position.
    if (!rows || rows->empty() || rows->front().size() < 2 || rows->front()[0] == "t") break;
  }
  if (!rows || rows->empty() || rows->front().size() < 2) {
    why = replica_->error();
    replica_.reset();
    set_replica(false, why, 0);
    return;
  }
  const bool caught_up = rows->front()[0] == "t";
  const double behind = std::strtod(rows->front()[1].c_str(), nullptr);
  // Caught up gives lag 0; -1, meaning nothing has been replayed, gives infinity; otherwise the
  // lag is seconds since the last replayed transaction. With behind 3.2 and max_lag 1000 ms, 3.2 >
  // 1 makes the replica unusable: "lags 3.2 s, more than 1 s".
  const double lag = caught_up ? 0 : behind < 0 ? INFINITY : behind;
  const double most = static_cast<double>(max_lag_ms_.load()) / 1000.0;
  if (lag > most) {
    char text[96];
    if (std::isinf(lag)) {
      std::snprintf(text, sizeof text, "behind, with no transaction replayed since it started");
    } else {
      std::snprintf(text, sizeof text, "lags %.1f s, more than %g s", lag, most);
    }
    set_replica(false, text, lag);
    return;
  }
  set_replica(true, "", lag);
}

void StoreWatch::replica_failed(const std::string& why) {
  set_replica(false, why, 0);
}

void StoreWatch::set_replica(bool usable, const std::string& why, double lag_seconds) {
  // An infinite lag is stored as -1 ms.
  replica_lag_ms_ = std::isinf(lag_seconds) ? -1 : static_cast<int64_t>(lag_seconds * 1000);
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    // The hook and the log run only on the first result and on each change of usability.
    changed = !replica_known_ || replica_usable_ != usable;
    replica_known_ = true;
    replica_usable_ = usable;
  }
  if (!changed) return;
  if (hooks_.replica_usable) hooks_.replica_usable(usable);
  if (!log_) return;
  if (usable) {
    log_->write(LogLevel::kInfo, "replica_in_use", {{"lag_ms", lag_seconds * 1000}});
  } else {
    log_->write(LogLevel::kWarn, "replica_left", {{"reason", why}});
  }
}

void StoreWatch::sample_counts() {
  if (!primary_ || database_.one_pool()) return;
  // Counting may take longer than a check may.
  const bool postgres = database_.dialect() == Dialect::kPostgres;
  // Counting gets 30 s, then the limit goes back to 1 s. A failed count keeps the previous values.
  if (postgres) primary_->query("SET statement_timeout = '30s'", {});
  const std::optional<int64_t> songs = number(primary_->query("SELECT COUNT(*) FROM songs", {}));
  const std::optional<int64_t> versions =
      number(primary_->query("SELECT COUNT(*) FROM versions", {}));
  if (postgres) primary_->query("SET statement_timeout = '1s'", {});
  if (!songs || !versions) {
    // Only a lost connection is reset; a count that merely timed out keeps the connection for the
    // checks.
    if (primary_->lost()) primary_.reset();
    return;
  }
  std::lock_guard lock(mutex_);
  songs_ = songs;
  versions_ = versions;
}

}  // namespace qv::central
