// The platform's calls by which a host sets up its screen (a window, its
// root view controller, its scene, its views and tap recognisers) where
// memory runs out: each allocation of a call fails in turn, and every one
// after it. A call that throws std::bad_alloc leaves everything as it was,
// so that the host may make it again; making a window key and setting its
// safe area take no memory.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "QuorvelAds/platform/ui/Application.h"
#include "QuorvelAds/platform/ui/TapGestureRecognizer.h"
#include "QuorvelAds/platform/ui/ViewController.h"
#include "QuorvelAds/platform/ui/Window.h"
#include "protobuf/failing_allocator.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds {
namespace {

using testing::AllocationFailure;

// Upper bound on the failure points tried per call. A call that still fails at the last of these
// runs is reported by the second check after the sweep.
constexpr long kMostRuns = 200;

// A recogniser's target.
struct Tapped {
  // The recognisers below need a target and an action, and this no-op member is that action;
  // nothing here taps a view, so it is never called.
  void tapped(TapGestureRecognizer&) {}
};

// What a call works on, made with memory: the call, and the check that it
// changed nothing.
struct Prepared {
  // Run with the allocation failure armed. It works only on objects that prepare already made.
  std::function<void()> call;
  // Run only when the call threw. It compares the objects with the state prepare captured before
  // the call.
  std::function<void()> expectUnchanged;
};

struct HostCall {
  const char* name;
  // Called anew for each failure point and before failures are armed, so its own allocations never
  // fail and every run starts from the same fresh objects.
  std::function<Prepared()> prepare;
};

// Creates a window on the shared application and installs root. The second case uses it, and so
// does the second test.
std::shared_ptr<Window> windowWithRoot(const std::shared_ptr<ViewController>& root) {
  std::shared_ptr<Window> window = Window::create(Application::shared());
  window->setRootViewController(root);
  return window;
}

TEST(HostCallsAllocationTest, ACallThatRunsOutOfMemoryChangesNothing) {
  const std::vector<HostCall> calls = {
      {"Window::create",
       [] {
         // The count is taken before the call, so a failed create that left its window registered
         // with the application shows as one window more.
         const std::size_t windows = Application::shared().windows().size();
         return Prepared{[] { Window::create(Application::shared()); },
                         [=] { EXPECT_EQ(Application::shared().windows().size(), windows); }};
       }},
      {"Window::setRootViewController, over a root",
       [] {
         // The window already has a root, so a failed replacement must keep root's view installed
         // as the window's only subview, with its back pointer to the window intact.
         const auto root = std::make_shared<ViewController>();
         const auto next = std::make_shared<ViewController>();
         const std::shared_ptr<Window> window = windowWithRoot(root);
         return Prepared{[=] { window->setRootViewController(next); },
                         [=] {
                           EXPECT_EQ(window->rootViewController(), root);
                           EXPECT_EQ(window->subviews(), std::vector<std::shared_ptr<View>>{root->view()});
                           EXPECT_EQ(root->view()->superview(), window.get());
                           // isViewLoaded is tested first, so the check does not ask for next's
                           // view when none was made.
                           EXPECT_TRUE(!next->isViewLoaded() || next->view()->superview() == nullptr);
                         }};
       }},
      {"Window::setWindowScene",
       [] {
         const std::shared_ptr<Window> window = Window::create(Application::shared());
         // The scene Window::create gave the window. A failed move must leave the window listed in
         // it and add nothing to next.
         const std::shared_ptr<WindowScene> scene = window->windowScene();
         const auto next = std::make_shared<WindowScene>();
         return Prepared{[=] { window->setWindowScene(next); },
                         [=] {
                           EXPECT_EQ(window->windowScene(), scene);
                           EXPECT_EQ(scene->windows(), std::vector<std::shared_ptr<Window>>{window});
                           EXPECT_TRUE(next->windows().empty());
                         }};
       }},
      {"View::addSubview, moving the view from another superview",
       [] {
         const auto from = std::make_shared<View>();
         const auto to = std::make_shared<View>();
         const auto moved = std::make_shared<View>();
         const auto stays = std::make_shared<View>();
         from->addSubview(moved);
         // The destination already has a child, so a failed move must leave that list exactly as
         // it was, not just without the moved view.
         to->addSubview(stays);
         return Prepared{[=] { to->addSubview(moved); },
                         [=] {
                           EXPECT_EQ(moved->superview(), from.get());
                           EXPECT_EQ(from->subviews(), std::vector<std::shared_ptr<View>>{moved});
                           EXPECT_EQ(to->subviews(), std::vector<std::shared_ptr<View>>{stays});
                         }};
       }},
      {"View::addGestureRecognizer, moving it from another view",
       [] {
         const auto from = std::make_shared<View>();
         const auto to = std::make_shared<View>();
         const auto target = std::make_shared<Tapped>();
         const auto recognizer = std::make_shared<TapGestureRecognizer>(target, &Tapped::tapped);
         // A second recogniser with the same target occupies the destination view, so a partial
         // insert or a reorder would show in its list.
         const auto stays = std::make_shared<TapGestureRecognizer>(target, &Tapped::tapped);
         from->addGestureRecognizer(recognizer);
         to->addGestureRecognizer(stays);
         return Prepared{[=] { to->addGestureRecognizer(recognizer); },
                         [=] {
                           EXPECT_EQ(recognizer->view(), from.get());
                           EXPECT_EQ(from->gestureRecognizers(), std::vector{recognizer});
                           EXPECT_EQ(to->gestureRecognizers(), std::vector{stays});
                         }};
       }},
  };
  // One environment serves every case and run; runUntilIdle drains work queued by each run so that
  // it cannot leak into the next.
  testing::TestEnvironment env;
  for (const HostCall& hostCall : calls) {
    SCOPED_TRACE(hostCall.name);
    const long threw = testing::sweepAllocationFailures(kMostRuns, [&](long n) {
      SCOPED_TRACE(n);
      const Prepared prepared = hostCall.prepare();
      // With fromThenOn, allocation number n of the call fails, and so does every allocation after
      // it.
      testing::armAllocationFailure(AllocationFailure::fromThenOn, n);
      bool thrown = false;
      try {
        prepared.call();
      } catch (const std::bad_alloc&) {
        thrown = true;
      }
      // disarm reports whether an armed failure was reached. Requiring it to equal thrown catches
      // both a failed allocation swallowed inside the call and a bad_alloc without one.
      const bool failed = testing::disarmAllocationFailure();
      EXPECT_EQ(thrown, failed);
      if (thrown) prepared.expectUnchanged();
      env.runUntilIdle();
      return failed;
    });
    // A count of zero means no run reached a failure, so the call allocated nothing.
    EXPECT_GT(threw, 0) << "the call takes no memory";
    EXPECT_NE(threw, -1) << "the call did not go through within " << kMostRuns << " runs";
  }
}

TEST(HostCallsAllocationTest, MakingAWindowKeyAndSettingItsSafeAreaTakeNoMemory) {
  testing::TestEnvironment env;
  const std::shared_ptr<Window> window = windowWithRoot(std::make_shared<ViewController>());
  const std::shared_ptr<View>& rootView = window->rootViewController()->view();
  rootView->addSubview(std::make_shared<View>());
  // Work queued while setting up runs before arming, so only the two calls below meet the
  // failures.
  env.runUntilIdle();
  testing::armAllocationFailure(AllocationFailure::fromThenOn, 0);
  bool threw = false;
  try {
    window->makeKeyWindow();
    window->setSafeAreaInsets(EdgeInsets{44, 0, 34, 0});
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  EXPECT_FALSE(testing::disarmAllocationFailure());
  EXPECT_FALSE(threw);
  EXPECT_TRUE(window->isKeyWindow());
  // Making this window key takes key status from the environment's own window.
  EXPECT_FALSE(env.window()->isKeyWindow());
  // The child added above must be marked for layout by the safe-area change.
  EXPECT_TRUE(rootView->subviews().front()->needsLayout());
}

}  // namespace
}  // namespace QuorvelAds
