// The headless view controllers: the lazy view, present and dismiss
// completing on a later turn of the main loop, refused presentations,
// layout from the safe area, alerts, and whose code a transition runs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/log/SDKLog.h"
#include "QuorvelAds/platform/ui/AlertController.h"
#include "QuorvelAds/platform/ui/Button.h"
#include "QuorvelAds/platform/ui/SDKViewController.h"
#include "QuorvelAds/platform/ui/PresentationAnimation.h"
#include "QuorvelAds/platform/ui/ViewController.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds {
namespace {

using testing::TestEnvironment;

// Notes its hooks, and places a 30-point button 10 points from the top and
// right edges of its safe area, as the full-screen controllers place theirs.
class RecordingController : public ViewController {
 public:
  void loadView() override {
    ViewController::loadView();
    events.push_back("loadView");
    view()->addSubview(button);
  }
  void viewDidLoad() override { events.push_back("viewDidLoad"); }
  void viewWillAppear(bool) override { events.push_back("willAppear"); }
  void viewDidAppear(bool) override { events.push_back("didAppear"); }
  void viewWillDisappear(bool) override { events.push_back("willDisappear"); }
  void viewDidDisappear(bool) override { events.push_back("didDisappear"); }
  void viewDidLayoutSubviews() override {
    const EdgeInsets insets = view()->safeAreaInsets();
    button->setFrame(Rect(view()->frame().size.width - insets.right - 30 - 10, insets.top + 10, 30, 30));
  }

  std::vector<std::string> events;
  std::shared_ptr<Button> button = std::make_shared<Button>();
};

class ViewControllerTest : public ::testing::Test {
 protected:
  // Appends `name` to `completions` when called.
  std::function<void()> note(const std::string& name) {
    return [this, name] { completions.push_back(name); };
  }

  TestEnvironment env;
  std::shared_ptr<ViewController> root = env.rootViewController();
  std::vector<std::string> completions;
};

TEST_F(ViewControllerTest, PresentAndDismissCompleteOnALaterTurn) {
  env.window()->setSafeAreaInsets(EdgeInsets{47, 0, 34, 0});
  auto controller = std::make_shared<RecordingController>();
  controller->setModalPresentationStyle(ViewController::ModalPresentationStyle::fullScreen);
  EXPECT_FALSE(controller->isViewLoaded());

  ASSERT_TRUE(root->present(controller, false, note("presented")));
  // Linked and on screen at once; loaded, laid out from the safe area.
  EXPECT_EQ(root->presentedViewController(), controller);
  EXPECT_EQ(controller->presentingViewController(), root);
  EXPECT_TRUE(controller->isBeingPresented());
  EXPECT_FALSE(wasPresentedAnimated(*controller));
  EXPECT_EQ(controller->view()->window(), env.window().get());
  EXPECT_EQ(env.window()->subviews().back(), controller->view());
  EXPECT_EQ(controller->view()->frame(), env.window()->bounds());
  EXPECT_EQ(controller->button->frame(), Rect(390 - 30 - 10, 47 + 10, 30, 30));
  EXPECT_EQ(controller->events, (std::vector<std::string>{"loadView", "viewDidLoad", "willAppear"}));
  EXPECT_TRUE(completions.empty());

  // The completion comes on a later turn.
  EventLoop::main().runUntilIdle();
  EXPECT_EQ(completions, std::vector<std::string>{"presented"});
  EXPECT_FALSE(controller->isBeingPresented());
  EXPECT_EQ(controller->events.back(), "didAppear");

  controller->dismiss(true, note("dismissed"));
  EXPECT_TRUE(controller->isBeingDismissed());
  EXPECT_EQ(controller->events.back(), "willDisappear");
  EXPECT_EQ(controller->presentingViewController(), root);  // still linked until it completes
  EventLoop::main().runUntilIdle();
  EXPECT_EQ(completions, (std::vector<std::string>{"presented", "dismissed"}));
  EXPECT_TRUE(wasDismissedAnimated(*controller));
  EXPECT_EQ(controller->events.back(), "didDisappear");
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(controller->presentingViewController(), nullptr);
  EXPECT_EQ(controller->view()->superview(), nullptr);

  // With nothing to dismiss, only the completion comes, on a later turn.
  controller->dismiss(false, note("nothing"));
  EXPECT_EQ(completions.size(), 2u);
  EventLoop::main().runUntilIdle();
  EXPECT_EQ(completions.back(), "nothing");
}

TEST_F(ViewControllerTest, PresentationsThePlatformRefusesDoNothing) {
  auto shown = std::make_shared<ViewController>();
  ASSERT_TRUE(root->present(shown, false));
  const auto outsideWindow = std::make_shared<ViewController>();
  outsideWindow->view();
  const auto otherRoot = std::make_shared<ViewController>();
  const auto otherWindow = Window::create(env.application());
  otherWindow->setRootViewController(otherRoot);

  struct Case {
    std::string name;
    std::shared_ptr<ViewController> presenter;
    std::shared_ptr<ViewController> controller;
  };
  const std::vector<Case> cases = {
      {"presenter already presenting", root, std::make_shared<ViewController>()},
      {"controller already presented", otherRoot, shown},
      {"presenter's view in no window", outsideWindow, std::make_shared<ViewController>()},
      {"presenter's view not loaded", std::make_shared<ViewController>(), std::make_shared<ViewController>()},
      {"controller is a window's root", shown, otherRoot},
      {"controller presents itself", shown, shown},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.presenter->present(c.controller, false, note(c.name))) << c.name;
    EXPECT_NE(c.controller->presentingViewController(), c.presenter) << c.name;
  }
  EXPECT_EQ(root->presentedViewController(), shown);
  EventLoop::main().runUntilIdle();
  EXPECT_TRUE(completions.empty());

  // Once the first presentation is gone, the presenter may present again.
  root->dismiss(false);
  EventLoop::main().runUntilIdle();
  EXPECT_TRUE(root->present(std::make_shared<ViewController>(), false));
}

TEST_F(ViewControllerTest, DismissingAPresenterTakesEverythingAboveIt) {
  auto sheet = std::make_shared<RecordingController>();
  auto alert = std::make_shared<RecordingController>();
  ASSERT_TRUE(root->present(sheet, false));
  ASSERT_TRUE(sheet->present(alert, true));
  EventLoop::main().runUntilIdle();

  root->dismiss(false, note("first"));
  root->dismiss(false, note("second"));  // while the first is under way
  EXPECT_EQ(sheet->events.back(), "willDisappear");
  EXPECT_EQ(alert->events.back(), "willDisappear");
  EventLoop::main().runUntilIdle();
  EXPECT_EQ(completions, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(sheet->events.back(), "didDisappear");
  EXPECT_EQ(alert->events.back(), "didDisappear");
  EXPECT_EQ(sheet->presentedViewController(), nullptr);
  EXPECT_EQ(alert->presentingViewController(), nullptr);
  EXPECT_EQ(env.window()->subviews().size(), 1u);  // the root's view alone
}

// The presenter holds what it presents; when it goes, so does the
// presented controller, and its view leaves the window.
TEST_F(ViewControllerTest, PresentedControllerGoesWithItsPresenter) {
  auto presenter = std::make_shared<ViewController>();
  env.window()->setRootViewController(presenter);
  auto sheet = std::make_shared<ViewController>();
  ASSERT_TRUE(presenter->present(sheet, false));
  EventLoop::main().runUntilIdle();
  const std::weak_ptr<ViewController> watched = sheet;
  const std::shared_ptr<View> sheetView = sheet->view();
  sheet.reset();
  EXPECT_EQ(sheetView->window(), env.window().get());

  env.window()->setRootViewController(root);
  presenter.reset();
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(sheetView->superview(), nullptr);
  EXPECT_EQ(env.window()->subviews(), std::vector<std::shared_ptr<View>>{root->view()});
}

TEST_F(ViewControllerTest, PressingAnAlertActionDismissesTheAlertThenRunsTheHandler) {
  auto alert = std::make_shared<AlertController>("Leave?", "You will lose the reward", AlertController::Style::alert);
  alert->addAction({"Close", AlertController::Action::Style::normal, note("close")});
  alert->addAction({"Continue", AlertController::Action::Style::normal, note("continue")});
  EXPECT_FALSE(alert->pressAction("Close"));  // not presented

  ASSERT_TRUE(root->present(alert, true));
  EXPECT_FALSE(alert->pressAction("Close"));  // still coming up
  EventLoop::main().runUntilIdle();
  EXPECT_FALSE(alert->pressAction("Other"));
  ASSERT_TRUE(alert->pressAction("Continue"));
  EXPECT_FALSE(alert->pressAction("Close"));  // already going
  EXPECT_TRUE(completions.empty());
  EventLoop::main().runUntilIdle();
  EXPECT_EQ(completions, std::vector<std::string>{"continue"});
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_TRUE(wasDismissedAnimated(*alert));
}

// Whose code a transition runs: a host's controller's calls and the
// completions passed for it are the host's, and what they throw leaves the
// loop to the host (memory included) once the step has run whole; an SDK's
// controller's are the SDK's, and memory that runs out in one drops that
// call alone, with a line in the SDK's log.
TEST_F(ViewControllerTest, AHostsControllerThrowsToTheHostAnSDKsDropsWhatRanOutOfMemory) {
  class ThrowingController final : public ViewController {
   public:
    void viewDidAppear(bool) override { throw std::bad_alloc(); }
    void viewDidDisappear(bool) override { throw std::bad_alloc(); }
  };
  for (const bool sdk : {false, true}) {
    SCOPED_TRACE(sdk ? "the SDK's controller" : "the host's controller");
    ScopedLogCapture capture(sdkLog());
    auto shown = std::make_shared<ThrowingController>();
    if (sdk) markAsSDKController(*shown);
    ASSERT_TRUE(root->present(shown, true, note("presented")));
    if (sdk) {
      EXPECT_NO_THROW(EventLoop::main().runUntilIdle());
    } else {
      EXPECT_THROW(EventLoop::main().runUntilIdle(), std::bad_alloc);
    }
    // The completion that follows the throwing viewDidAppear ran first.
    EXPECT_EQ(completions, std::vector<std::string>{"presented"});
    EXPECT_FALSE(shown->isBeingPresented());

    root->dismiss(true, note("dismissed"));
    if (sdk) {
      EXPECT_NO_THROW(EventLoop::main().runUntilIdle());
    } else {
      EXPECT_THROW(EventLoop::main().runUntilIdle(), std::bad_alloc);
    }
    EXPECT_EQ(completions, (std::vector<std::string>{"presented", "dismissed"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(shown->view()->superview(), nullptr);
    EXPECT_FALSE(shown->isBeingDismissed());
    const std::vector<std::string> dropped(2, "A view controller's call of the SDK was dropped: out of memory");
    EXPECT_EQ(capture.messages(), sdk ? dropped : std::vector<std::string>{});
    completions.clear();
  }
}

}  // namespace
}  // namespace QuorvelAds
