#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace vorn::bus {

/// Runs jobs on a fixed set of threads, all started by the constructor: no thread is ever created
/// later, so running short of threads or memory for a stack can only happen at start, where it
/// is seen. A job submitted while every thread is busy waits, in order, for one of them.
class WorkerPool {
 public:
  using Job = std::function<void()>;

  /// Starts up to `threads` threads; fewer when the system will not give more (see threads()).
  explicit WorkerPool(std::size_t threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  /// Lets the queued and running jobs finish and waits for every thread to end.
  ~WorkerPool();

  /// How many threads the pool got; none means no job will ever run.
  std::size_t threads() const { return started_; }
  /// The errno of the thread that could not be made, when one could not; else 0.
  int error() const { return error_; }

  /// Queues `job`. Throws std::bad_alloc only, when the queue cannot grow; nothing is queued then.
  void submit(Job job);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<Job> jobs_;
  std::size_t started_ = 0;
  int error_ = 0;
  std::size_t running_ = 0;  // threads that have not ended yet
  bool stopping_ = false;
};

}  // namespace vorn::bus
