/*
 * Runs the store's housekeeping on one background thread with its own write connection. serve()
 * sleeps on a condition variable until a write or a forget is due, or until wake() or stop() sets
 * its flag. write_asked() then stores today's day for each asked-for song in one transaction.
 * forget_old() deletes stale songs batch by batch, hands each batch's keys to the callback and
 * announces their cache keys. stop(), which the destructor also runs, joins the thread after one
 * last write. connection_ is used only on the keeper's thread and is opened again whenever it is
 * missing or lost.
 */
#include "central/store/store_keeper.h"

#include "central/store/answer_cache.h"

namespace qv::central {
namespace {

// Any number beside the schema's: the lock that lets one instance at a time forget songs.
constexpr const char* kForgetLock = "SELECT pg_try_advisory_lock(51937022)";
// PostgreSQL advisory locks belong to the session, so the unlock must run on the connection that
// took the lock.
constexpr const char* kForgetUnlock = "SELECT pg_advisory_unlock(51937022)";
// Songs deleted per batch; a batch shorter than this is taken to be the last.
constexpr int64_t kForgetBatch = 500;

}  // namespace

// Flooring to whole days: a moment 1.5 days after the epoch gives day 1.
int64_t day_today() {
  return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())
      .time_since_epoch()
      .count();
}

StoreKeeper::StoreKeeper(Database& database, AskedSongs& asked, Log* log, Timing timing,
                         std::function<void(const std::vector<std::string>&)> forgotten)
    : database_(database),
      asked_(asked),
      log_(log),
      timing_(timing),
      forgotten_(std::move(forgotten)) {}

StoreKeeper::~StoreKeeper() {
  stop();
}

void StoreKeeper::start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { serve(); });
}

// stopping_ is set under the mutex so the wait predicate cannot miss it. The join waits for the
// thread's final write.
void StoreKeeper::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// The flag, rather than a bare notify, keeps a wake that arrives while serve is busy: the next
// wait sees it at once.
void StoreKeeper::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

void StoreKeeper::serve() {
  Clock::time_point next_write = Clock::now() + timing_.write_every;
  Clock::time_point next_forget = Clock::now() + timing_.first_forget;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait_until(lock, std::min(next_write, next_forget),
                       [this] { return stopping_ || woken_; });
      if (stopping_) break;
      woken_ = false;
    }
    // A full set of asked keys is written at once, and that write restarts the minute.
    if (Clock::now() >= next_write || asked_.full()) {
      write_asked();
      next_write = Clock::now() + timing_.write_every;
    }
    if (Clock::now() >= next_forget) {
      forget_old();
      next_forget = Clock::now() + timing_.forget_every;
    }
  }
  // What waits is written down before the end.
  write_asked();
}

// The connection is reused until it is lost. The connect error is dropped, and the next call
// simply tries again.
bool StoreKeeper::connected() {
  if (connection_ && !connection_->lost()) return true;
  std::string error;
  connection_ = database_.connect(Role::kWrite, error);
  return connection_ != nullptr;
}

void StoreKeeper::write_asked() {
  const int64_t day = day_today();
  // take() empties the waiting keys, so the keys of a failed write are logged as left out rather
  // than kept for later.
  std::vector<std::pair<std::string, uint64_t>> keys = asked_.take();
  if (keys.empty() || !connected()) return;
  bool written = connection_->begin();
  for (const auto& [key, hash] : keys) {
    if (!written) break;
    written = connection_->run(Statement::kAskedSong, {key, day}).has_value();
  }
  // The commit runs only when every update succeeded; otherwise the transaction is rolled back
  // below.
  written = written && connection_->commit();
  if (written) {
    asked_.written(keys, day);
    return;
  }
  if (log_) {
    log_->failure(LogLevel::kWarn, "store_failed", "asked", connection_->error(),
                  {{"left_out", keys.size()}});
  }
  // Rolling back after the log keeps error() reporting the statement that failed.
  connection_->rollback();
}

void StoreKeeper::forget_old() {
  const int days = forget_after_.load();
  if (days <= 0 || !connected()) return;
  const bool postgres = database_.dialect() == Dialect::kPostgres;
  if (postgres) {
    const auto locked = connection_->query(kForgetLock, {});
    // pg_try_advisory_lock gives "t" only to the session that got the lock. Any other answer skips
    // this run until the next forget_every.
    if (!locked || locked->empty() || locked->front()[0] != "t") return;  // another one does it
  }
  // Today 20000 with days 30 gives 19970: only songs whose reported_day and asked_day are both
  // before 19970 go.
  const int64_t before = day_today() - days;
  size_t forgotten = 0;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // Checked before each batch, so stop() waits at most for one batch and its pause.
      if (stopping_) break;
    }
    const auto rows = connection_->run(Statement::kForgetSongs, {before, kForgetBatch});
    if (!rows) {
      if (log_) log_->failure(LogLevel::kWarn, "store_failed", "forget", connection_->error());
      break;
    }
    if (rows->empty()) break;
    std::vector<std::string> keys;
    std::vector<std::string> told;
    for (const SqlRow& row : *rows) {
      keys.push_back(row[0]);
      told.push_back(cache_key_hex(cache_key(row[0])));
    }
    forgotten += keys.size();
    if (forgotten_) forgotten_(keys);
    // Every other instance drops their answers too.
    connection_->announce(told);
    if (rows->size() < static_cast<size_t>(kForgetBatch)) break;
    std::this_thread::sleep_for(timing_.between_batches);
  }
  // The unlock runs only on a live session; a lost session's advisory locks end with it.
  if (postgres && connection_ && !connection_->lost()) connection_->query(kForgetUnlock, {});
  if (forgotten > 0 && log_) {
    log_->write(LogLevel::kInfo, "songs_forgotten",
                {{"songs", forgotten}, {"neither_reported_nor_asked_for_days", days}});
  }
}

}  // namespace qv::central
