// The bundle worker pool.
#include "engine/bundle/background_jobs.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace skald::engine::bundle {
namespace {

// Runs queued jobs on one or two threads that share a queue under one mutex. Push adds a job and
// wakes a worker, which takes the oldest job under the lock but runs it outside. Destruction lets
// the workers empty the queue, then joins them.
class Pool {
 public:
  Pool() {
    // hardware_concurrency may return 0 when the count is unknown; the clamp still gives one
    // worker.
    unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 2u);
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { Loop(); });
  }
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      // Set under the lock, so a worker about to sleep cannot miss it.
      stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void Push(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }

 private:
  void Loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, and nothing left
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      try {
        job();
      } catch (...) {
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

void RunInBackground(std::function<void()> job) {
  static Pool pool;
  pool.Push(std::move(job));
}

}  // namespace skald::engine::bundle
