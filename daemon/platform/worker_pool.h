#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace vorn::platform {

/// Runs jobs on threads of their own: a job never waits for another job to finish, because a
/// thread is added whenever no idle one is waiting for it. Threads idle for a while end, down to
/// a few kept warm.
class WorkerPool {
 public:
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  /// Lets the running jobs finish and waits for every thread to end.
  ~WorkerPool();

  void submit(std::function<void()> job);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t waiting_ = 0;
  bool stopping_ = false;
};

}  // namespace vorn::platform
