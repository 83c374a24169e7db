#include "QuorvelAds/platform/ui/Window.h"

#include <algorithm>
#include <new>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/Timer.h"
#include "QuorvelAds/platform/device/DevicePlatform.h"
#include "QuorvelAds/platform/ui/Application.h"
#include "QuorvelAds/platform/ui/ViewController.h"
#include "QuorvelAds/platform/ui/WindowList.h"

namespace QuorvelAds {

std::vector<std::shared_ptr<Window>> aliveWindows(std::vector<std::weak_ptr<Window>>& list) {
  std::erase_if(list, [](const std::weak_ptr<Window>& window) { return window.expired(); });
  std::vector<std::shared_ptr<Window>> alive;
  for (const auto& window : list) {
    if (auto strong = window.lock()) alive.push_back(std::move(strong));
  }
  return alive;
}

std::vector<std::shared_ptr<Window>> WindowScene::windows() const { return aliveWindows(windows_); }

Window::Window(PassKey, Application& application)
    : View(Rect(Point{}, DevicePlatform::current()->mainScreenSize())), application_(application) {}

Window::~Window() {
  // The root controller's view goes with the window (View's destructor
  // detaches it), and so does the controller unless someone else holds it.
  rootViewController_.reset();
}

std::shared_ptr<Window> Window::create(Application& application) {
  auto window = std::make_shared<Window>(PassKey(), application);
  window->layoutTimer_ = std::make_unique<Timer>(
      Timer::scheduled(EventLoop::main(), Duration::max(), true, [weak = std::weak_ptr<Window>(window)] {
        const std::shared_ptr<Window> self = weak.lock();
        if (!self) return;
        self->layoutPassScheduled_ = false;
        self->layoutIfNeeded();
      }));
  application.addWindow(window);
  window->setWindowScene(std::make_shared<WindowScene>());
  return window;
}

void Window::makeKeyWindow() {
  // The application's list walked where it lies: this takes no memory.
  for (const std::weak_ptr<Window>& listed : application_.windows_) {
    if (const std::shared_ptr<Window> other = listed.lock()) other->isKey_ = false;
  }
  isKey_ = true;
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  if (controller == rootViewController_) return;
  // What takes memory comes first, so that a call that runs out leaves the
  // window as it was: the new root's view, loaded, goes into the window,
  // below whatever is presented on top.
  if (controller) {
    const std::shared_ptr<View>& view = controller->view();
    view->setFrame(bounds());
    addSubview(view);
    sendSubviewToBack(*view);
  }
  const std::shared_ptr<ViewController> previous = std::move(rootViewController_);
  rootViewController_ = std::move(controller);
  if (previous) {
    if (previous->isViewLoaded()) {
      previous->viewWillDisappear(false);
      previous->view()->removeFromSuperview();
      previous->viewDidDisappear(false);
    }
  }
  if (rootViewController_) {
    rootViewController_->viewWillAppear(false);
    layoutIfNeeded();
    rootViewController_->viewDidAppear(false);
  }
}

void Window::setWindowScene(std::shared_ptr<WindowScene> scene) {
  if (scene) scene->windows_.reserve(scene->windows_.size() + 1);  // first, as in setRootViewController
  if (scene_) {
    std::erase_if(scene_->windows_, [this](const std::weak_ptr<Window>& window) {
      const auto strong = window.lock();
      return !strong || strong.get() == this;
    });
  }
  scene_ = std::move(scene);
  if (scene_) scene_->windows_.push_back(std::static_pointer_cast<Window>(shared_from_this()));
}

namespace {

// Marks `view` and every view inside it as needing layout, taking no memory.
void setNeedsLayoutThroughout(View& view) {
  view.setNeedsLayout();
  for (const auto& subview : view.subviews()) setNeedsLayoutThroughout(*subview);
}

}  // namespace

void Window::setSafeAreaInsets(EdgeInsets insets) {
  safeAreaInsets_ = insets;
  // Every view's insets follow from the window's.
  setNeedsLayoutThroughout(*this);
}

void Window::scheduleLayoutPass() {
  // Still being made: nothing to lay out yet.
  if (layoutPassScheduled_ || !layoutTimer_) return;
  // Asking never throws, so that whatever moves a view (a dismissal, a
  // destructor) is never stopped half-way by it. Only a pass asked for
  // during the pass itself needs memory (its timer is out of the loop's
  // schedule then); one that cannot be had is asked for again by the next
  // change.
  try {
    layoutTimer_->setFireDate(EventLoop::main().now());
  } catch (const std::bad_alloc&) {
    return;
  }
  layoutPassScheduled_ = true;
}

}  // namespace QuorvelAds
