// The store's watcher: one thread, with connections of its own, that
//   - checks the primary with a trivial query (and this server's schema): every second while it
//     answers, and while it does not with a pause that doubles from 250 ms up to 2 s, so that
//     the server is ready as soon as the database answers; logs each change once;
//   - answers readiness asked for now: from a check that ended within the last 250 ms, else
//     from a new one (the questions that come while it runs share it), so that however many
//     ask, the database sees at most a few checks a second;
//   - checks the read replica every second: it answers, has this server's schema, and lags at
//     most the allowed time (its replay behind the primary's position, measured from
//     pg_last_xact_replay_timestamp()); logs each change once, and says whether it may take the
//     lookups;
//   - on SQLite, looks for other instances' writes to the same file every 250 ms;
//   - samples how many songs and versions are stored.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "central/log.h"
#include "central/store/database.h"

namespace qv::central {

class StoreWatch {
 public:
  using Clock = std::chrono::steady_clock;
  using ReadyCallback = std::function<void(bool ready, const std::string& why)>;

  struct Hooks {
    // Whether the replica may take the lookups; called on each change.
    std::function<void(bool usable)> replica_usable;
    // SQLite: looks for other instances' writes.
    std::function<void()> look_for_writes;
  };

  StoreWatch(Database& database, Log* log, std::chrono::milliseconds replica_max_lag,
             Hooks hooks);
  ~StoreWatch();
  StoreWatch(const StoreWatch&) = delete;
  StoreWatch& operator=(const StoreWatch&) = delete;

  void start();
  void stop();

  void set_replica_max_lag(std::chrono::milliseconds lag) { max_lag_ms_ = lag.count(); }
  void check_now(ReadyCallback done);
  // A lookup on the replica failed: it is left until the next check finds it well.
  void replica_failed(const std::string& why);

  bool ready() const { return ready_.load(); }
  // Checks of the primary run so far (each answers every readiness question waiting for it).
  uint64_t checks() const { return checks_.load(); }
  bool replica_in_use() const { return replica_usable_.load(); }
  double replica_lag_seconds() const { return replica_lag_ms_.load() / 1000.0; }
  std::optional<int64_t> songs() const;
  std::optional<int64_t> versions() const;

  // How often the counts are sampled (a minute; tests shorten it).
  void set_count_interval(std::chrono::milliseconds every) { count_every_ = every; }

 private:
  void serve();
  bool check_primary(std::string& why);
  void check_replica();
  void sample_counts();
  void set_replica(bool usable, const std::string& why, double lag_seconds);

  Database& database_;
  Log* log_;
  std::atomic<int64_t> max_lag_ms_;
  Hooks hooks_;
  std::unique_ptr<DatabaseConnection> primary_;
  std::unique_ptr<DatabaseConnection> replica_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool check_asked_ = false;
  std::vector<ReadyCallback> waiting_;
  Clock::time_point last_check_{};  // when the last check ended
  bool last_ready_ = false;
  std::string last_why_;
  std::optional<int64_t> songs_;
  std::optional<int64_t> versions_;
  std::chrono::milliseconds count_every_{60000};

  std::atomic<bool> ready_{false};
  std::atomic<uint64_t> checks_{0};
  bool ready_known_ = false;  // a check has run (the first one always logs)
  std::atomic<bool> replica_usable_{false};
  bool replica_known_ = false;
  std::atomic<int64_t> replica_lag_ms_{0};
  std::thread thread_;
};

}  // namespace qv::central
