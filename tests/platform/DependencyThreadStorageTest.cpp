// The SDK loaded by dlopen, as a host loads it: this program's tests and the
// SDK in them are a module that a small program loads
// (support/TestProgramByDlopen.cpp), and a library that the module needs
// comes with it (support/ThreadLocalDependency.cpp), whose thread-local the
// C library allocates on each thread's first touch and ends the process
// without, as it does the SDK's own dependencies' (the JPEG library's, the
// TLS library's behind curl). The SDK's threads place their dependencies'
// thread-locals as their loops start, and nothing of a host's plugin
// (support/ThreadLocalPlugin.cpp), which a host thread may load and unload
// at any moment: neither its unloading ends the process nor its
// thread-locals take an SDK thread's memory.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/ModuleThreadStorage.h"
#include "QuorvelAds/platform/SerialQueue.h"
#include "platform/support/Steps.h"
#include "protobuf/failing_allocator.h"

extern "C" int quorvel_test_touch_dependency_thread_local();

namespace QuorvelAds {
namespace {

using testing::OtherThreadsWithoutMemory;
using testing::Steps;

constexpr const char* kNotPlacedHere =
    "a sanitizer's runtime handles the thread-locals of modules in this build: nothing is placed";

// Whether the calling thread has the thread-locals of the loaded module
// `handle`, without touching them (which would allocate them).
bool placedHere(void* handle) {
  void* data = nullptr;
  return dlinfo(handle, RTLD_DI_TLS_DATA, &data) == 0 && data != nullptr;
}

// The library this module needs, loaded with it: a handle to look at it.
void* dependency() {
  static void* const handle = dlopen(QUORVEL_TEST_THREAD_LOCAL_DEPENDENCY, RTLD_NOW | RTLD_NOLOAD);
  return handle;
}

// The host's plugin, loaded while one lives.
class LoadedPlugin {
 public:
  LoadedPlugin() : handle_(dlopen(QUORVEL_TEST_THREAD_LOCAL_PLUGIN, RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedPlugin() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  void* handle() const { return handle_; }

 private:
  void* handle_;
};

// A host thread that loads and unloads the plugin, one round after another
// (each a step), until the test is done with it.
class PluginComingAndGoing {
 public:
  PluginComingAndGoing()
      : thread_([this] {
          while (!done_) {
            const LoadedPlugin plugin;
            if (plugin.handle() == nullptr) failed_ = true;
            rounds_.take();
          }
        }) {}
  ~PluginComingAndGoing() {
    done_ = true;
    thread_.join();
  }
  PluginComingAndGoing(const PluginComingAndGoing&) = delete;
  PluginComingAndGoing& operator=(const PluginComingAndGoing&) = delete;

  Steps& rounds() { return rounds_; }
  bool failed() const { return failed_; }

 private:
  Steps rounds_;
  std::atomic<bool> done_{false};
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

// The process's resident memory, in KiB.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Serial queues start, one after another, each touching the dependency's
// thread-local as an SDK task touches the JPEG library's, while a host
// thread loads and unloads its plugin: every start runs along with the
// host's rounds, and the process lives.
TEST(DependencyThreadStorageTest, SerialQueuesStartWhileAHostThreadLoadsAndUnloadsAPlugin) {
  ASSERT_NE(dependency(), nullptr) << dlerror();
  constexpr int kStarts = 300;
  PluginComingAndGoing plugin;
  int touches = 0;
  for (int start = 1; start <= kStarts; ++start) {
    ASSERT_TRUE(plugin.rounds().waitFor(start));
    Steps ran;
    std::atomic<int> touched{0};
    SerialQueue queue("test.plugins");
    queue.post([&] {
      touched = quorvel_test_touch_dependency_thread_local();
      ran.take();
    });
    ASSERT_TRUE(ran.waitFor(1));
    touches += touched;
  }
  EXPECT_EQ(touches, kStarts) << "each queue's thread touched the dependency's thread-local once";
  EXPECT_FALSE(plugin.failed()) << "the host could not load its plugin";
}

// The main loop's first run places the dependency's thread-local on the main
// thread (so that the process's exit, where a finaliser may touch it, needs
// none) while a host thread loads and unloads its plugin.
TEST(DependencyThreadStorageTest, TheMainLoopsFirstRunPlacesTheDependencyWhileAHostThreadLoadsAndUnloadsAPlugin) {
  ASSERT_NE(dependency(), nullptr) << dlerror();
  ASSERT_FALSE(placedHere(dependency()));
  {
    PluginComingAndGoing plugin;
    ASSERT_TRUE(plugin.rounds().waitFor(1));
    EventLoop::main().post([] { EventLoop::main().stop(); });
    EventLoop::main().run();
    ASSERT_TRUE(plugin.rounds().waitFor(plugin.rounds().taken() + 1));
  }
  EXPECT_EQ(placedHere(dependency()), kPlacesModuleThreadStorage);
}

// An SDK queue's thread, with a host's plugin of 64 MiB of thread-locals
// loaded: its dependency's thread-local is placed, the plugin's are not, and
// the queue takes well under what the plugin's thread-locals would.
TEST(DependencyThreadStorageTest, ASerialQueueTakesNoMemoryForAHostPluginsThreadLocals) {
  ASSERT_NE(dependency(), nullptr) << dlerror();
  const LoadedPlugin plugin;
  ASSERT_NE(plugin.handle(), nullptr) << dlerror();
  const long before = residentKiB();
  SerialQueue queue("test.memory");
  Steps ran;
  std::atomic<bool> dependencyPlaced{false};
  std::atomic<bool> pluginPlaced{true};
  queue.post([&] {
    dependencyPlaced = placedHere(dependency());
    pluginPlaced = placedHere(plugin.handle());
    quorvel_test_touch_dependency_thread_local();
    ran.take();
  });
  ASSERT_TRUE(ran.waitFor(1));
  const long after = residentKiB();
  ASSERT_GT(before, 0);
  EXPECT_LE(after - before, 2048) << "KiB taken by a queue's thread";
  EXPECT_FALSE(pluginPlaced);
  EXPECT_EQ(dependencyPlaced, kPlacesModuleThreadStorage);
}

// A serial queue's thread places the dependency's thread-local as its loop
// starts, so a task that touches it first while memory is short needs none:
// the process lives.
TEST(DependencyThreadStorageTest, AQueuesTaskTouchesTheDependencysThreadLocalWithoutMemory) {
  if (!kPlacesModuleThreadStorage) GTEST_SKIP() << kNotPlacedHere;
  ASSERT_NE(dependency(), nullptr) << dlerror();
  SerialQueue queue("test.dependency");
  Steps ran;
  std::atomic<bool> placedBeforeTouch{false};
  queue.post([&] {
    placedBeforeTouch = placedHere(dependency());
    ran.take();
  });
  ASSERT_TRUE(ran.waitFor(1));
  EXPECT_TRUE(placedBeforeTouch);

  std::atomic<int> touches{0};
  {
    const OtherThreadsWithoutMemory shortage;
    queue.post([&] {
      touches = quorvel_test_touch_dependency_thread_local();
      ran.take();
    });
    ASSERT_TRUE(ran.waitFor(2));
  }
  EXPECT_EQ(touches, 1);
}

// A thread that asks while memory is short is refused and has nothing more;
// once memory is back, the same thread's next ask places the thread-local.
TEST(DependencyThreadStorageTest, PlacingTheDependencysThreadLocalIsRefusedWithoutMemoryAndMadeOnceItIsBack) {
  if (!kPlacesModuleThreadStorage) GTEST_SKIP() << kNotPlacedHere;
  ASSERT_NE(dependency(), nullptr) << dlerror();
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
    seen.placedWhileShort = placedHere(dependency());
    seen.asked.take();
    if (!seen.memoryBack.waitFor(1)) return;
    seen.placedLater = placeModuleThreadStorage() && placedHere(dependency());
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

// The process's first placement, on a thread without memory, in a program
// that has not placed them yet: finding the SDK's dependencies asks for no
// memory, so the one allocation the thread asks for is the probe for their
// thread-locals, which refuses; with memory back, the same thread places
// the dependency's, from a table found whole while memory was short. Gives
// the exit status: 0 when so.
int theFirstPlacementFindsTheDependenciesWithoutMemory() {
  if (dependency() == nullptr) return 2;
  struct Seen {
    Steps asked;
    Steps memoryBack;
    std::atomic<bool> refused{false};
    std::atomic<long> failed{0};
    std::atomic<bool> placedLater{false};
  } seen;
  std::optional<OtherThreadsWithoutMemory> shortage;
  shortage.emplace();
  const long failedBefore = testing::otherThreadsFailedAllocations();
  std::thread thread([&] {
    seen.refused = !placeModuleThreadStorage();
    seen.failed = testing::otherThreadsFailedAllocations() - failedBefore;
    seen.asked.take();
    if (!seen.memoryBack.waitFor(1)) return;
    seen.placedLater = placeModuleThreadStorage() && placedHere(dependency());
  });
  const bool asked = seen.asked.waitFor(1);
  shortage.reset();
  seen.memoryBack.take();
  thread.join();
  if (!asked) return 3;
  if (!seen.refused) return 4;
  if (seen.failed != 1) return 10 + static_cast<int>(std::min(seen.failed.load(), 50L));
  return seen.placedLater ? 0 : 5;
}

TEST(DependencyThreadStorageDeathTest, TheFirstPlacementFindsTheDependenciesWithoutMemory) {
  if (!kPlacesModuleThreadStorage) GTEST_SKIP() << kNotPlacedHere;
  // A program of its own, in which nothing was placed yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(theFirstPlacementFindsTheDependenciesWithoutMemory()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace QuorvelAds
