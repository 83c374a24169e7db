#include "QuorvelAds/platform/ui/ViewController.h"

#include <algorithm>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/device/DevicePlatform.h"
#include "QuorvelAds/platform/ui/PresentationAnimation.h"
#include "QuorvelAds/platform/ui/Window.h"

namespace QuorvelAds {

bool wasPresentedAnimated(const ViewController& controller) { return controller.presentedAnimated_; }

bool wasDismissedAnimated(const ViewController& controller) { return controller.dismissedAnimated_; }

ViewController::~ViewController() {
  if (!view_) return;
  view_->viewController_ = nullptr;
  if (viewPlacedByPresentation_) view_->removeFromSuperview();
}

const std::shared_ptr<View>& ViewController::view() {
  if (!view_) {
    loadView();
    if (!view_) ViewController::loadView();
    viewDidLoad();
  }
  return view_;
}

void ViewController::loadView() {
  setView(std::make_shared<View>(Rect(Point{}, DevicePlatform::current()->mainScreenSize())));
}

void ViewController::setView(std::shared_ptr<View> view) {
  if (view_) view_->viewController_ = nullptr;
  view_ = std::move(view);
  if (view_) view_->viewController_ = this;
}

bool ViewController::present(std::shared_ptr<ViewController> controller, bool animated,
                             std::function<void()> completion) {
  if (!controller || controller.get() == this || presented_) return false;
  if (!controller->presenting_.expired()) return false;
  if (controller->isViewLoaded() && controller->view_->superview() != nullptr) return false;
  Window* window = view_ ? view_->window() : nullptr;
  if (window == nullptr) return false;

  presented_ = controller;
  controller->presenting_ = weak_from_this();
  controller->beingPresented_ = true;
  controller->presentedAnimated_ = animated;
  const std::shared_ptr<View>& shown = controller->view();
  shown->setFrame(window->bounds());
  window->addSubview(shown);
  controller->viewPlacedByPresentation_ = true;
  shown->layoutIfNeeded();
  controller->viewWillAppear(animated);
  EventLoop::main().post([controller = std::move(controller), animated, completion = std::move(completion)] {
    controller->beingPresented_ = false;
    controller->viewDidAppear(animated);
    if (completion) completion();
  });
  return true;
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
  std::shared_ptr<ViewController> target = presented_;
  if (!target && !presenting_.expired()) target = shared_from_this();
  if (!target) {
    if (completion) EventLoop::main().post(std::move(completion));
    return;
  }
  if (completion) target->dismissalCompletions_.push_back(std::move(completion));
  if (target->beingDismissed_) return;
  target->beingDismissed_ = true;
  target->dismissedAnimated_ = animated;
  for (const auto& controller : target->presentationStack()) controller->viewWillDisappear(animated);
  EventLoop::main().post([target = std::move(target), animated] { target->finishDismissal(animated); });
}

std::vector<std::shared_ptr<ViewController>> ViewController::presentationStack() {
  std::vector<std::shared_ptr<ViewController>> stack;
  for (std::shared_ptr<ViewController> controller = shared_from_this(); controller;
       controller = controller->presented_) {
    stack.push_back(controller);
  }
  std::reverse(stack.begin(), stack.end());
  return stack;
}

void ViewController::finishDismissal(bool animated) {
  // Held here: cutting the links below releases the presenters' references.
  const std::vector<std::shared_ptr<ViewController>> stack = presentationStack();
  for (const auto& controller : stack) {
    if (controller->viewPlacedByPresentation_) {
      controller->viewPlacedByPresentation_ = false;
      controller->view_->removeFromSuperview();
    }
    controller->viewDidDisappear(animated);
  }
  for (const auto& controller : stack) {
    if (const auto presenter = controller->presenting_.lock()) presenter->presented_.reset();
    controller->presenting_.reset();
    controller->beingPresented_ = false;
  }
  beingDismissed_ = false;
  const std::vector<std::function<void()>> completions = std::move(dismissalCompletions_);
  dismissalCompletions_.clear();
  for (const auto& completion : completions) completion();
}

}  // namespace QuorvelAds
