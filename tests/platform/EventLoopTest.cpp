/*
 * Tests event loops driven by a virtual clock, on which delayed tasks fall due only when the loop
 * itself runs time forward, and the process's main loop, which takes posts from any thread but
 * runs them on the main thread. A serial queue owns a thread with its own loop, so
 * EventLoop::current() and timers made there stay on that thread. The death tests run in a fresh
 * child process, so the rule that a main clock must be installed before the main loop first exists
 * can be checked.
 */
#include "QuorvelAds/platform/EventLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/SerialQueue.h"
#include "QuorvelAds/platform/Timer.h"
#include "QuorvelAds/platform/VirtualClock.h"
#include "platform/support/HTTPTestSupport.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;

using testing::kRealWaitLimit;

TEST(EventLoopTest, RunsPostedTasksInOrderAndDelayedTasksAtTheirTime) {
  auto clock = std::make_shared<VirtualClock>();
  auto loop = EventLoop::create(clock);
  const MonotonicTime start = clock->now();
  std::vector<std::string> ran;
  auto record = [&](std::string name) {
    return [&ran, name] { ran.push_back(name); };
  };

  loop->post(record("A"));
  loop->postDelayed(2s, record("B"));
  loop->postDelayed(1s, record("C"));
  loop->post([&] { loop->post(record("posted by D")); });

  // Three tasks run: A, the task posted by D's task, and D's task itself, since a post made during
  // the turn joins the same drain. B and C stay pending, because the virtual clock never moved.
  EXPECT_EQ(loop->runUntilIdle(), 3u);
  EXPECT_EQ(ran, (std::vector<std::string>{"A", "posted by D"}));
  EXPECT_EQ(loop->pendingTaskCount(), 2u);
  EXPECT_EQ(loop->nextDelay(), Duration(1s));

  // runFor moves the clock 1.5 s: C, due at 1 s, runs, and B, due at 2 s, is 500 ms away.
  loop->runFor(1500ms);
  EXPECT_EQ(ran.back(), "C");
  EXPECT_EQ(loop->nextDelay(), Duration(500ms));
  loop->runFor(500ms);
  EXPECT_EQ(ran.back(), "B");
  EXPECT_EQ(clock->now() - start, Duration(2s));
  EXPECT_EQ(loop->nextDelay(), std::nullopt);
}

TEST(EventLoopTest, ClockMovedWithoutRunningLeavesOverdueTasksForTheNextTurn) {
  auto clock = std::make_shared<VirtualClock>();
  auto loop = EventLoop::create(clock);
  std::vector<int> ran;
  loop->postDelayed(3s, [&] { ran.push_back(3); });
  loop->postDelayed(1s, [&] { ran.push_back(1); });

  // Advancing the clock alone runs nothing; both tasks are overdue, so nextDelay is zero, and the
  // next turn runs them in due order, 1 before 3, though 3 was posted first.
  clock->advance(5s);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(loop->nextDelay(), Duration::zero());
  EXPECT_EQ(loop->runUntilIdle(), 2u);
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

// Posts from several threads to the process's main run loop: each runs on
// the main thread, and each thread's posts keep their order.
TEST(EventLoopTest, PostsFromOtherThreadsRunOnTheMainLoopInOrder) {
  // The tasks count off-main-thread runs, so the test itself must drive the main loop from the
  // main thread.
  ASSERT_TRUE(isMainThread());
  constexpr int kThreads = 4;
  constexpr int kPostsPerThread = 200;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> offMainThread{0};
  int ran = 0;

  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPostsPerThread; ++i) {
        EventLoop::main().post([&, t, i] {
          if (!isMainThread()) ++offMainThread;
          seen[t].push_back(i);
          ++ran;
        });
      }
    });
  }
  // Runs the main loop here until all 800 posts have run; they can arrive while it runs, because
  // the posters are not joined first.
  EXPECT_TRUE(EventLoop::main().runUntil([&] { return ran == kThreads * kPostsPerThread; }, kRealWaitLimit));
  for (auto& poster : posters) poster.join();

  EXPECT_EQ(offMainThread, 0);
  for (const auto& sequence : seen) {
    ASSERT_EQ(sequence.size(), static_cast<size_t>(kPostsPerThread));
    for (int i = 0; i < kPostsPerThread; ++i) EXPECT_EQ(sequence[i], i);
  }
}

// Delayed posts from other threads fall due on the loop's virtual clock,
// not on the real one.
TEST(EventLoopTest, DelayedPostsFromOtherThreadsFallDueInVirtualTime) {
  auto clock = std::make_shared<VirtualClock>();
  auto loop = EventLoop::create(clock);
  constexpr int kThreads = 4;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) loop->postDelayed(5s, [&, t, i] { seen[t].push_back(i); });
    });
  }
  for (auto& poster : posters) poster.join();

  EXPECT_EQ(loop->pendingTaskCount(), static_cast<size_t>(kThreads * 50));
  // 4999 ms leaves every task 1 ms short; the next millisecond makes all 200 due at once, and each
  // thread's 50 still run in the order posted.
  loop->runFor(4999ms);
  for (const auto& sequence : seen) EXPECT_TRUE(sequence.empty());
  loop->runFor(1ms);
  for (const auto& sequence : seen) {
    ASSERT_EQ(sequence.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(sequence[i], i);
  }
  EXPECT_EQ(loop->pendingTaskCount(), 0u);
}

TEST(EventLoopTest, RunReturnsWhenAnotherThreadStopsIt) {
  auto loop = EventLoop::create(SystemClock::shared());
  int ran = 0;
  std::thread poster([&] {
    for (int i = 0; i < 10; ++i) loop->post([&] { ++ran; });
    loop->postDelayed(1ms, [&] { loop->stop(); });
  });
  // run() blocks on the real clock until the delayed task calls stop(); by then the ten plain
  // posts, due at once, have run.
  loop->run();
  poster.join();
  EXPECT_EQ(ran, 10);
}

TEST(EventLoopTest, CurrentLoopIsTheMainLoopOnTheMainThreadAndTheQueueLoopOnAQueue) {
  EXPECT_EQ(&EventLoop::current(), &EventLoop::main());
  // The loop a host runs is the same one: what the host posts runs there, in
  // turn with what the SDK posts.
  std::string order;
  EventLoop::main().post([&] { order += "SDK,"; });
  RunLoop::main().post([&] { order += "host,"; });
  // A negative delay is due at once and runs after the posts already queued, as the expected
  // string shows.
  RunLoop::main().postDelayed(-1s, [&] { order += "host, delayed by nothing"; });
  EventLoop::main().runUntilIdle();
  EXPECT_EQ(order, "SDK,host,host, delayed by nothing");

  // Declared before the queue, so that they outlive the queue's last task,
  // which runs while the queue is destroyed.
  std::promise<std::thread::id> firedOn;
  std::optional<Timer> timer;
  SerialQueue queue("test.queue");
  // EventLoop::current() on the queue's thread is the queue's own loop, so the timer fires there,
  // not on the main thread.
  queue.post([&] {
    // A timer made on the queue's thread fires on that thread.
    timer = Timer::scheduled(EventLoop::current(), 1ms, false, [&] { firedOn.set_value(std::this_thread::get_id()); });
  });
  std::future<std::thread::id> fired = firedOn.get_future();
  ASSERT_EQ(fired.wait_for(kRealWaitLimit), std::future_status::ready);
  EXPECT_NE(fired.get(), std::this_thread::get_id());
  // Drops the timer on the queue's thread, where it was scheduled.
  queue.post([&] { timer.reset(); });
}

TEST(SerialQueueTest, RunsTasksOneAtATimeInOrderOnItsOwnThread) {
  std::vector<int> ran;
  std::thread::id worker;
  {
    SerialQueue queue("test.serial");
    for (int i = 0; i < 100; ++i) {
      queue.post([&, i] {
        EXPECT_TRUE(queue.isCurrent());
        worker = std::this_thread::get_id();
        ran.push_back(i);
      });
    }
  }  // the destructor runs what was posted, then joins
  // Reading ran without a lock is sound only because the queue's destructor has joined its thread.
  ASSERT_EQ(ran.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
  EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(EventLoopDeathTest, MainLoopRunsOnAnInstalledVirtualClock) {
  // The threadsafe style re-runs the test binary for the child, so the main loop does not exist
  // there yet and installMainClock can still precede it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto clock = std::make_shared<VirtualClock>();
        EventLoop::installMainClock(clock);
        bool flushed = false;
        Timer flush = Timer::scheduled(EventLoop::main(), 5s, true, [&] { flushed = true; });
        EventLoop::main().runFor(5s);
        std::exit(flushed && &EventLoop::main().clock() == clock.get() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(EventLoopDeathTest, InstallingAMainClockAfterFirstUseStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child first makes the main loop, so installing a clock afterwards must end the process
  // with this message.
  EXPECT_DEATH(
      {
        EventLoop::main();
        EventLoop::installMainClock(std::make_shared<VirtualClock>());
      },
      "installMainClock called after the main run loop was created");
}

}  // namespace
}  // namespace QuorvelAds
