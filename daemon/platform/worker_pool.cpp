#include "platform/worker_pool.h"

#include <chrono>
#include <thread>

namespace vorn::platform {
namespace {
constexpr std::size_t kWarmThreads = 4;
}  // namespace

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  ended_.wait(lock, [this] { return threads_ == 0; });
}

void WorkerPool::submit(Job job) {
  std::unique_lock lock(mutex_);
  jobs_.push_back(std::move(job));
  // Every queued job needs a ready thread of its own, or it would wait for a busy one.
  if (ready_ >= jobs_.size()) {
    // Woken after the lock is let go, the thread finds it free instead of sleeping on it once more.
    lock.unlock();
    wake_.notify_one();
    return;
  }
  ++threads_;
  std::thread([this] { work(); }).detach();
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (jobs_.empty()) {
      if (stopping_) {
        --threads_;
        ended_.notify_all();
        return;
      }
      ++ready_;
      const auto status = wake_.wait_for(lock, idleLifetime_);
      --ready_;
      if (status == std::cv_status::timeout && jobs_.empty() && threads_ > kWarmThreads) {
        --threads_;
        return;
      }
    }
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    std::function<void()> deliver = job();
    job = nullptr;
    lock.lock();
    ++ready_;
    lock.unlock();
    if (deliver) deliver();
    deliver = nullptr;  // whatever the delivery holds goes before the lock is taken again
    lock.lock();
    --ready_;
  }
}

}  // namespace vorn::platform
