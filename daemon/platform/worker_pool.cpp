#include "platform/worker_pool.h"

#include <chrono>
#include <thread>

namespace vorn::platform {
namespace {
constexpr std::size_t kWarmThreads = 4;
constexpr auto kIdleLifetime = std::chrono::seconds(30);
}  // namespace

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  ended_.wait(lock, [this] { return threads_ == 0; });
}

void WorkerPool::submit(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  if (idle_ > 0) {
    // The woken thread's idle slot is taken here, so a second job at once gets a new thread.
    --idle_;
    wake_.notify_one();
    return;
  }
  ++threads_;
  std::thread([this] { work(); }).detach();
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // whatever the job holds goes before the lock is taken again
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woken = wake_.wait_for(lock, kIdleLifetime, [this] { return !jobs_.empty() || stopping_; });
    if (!woken || (stopping_ && jobs_.empty())) {
      --idle_;
      if (stopping_ || threads_ > kWarmThreads) break;
    }
  }
  --threads_;
  ended_.notify_all();
}

}  // namespace vorn::platform
