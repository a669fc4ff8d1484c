/*
 * Tests WorkerPool, which starts a fixed number of threads when built and runs submitted jobs on
 * them. Thread counts are read from Linux's /proc/self/task. The tests check that submit() adds no
 * threads and that no more jobs run at once than there are threads. They also check that one
 * thread runs jobs in submission order, that a throwing job leaves its thread serving, and that
 * destruction waits for queued and running jobs.
 */
#include "bus/worker_pool.h"

#include <dirent.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vorn::bus {
namespace {

using namespace std::chrono_literals;

// The threads of this process right now.
std::size_t threadCount() {
  std::size_t count = 0;
  // Each entry under /proc/self/task is one thread, and '.' and '..' are skipped. If the directory
  // cannot be opened the count is 0.
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(tasks);
  }
  return count;
}

// Polls `done` for up to a minute: long enough for a loaded machine, and no test waits for it
// unless something is wrong.
template <typename Done>
bool eventually(Done done) {
  for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last check after the deadline, so a condition met during the final sleep still counts.
  return done();
}

TEST(WorkerPool, AllThreadsAreMadeAtStartAndNoneLater) {
  const std::size_t before = threadCount();
  {
    WorkerPool pool(4);
    EXPECT_EQ(pool.threads(), 4u);
    EXPECT_EQ(threadCount(), before + 4);
    // Twenty jobs at once, four of them running at a time: the rest wait for a thread.
    std::latch allSubmitted(1);
    std::atomic<int> running = 0, most = 0, finished = 0;
    for (int i = 0; i < 20; ++i) {
      pool.submit([&] {
        allSubmitted.wait();
        const int now = ++running;
        // Raises `most` to `now` unless it already holds at least that. compare_exchange_weak
        // reloads `seen` on failure, so the loop retries until the store lands or another job has
        // recorded a higher count.
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(2ms);
        --running;
        ++finished;
      });
    }
    EXPECT_EQ(threadCount(), before + 4);
    allSubmitted.count_down();
    EXPECT_TRUE(eventually([&] { return finished == 20; }));
    EXPECT_LE(most, 4) << "more jobs ran at once than the pool has threads";
    EXPECT_EQ(threadCount(), before + 4);
  }
  // The pool's four threads end once it is destroyed; polling allows for threads that are still
  // leaving /proc.
  EXPECT_TRUE(eventually([&] { return threadCount() == before; }));
}

TEST(WorkerPool, JobsRunInTheOrderSubmittedOnOneThread) {
  WorkerPool pool(1);
  std::mutex mutex;
  std::vector<int> order;
  std::promise<void> last;
  for (int i = 0; i < 5; ++i) {
    pool.submit([&, i] {
      std::lock_guard lock(mutex);
      order.push_back(i);
      // Only the last job sets the promise, so the main thread reads `order` after all five have
      // run. The mutex guards the vector between the two threads.
      if (i == 4) last.set_value();
    });
  }
  last.get_future().wait();
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(WorkerPool, AJobThatThrowsLeavesItsThreadServing) {
  WorkerPool pool(1);
  pool.submit([] { throw std::runtime_error("lost"); });
  std::promise<void> ran;
  pool.submit([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(60s), std::future_status::ready);
}

TEST(WorkerPool, TheDestructorLetsQueuedAndRunningJobsFinish) {
  std::atomic<int> jobsDone = 0;
  {
    WorkerPool pool(2);
    for (int i = 0; i < 6; ++i) {
      pool.submit([&] {
        std::this_thread::sleep_for(20ms);
        ++jobsDone;
      });
    }
  }
  // Read after the block: the destructor returned only once all six jobs had run, two at a time.
  EXPECT_EQ(jobsDone, 6);
}

}  // namespace
}  // namespace vorn::bus
