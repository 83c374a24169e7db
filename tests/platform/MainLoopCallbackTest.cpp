// onMainLoop and onMainThread: callbacks bound to a weak owner or holding
// what they need, called on the main thread or another, delivered on the
// main run loop (or at once), and released on the main thread.
#include "QuorvelAds/platform/MainLoopCallback.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/MainThread.h"
#include "platform/support/Watched.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds {
namespace {

using testing::TestEnvironment;
using testing::Watched;

// What a callback received, and on which thread.
struct Delivery {
  std::string value;
  bool onMainThread;
  bool operator==(const Delivery&) const = default;
};

// Writes what it receives into a log that outlives it.
struct Owner {
  std::vector<Delivery>* log;
  void receive(std::string value) { log->push_back({std::move(value), isMainThread()}); }
};

enum class Helper { onMainLoop, onMainThread };
enum class Caller { mainThread, otherThread };

// One callable of the helper, bound to `owner` weakly (or, as a completion,
// holding it), with `watched` among its captures; called with one text.
std::function<void(std::string)> makeCallable(Helper helper, bool weakOwner, const std::shared_ptr<Owner>& owner,
                                              const std::shared_ptr<Watched>& watched) {
  if (weakOwner) {
    auto callback = [watched](Owner& receiver, std::string value) { receiver.receive(std::move(value)); };
    if (helper == Helper::onMainLoop) return onMainLoop(std::weak_ptr(owner), callback);
    return onMainThread(std::weak_ptr(owner), callback);
  }
  auto completion = [watched, owner](std::string value) { owner->receive(std::move(value)); };
  if (helper == Helper::onMainLoop) return onMainLoop(completion);
  return onMainThread(completion);
}

struct DeliveryCase {
  const char* name;
  Helper helper;
  bool weakOwner;
  Caller caller;
  // The host lets go of the owner after the call, before the main loop runs.
  bool ownerGoesFirst;
  // Delivered inside the call; delivered at all.
  bool atOnce;
  bool delivered;
};

const DeliveryCase kDeliveryCases[] = {
    {"posted from the main thread", Helper::onMainLoop, true, Caller::mainThread, false, false, true},
    {"posted from another thread", Helper::onMainLoop, true, Caller::otherThread, false, false, true},
    {"posted, owner gone before the loop runs", Helper::onMainLoop, true, Caller::otherThread, true, false, false},
    {"on the main thread at once", Helper::onMainThread, true, Caller::mainThread, false, true, true},
    {"to the main thread from another thread", Helper::onMainThread, true, Caller::otherThread, false, false, true},
    {"to the main thread, owner gone before the loop runs", Helper::onMainThread, true, Caller::otherThread, true,
     false, false},
    {"a completion posted from another thread", Helper::onMainLoop, false, Caller::otherThread, false, false, true},
    // The completion holds its owner: the host letting go changes nothing.
    {"a completion keeps its owner", Helper::onMainLoop, false, Caller::otherThread, true, false, true},
    {"a completion on the main thread at once", Helper::onMainThread, false, Caller::mainThread, false, true, true},
};

TEST(MainLoopCallbackTest, DeliversOnTheMainThreadWhileTheOwnerLivesAndReleasesThere) {
  TestEnvironment env;
  for (const DeliveryCase& entry : kDeliveryCases) {
    SCOPED_TRACE(entry.name);
    std::vector<Delivery> log;
    auto owner = std::make_shared<Owner>(Owner{&log});
    const std::weak_ptr<Owner> watchedOwner = owner;
    const auto destroyedOnMainThread = std::make_shared<std::optional<bool>>();
    {
      std::function<void(std::string)> callable =
          makeCallable(entry.helper, entry.weakOwner, owner, std::make_shared<Watched>(destroyedOnMainThread));
      // Called, and let go of, on the caller's thread.
      if (entry.caller == Caller::mainThread) {
        callable("a");
      } else {
        std::thread([called = std::move(callable)]() mutable {
          called("a");
          called = nullptr;
        }).join();
      }
    }
    EXPECT_EQ(log.size(), entry.atOnce ? 1u : 0u);
    if (entry.ownerGoesFirst) owner.reset();
    EXPECT_NE(*destroyedOnMainThread, std::optional(false));

    env.runUntilIdle();
    EXPECT_EQ(log, entry.delivered ? std::vector<Delivery>({{"a", true}}) : std::vector<Delivery>());
    owner.reset();
    EXPECT_TRUE(watchedOwner.expired());
    // The callback and all it captured went on the main thread.
    EXPECT_EQ(*destroyedOnMainThread, std::optional(true));
  }
}

// An observer's reports, as a property sends them from its thread: each
// reaches the owner, in order; a completion runs once however often it is
// called.
TEST(MainLoopCallbackTest, AnOwnersCallbackRunsForEachCallAndACompletionOnce) {
  TestEnvironment env;
  std::vector<Delivery> log;
  const auto owner = std::make_shared<Owner>(Owner{&log});
  const auto observer =
      onMainLoop(std::weak_ptr(owner), [](Owner& receiver, std::string value) { receiver.receive(std::move(value)); });
  auto completion = onMainLoop([owner](std::string value) { owner->receive(std::move(value)); });
  std::thread([&] {
    observer("1");
    observer("2");
    completion("done");
    completion("again");
  }).join();
  observer("3");
  env.runUntilIdle();
  EXPECT_EQ(log, (std::vector<Delivery>{{"1", true}, {"2", true}, {"done", true}, {"3", true}}));
}

// A copy let go of on another thread after its task has run, and a
// completion dropped there unrun: what they hold still goes on the main
// thread.
TEST(MainLoopCallbackTest, ALastReferenceLetGoOnAnotherThreadIsReleasedOnTheMainThread) {
  TestEnvironment env;
  std::vector<Delivery> log;
  const auto owner = std::make_shared<Owner>(Owner{&log});
  const auto afterItsTask = std::make_shared<std::optional<bool>>();
  const auto neverCalled = std::make_shared<std::optional<bool>>();
  std::function<void(std::string)> observer = onMainLoop(
      std::weak_ptr(owner), [watched = std::make_shared<Watched>(afterItsTask)](Owner& receiver, std::string value) {
        receiver.receive(std::move(value));
      });
  std::function<void()> completion = onMainLoop([watched = std::make_shared<Watched>(neverCalled)] {});

  std::promise<void> called;
  std::promise<void> letGo;
  std::thread copyHolder([copy = observer, &called, letGo = letGo.get_future()]() mutable {
    copy("a");
    called.set_value();
    letGo.wait();
    copy = nullptr;
  });
  called.get_future().wait();
  observer = nullptr;
  env.runUntilIdle();  // the task runs and lets go of its reference
  EXPECT_EQ(log, (std::vector<Delivery>{{"a", true}}));
  letGo.set_value();
  copyHolder.join();
  EXPECT_FALSE(afterItsTask->has_value());
  env.runUntilIdle();
  EXPECT_EQ(*afterItsTask, std::optional(true));

  std::thread([dropped = std::move(completion)]() mutable { dropped = nullptr; }).join();
  EXPECT_FALSE(neverCalled->has_value());
  env.runUntilIdle();
  EXPECT_EQ(*neverCalled, std::optional(true));
}

}  // namespace
}  // namespace QuorvelAds
