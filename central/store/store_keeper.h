// The store's housekeeping, on a thread and a database connection of its own:
//   - writes down which songs were asked for (asked_songs.h): each minute, sooner when many
//     wait;
//   - forgets the songs neither reported nor asked for in forget_after days: soon after the
//     start and then each hour, in batches of 500 with a pause between them so that no writer
//     waits long; on PostgreSQL one instance at a time (an advisory lock the others skip). The
//     forgotten songs' answers go from this instance's memory and every other one's.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "central/log.h"
#include "central/store/asked_songs.h"
#include "central/store/database.h"

namespace qv::central {

class StoreKeeper {
 public:
  using Clock = std::chrono::steady_clock;

  struct Timing {
    std::chrono::milliseconds write_every{60000};
    std::chrono::milliseconds first_forget{60000};
    std::chrono::milliseconds forget_every{3600000};
    std::chrono::milliseconds between_batches{50};
  };

  // forgotten: the keys (UTF-8) of the songs forgotten by one batch, after they went.
  StoreKeeper(Database& database, AskedSongs& asked, Log* log, Timing timing,
              std::function<void(const std::vector<std::string>& keys)> forgotten);
  ~StoreKeeper();
  StoreKeeper(const StoreKeeper&) = delete;
  StoreKeeper& operator=(const StoreKeeper&) = delete;

  void start();
  void stop();
  // Days a song is kept without being reported or asked for (0: forever).
  void set_forget_after(int days) { forget_after_ = days; }
  // Wakes the keeper to write down what waits (many keys wait).
  void wake();

 private:
  void serve();
  bool connected();
  void write_asked();
  void forget_old();

  Database& database_;
  AskedSongs& asked_;
  Log* log_;
  Timing timing_;
  std::function<void(const std::vector<std::string>&)> forgotten_;
  std::atomic<int> forget_after_{0};
  std::unique_ptr<DatabaseConnection> connection_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool woken_ = false;
  std::thread thread_;
};

// Days since 1970-01-01 (UTC), as the database keeps a song's days.
int64_t day_today();

}  // namespace qv::central
