/*
 * Runs posted callables on a fixed set of threads that share one queue under one mutex. post
 * appends work and wakes one thread. Each thread's serve loop takes work from the front and runs
 * it outside the lock. stop sets the flag, empties the queue, waits on ended_ for running_ to
 * reach zero, then joins or detaches the threads.
 */
#include "central/worker_pool.h"

namespace qv::central {

// running_ holds the full count before any thread runs, so stop cannot see zero before every
// thread has ended.
WorkerPool::WorkerPool(size_t threads) : running_(threads) {
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
}

WorkerPool::~WorkerPool() {
  stop();
}

void WorkerPool::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    waiting_.push_back(std::move(work));
  }
  ready_.notify_one();
}

bool WorkerPool::stop(std::chrono::steady_clock::time_point wait_until) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  waiting_.clear();
  ready_.notify_all();
  const auto all_ended = [this] { return running_ == 0; };
  bool ended = true;
  if (wait_until == std::chrono::steady_clock::time_point::max()) {
    ended_.wait(lock, all_ended);
  } else {
    ended = ended_.wait_until(lock, wait_until, all_ended);
  }
  // Released before the joins so they do not hold the mutex; threads that an earlier call already
  // joined or detached are no longer joinable and are skipped below.
  lock.unlock();
  for (std::thread& thread : threads_) {
    if (!thread.joinable()) continue;
    if (ended) {
      thread.join();
    } else {
      thread.detach();
    }
  }
  return ended;
}

void WorkerPool::serve() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      // Checked before taking work, so once stopping, nothing more starts; each thread counts
      // itself out and wakes stop.
      if (stopping_) {
        --running_;
        ended_.notify_all();
        return;
      }
      work = std::move(waiting_.front());
      waiting_.pop_front();
    }
    work();
  }
}

}  // namespace qv::central
