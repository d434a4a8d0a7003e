// A fixed number of threads that run posted work in order of posting. Stopping lets the work
// that runs finish, drops what waits, and joins the threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::central {

class WorkerPool {
 public:
  explicit WorkerPool(size_t threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> work);
  // Drops the work that waits and waits for the work that runs, until wait_until at most.
  // False when some was still running then: its threads are left to it (the pool must then
  // outlive them, which only ending the process does).
  bool stop(std::chrono::steady_clock::time_point wait_until =
                std::chrono::steady_clock::time_point::max());

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> waiting_;
  bool stopping_ = false;
  size_t running_ = 0;  // threads that have not ended
  std::vector<std::thread> threads_;
};

}  // namespace qv::central
