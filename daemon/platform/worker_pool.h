#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace vorn::platform {

/// Runs jobs on threads of their own: a job never waits for another job to finish, because a
/// thread is added whenever no idle one is ready for it. Threads idle for a while end, down to a
/// few kept warm.
class WorkerPool {
 public:
  /// A job does its work and answers how to deliver its result; the delivery runs once the
  /// thread already counts as ready for the next job, so that whoever the delivery wakes can hand
  /// that thread more work instead of starting another.
  using Job = std::function<std::function<void()>()>;

  /// A thread idle for `idleLifetime` ends, unless it is one of the few kept warm.
  explicit WorkerPool(std::chrono::milliseconds idleLifetime = std::chrono::seconds(30))
      : idleLifetime_(idleLifetime) {}
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  /// Lets the running jobs finish and waits for every thread to end.
  ~WorkerPool();

  void submit(Job job);

 private:
  void work();

  const std::chrono::milliseconds idleLifetime_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<Job> jobs_;
  std::size_t threads_ = 0;
  std::size_t ready_ = 0;  // threads waiting for a job, or about to look for one
  bool stopping_ = false;
};

}  // namespace vorn::platform
