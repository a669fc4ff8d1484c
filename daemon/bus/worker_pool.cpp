#include "bus/worker_pool.h"

#include <system_error>
#include <thread>

namespace vorn::bus {

WorkerPool::WorkerPool(std::size_t threads) {
  for (std::size_t i = 0; i < threads; ++i) {
    {
      std::lock_guard lock(mutex_);
      ++running_;
    }
    try {
      std::thread([this] { work(); }).detach();
    } catch (const std::system_error& failure) {
      // No more threads or stacks to be had: the pool serves with those it got.
      error_ = failure.code().value();
      std::lock_guard lock(mutex_);
      --running_;
      break;
    }
    ++started_;
  }
}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  ended_.wait(lock, [this] { return running_ == 0; });
}

void WorkerPool::submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) {
      --running_;
      ended_.notify_all();
      return;
    }
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    // A job answers its own failures. This is the thread's edge: whatever still escapes, of any
    // type, ends here rather than the process.
    try {
      job();
    } catch (...) {
    }
    job = nullptr;  // whatever the job holds goes before the lock is taken again
    lock.lock();
  }
}

}  // namespace vorn::bus
