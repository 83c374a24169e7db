// The SDK's threads when memory runs out on every thread at once: each is
// started while every allocation off the main thread fails, operator new's
// and (but under a sanitizer) the C library's too (failing_malloc.cpp), so
// that what the C library allocates as a thread starts fails as it would.
// The process lives on; what the thread was given is dropped and named, or
// fails as memory that ran out; once memory is back the thread works. The
// thread-locals of a module loaded by dlopen, which the C library would
// allocate on first touch, are placed before memory is short.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/ModuleThreadStorage.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/SerialQueue.h"
#include "QuorvelAds/platform/http/CurlTransport.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/log/SDKLog.h"
#include "platform/support/HTTPTestSupport.h"
#include "platform/support/LoopbackServer.h"
#include "protobuf/failing_allocator.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::CannedResponse;
using testing::kRealWaitLimit;
using testing::LoopbackServer;
using testing::OtherThreadsWithoutMemory;
using testing::requestFor;

// The steps one thread has taken, for another to wait on within the
// real-wait bound: taking one locks a mutex and wakes a condition variable,
// which take no memory, so a thread that memory is short for (which cannot
// set a promise) can say that it got there.
class Steps {
 public:
  void take() {
    {
      const std::lock_guard lock(mutex_);
      ++taken_;
    }
    changed_.notify_all();
  }
  // Whether `count` steps were taken before the bound ran out.
  bool waitFor(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kRealWaitLimit, [&] { return taken_ >= count; });
  }
  int taken() {
    const std::lock_guard lock(mutex_);
    return taken_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int taken_ = 0;
};

// A queue's whole life: started without memory, its task that allocates is
// dropped and named; with memory back, the next task runs; its thread ends
// without memory again.
TEST(ThreadStartWithoutMemoryTest, ASerialQueueStartedWithoutMemoryDropsItsTaskAndRunsTheNextOnceMemoryIsBack) {
  ScopedLogCapture capture(sdkLog());
  const long failedBefore = testing::otherThreadsFailedAllocations();
  std::vector<std::string> made;
  Steps turns;
  std::optional<SerialQueue> queue;
  {
    const OtherThreadsWithoutMemory shortage;
    queue.emplace("test.nomemory");
    queue->post([&] {
      turns.take();
      made.emplace_back(100, 'x');
    });
    queue->post([&] { turns.take(); });
    ASSERT_TRUE(turns.waitFor(2));
  }
  EXPECT_GT(testing::otherThreadsFailedAllocations(), failedBefore) << "memory did not run out on the queue's thread";
  EXPECT_TRUE(made.empty());

  std::promise<void> ran;
  queue->post([&] {
    made.emplace_back(100, 'x');
    ran.set_value();
  });
  ASSERT_EQ(ran.get_future().wait_for(kRealWaitLimit), std::future_status::ready);
  EXPECT_EQ(made.size(), 1u);
  {
    const OtherThreadsWithoutMemory shortage;
    queue.reset();
  }
  writeKeptDropLines();
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"A task of the SDK was dropped: out of memory"});
}

// The loop EventLoop::current() makes for a thread of another's: refused
// while memory is short, made once memory is back, the same at each call,
// and released with its thread.
TEST(ThreadStartWithoutMemoryTest, AThreadsOwnLoopIsRefusedWithoutMemoryAndReleasedWithItsThread) {
  // Process-wide, made once.
  EventLoop::main();
  SystemClock::shared();
  const long liveBefore = testing::liveBlocks();
  bool refused = false;
  {
    const OtherThreadsWithoutMemory shortage;
    std::thread([&] {
      try {
        EventLoop::current();
      } catch (const std::bad_alloc&) {
        refused = true;
      }
    }).join();
  }
  EXPECT_TRUE(refused);

  bool same = false;
  bool ranThere = false;
  std::thread([&] {
    EventLoop& loop = EventLoop::current();
    same = &loop == &EventLoop::current() && &loop != &EventLoop::main();
    loop.post([&] { ranThere = true; });
    loop.runUntilIdle();
  }).join();
  EXPECT_TRUE(same);
  EXPECT_TRUE(ranThere);
  EXPECT_EQ(testing::liveBlocks(), liveBefore) << "the thread's loop outlived its thread";
}

// The network worker, started by a transport's first transfer without
// memory: that transfer fails as one memory ran out for, once; with memory
// back, a loopback GET goes through on the same worker.
TEST(ThreadStartWithoutMemoryTest, ACurlWorkerStartedWithoutMemoryFailsItsTransferAndCarriesTheNextOnceMemoryIsBack) {
  LoopbackServer server;  // its threads idle while memory is short
  server.respond("/answer", CannedResponse{200, "ok"});
  const HTTPTransferLimits limits{10s, 10s};
  const long failedBefore = testing::otherThreadsFailedAllocations();
  struct Heard {
    Steps calls;
    std::atomic<bool> outOfMemory{false};
  };
  const auto heard = std::make_shared<Heard>();
  CurlTransport transport;
  {
    const OtherThreadsWithoutMemory shortage;
    transport.perform(requestFor(server.url("/answer")), limits, [heard](HTTPResult result) {
      heard->outOfMemory = result.error && isOutOfMemory(*result.error);
      heard->calls.take();
    });
    ASSERT_TRUE(heard->calls.waitFor(1));
  }
  EXPECT_GT(testing::otherThreadsFailedAllocations(), failedBefore) << "memory did not run out on the worker";
  EXPECT_TRUE(heard->outOfMemory);

  const std::optional<testing::Ended> next =
      testing::performAndWait(transport, requestFor(server.url("/answer")), limits);
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->result.error);
  EXPECT_EQ(next->result.body, (std::vector<std::uint8_t>{'o', 'k'}));
  EXPECT_EQ(heard->calls.taken(), 1);
}

constexpr const char* kNotPlacedHere =
    "a sanitizer's runtime handles the thread-locals of modules in this build: nothing is placed";

// A module loaded by dlopen whose thread-local the C library allocates on
// each thread's first touch, ending the process when that fails: loaded once
// for the program, and never unloaded.
struct ThreadLocalModule {
  void* handle = nullptr;
  int (*touch)() = nullptr;

  static const ThreadLocalModule& loaded() {
    static const ThreadLocalModule module = [] {
      ThreadLocalModule made;
      made.handle = dlopen(QUORVEL_TEST_THREAD_LOCAL_MODULE, RTLD_NOW | RTLD_LOCAL);
      if (made.handle != nullptr) {
        made.touch = reinterpret_cast<int (*)()>(dlsym(made.handle, "quorvel_test_touch_thread_local"));
      }
      return made;
    }();
    return module;
  }

  // Whether the calling thread has the module's thread-local (without
  // touching it, which would allocate it).
  bool placedHere() const {
    void* data = nullptr;
    return dlinfo(handle, RTLD_DI_TLS_DATA, &data) == 0 && data != nullptr;
  }
};

// A serial queue's thread places the module's thread-local as its loop
// starts, so a task that touches it first while memory is short needs none:
// the process lives.
TEST(ThreadStartWithoutMemoryTest, AQueuesTaskTouchesALoadedModulesThreadLocalWithoutMemory) {
  if (!kPlacesModuleThreadStorage) GTEST_SKIP() << kNotPlacedHere;
  const ThreadLocalModule& module = ThreadLocalModule::loaded();
  ASSERT_NE(module.touch, nullptr) << dlerror();
  SerialQueue queue("test.modulelocal");
  Steps ran;
  std::atomic<bool> placedBeforeTouch{false};
  queue.post([&] {
    placedBeforeTouch = module.placedHere();
    ran.take();
  });
  ASSERT_TRUE(ran.waitFor(1));
  EXPECT_TRUE(placedBeforeTouch);

  std::atomic<int> touches{0};
  {
    const OtherThreadsWithoutMemory shortage;
    queue.post([&] {
      touches = module.touch();
      ran.take();
    });
    ASSERT_TRUE(ran.waitFor(2));
  }
  EXPECT_EQ(touches, 1);
}

// A thread that asks while memory is short is refused and has nothing more;
// once memory is back, the same thread's next ask places the thread-local.
TEST(ThreadStartWithoutMemoryTest, PlacingALoadedModulesThreadLocalIsRefusedWithoutMemoryAndMadeOnceItIsBack) {
  if (!kPlacesModuleThreadStorage) GTEST_SKIP() << kNotPlacedHere;
  const ThreadLocalModule& module = ThreadLocalModule::loaded();
  ASSERT_NE(module.handle, nullptr) << dlerror();
  struct Seen {
    Steps asked;
    Steps memoryBack;
    std::atomic<bool> refused{false};
    std::atomic<bool> placedWhileShort{false};
    std::atomic<bool> placedLater{false};
  } seen;
  std::optional<OtherThreadsWithoutMemory> shortage;
  shortage.emplace();
  std::thread thread([&] {
    seen.refused = !placeModuleThreadStorage();
    seen.placedWhileShort = module.placedHere();
    seen.asked.take();
    if (!seen.memoryBack.waitFor(1)) return;
    seen.placedLater = placeModuleThreadStorage() && module.placedHere();
  });
  const bool asked = seen.asked.waitFor(1);
  shortage.reset();
  seen.memoryBack.take();
  thread.join();
  ASSERT_TRUE(asked);
  EXPECT_TRUE(seen.refused);
  EXPECT_FALSE(seen.placedWhileShort);
  EXPECT_TRUE(seen.placedLater);
}

// The main thread places it as the host runs the main loop, so that the
// process's exit, where a module's finaliser may touch its own, needs none.
TEST(ThreadStartWithoutMemoryTest, TheMainThreadPlacesALoadedModulesThreadLocalAsTheHostRunsItsLoop) {
  if (!kPlacesModuleThreadStorage) GTEST_SKIP() << kNotPlacedHere;
  const ThreadLocalModule& module = ThreadLocalModule::loaded();
  ASSERT_NE(module.handle, nullptr) << dlerror();
  EXPECT_FALSE(module.placedHere());
  EventLoop::main().post([] { EventLoop::main().stop(); });
  EventLoop::main().run();
  EXPECT_TRUE(module.placedHere());
}

}  // namespace
}  // namespace QuorvelAds
