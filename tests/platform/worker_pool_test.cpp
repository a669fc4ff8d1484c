#include "platform/worker_pool.h"

#include <dirent.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>
#include <vector>

namespace vorn::platform {
namespace {

using namespace std::chrono_literals;

// The threads of this process right now.
std::size_t threadCount() {
  std::size_t count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(tasks);
  }
  return count;
}

// The threads of the process before any pool starts one (a sanitizer may have a thread of its own).
const std::size_t kBaseThreads = threadCount();

// Polls `done` for up to a minute: long enough for a loaded machine, and no test waits for it
// unless something is wrong.
template <typename Done>
bool eventually(Done done) {
  for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

TEST(WorkerPool, AThreadReadyAfterItsJobTakesTheNextOne) {
  WorkerPool pool;
  std::promise<std::thread::id> first, second;
  std::promise<void> delivered;
  pool.submit([&] {
    first.set_value(std::this_thread::get_id());
    // The delivery runs once the thread already counts as ready.
    return std::function<void()>([&] { delivered.set_value(); });
  });
  delivered.get_future().wait();
  const std::size_t threads = threadCount();
  pool.submit([&] {
    second.set_value(std::this_thread::get_id());
    return std::function<void()>();
  });
  EXPECT_EQ(second.get_future().get(), first.get_future().get());
  EXPECT_EQ(threadCount(), threads);
}

TEST(WorkerPool, AJobNeverWaitsForAnotherToFinish) {
  WorkerPool pool;
  constexpr int kJobs = 8;
  // Every job waits until all of them run at once, which only threads of their own allow.
  std::latch allRunning(kJobs);
  std::atomic<int> finished = 0;
  for (int i = 0; i < kJobs; ++i) {
    pool.submit([&] {
      allRunning.arrive_and_wait();
      ++finished;
      return std::function<void()>();
    });
  }
  EXPECT_TRUE(eventually([&] { return finished == kJobs; }));
}

TEST(WorkerPool, IdleThreadsEndDownToTheWarmOnes) {
  // Threads of pools that earlier tests ended may still be on their way out.
  ASSERT_TRUE(eventually([] { return threadCount() == kBaseThreads; }));
  {
    WorkerPool pool(50ms);
    constexpr int kJobs = 10;
    std::latch arrived(kJobs), release(1);
    std::atomic<int> finished = 0;
    for (int i = 0; i < kJobs; ++i) {
      pool.submit([&] {
        arrived.count_down();
        release.wait();
        ++finished;
        return std::function<void()>();
      });
    }
    arrived.wait();
    EXPECT_EQ(threadCount(), kBaseThreads + kJobs);
    release.count_down();
    ASSERT_TRUE(eventually([&] { return finished == kJobs; }));
    // Four stay warm, however long they idle.
    EXPECT_TRUE(eventually([] { return threadCount() == kBaseThreads + 4; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(threadCount(), kBaseThreads + 4);
    // A warm thread still serves.
    std::promise<void> ran;
    pool.submit([&] {
      ran.set_value();
      return std::function<void()>();
    });
    ran.get_future().wait();
    EXPECT_EQ(threadCount(), kBaseThreads + 4);
  }
  EXPECT_TRUE(eventually([] { return threadCount() == kBaseThreads; }));
}

TEST(WorkerPool, TheDestructorLetsRunningJobsAndDeliveriesFinish) {
  std::atomic<int> jobsDone = 0, deliveriesDone = 0;
  std::latch started(3);
  {
    WorkerPool pool;
    for (int i = 0; i < 3; ++i) {
      pool.submit([&] {
        started.count_down();
        std::this_thread::sleep_for(100ms);
        ++jobsDone;
        return std::function<void()>([&] {
          std::this_thread::sleep_for(50ms);
          ++deliveriesDone;
        });
      });
    }
    started.wait();
  }
  EXPECT_EQ(jobsDone, 3);
  EXPECT_EQ(deliveriesDone, 3);
}

}  // namespace
}  // namespace vorn::platform
