/*
 * Records each load, script and stop in calls_, and keeps started navigations in inFlight_ in the
 * order they began. startNavigation adds a navigation and, unless navigations are held, posts its
 * completion to the main loop; a navigation allowed by submitNavigationAction's decision starts
 * the same way. complete is the single place a navigation leaves inFlight_ and reaches the
 * navigation delegate, so the posted completion, the three test outcomes and stopLoading cannot
 * report one navigation twice. weakSelf relies on shared_from_this, so instances are only made
 * through create.
 */
#include "QuorvelAds/platform/web/HeadlessWebView.h"

#include <algorithm>
#include <new>
#include <utility>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/ui/TapGestureRecognizer.h"

namespace QuorvelAds {

std::shared_ptr<WebView> WebView::create(Rect frame, WebViewConfiguration configuration) {
  return HeadlessWebView::create(frame, std::move(configuration));
}

std::shared_ptr<HeadlessWebView> HeadlessWebView::create(Rect frame, WebViewConfiguration configuration) {
  // The view is owned by a shared_ptr before anything is wired, because the recognizer is handed
  // that pointer and later posted work reaches the view only through weakSelf.
  auto webView = std::make_shared<HeadlessWebView>(PassKey(), frame, std::move(configuration));
  webView->addSubview(webView->scrollView_);
  webView->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(webView, &HeadlessWebView::pageTapped));
  return webView;
}

HeadlessWebView::HeadlessWebView(PassKey, Rect frame, WebViewConfiguration configuration)
    : WebView(frame), configuration_(std::move(configuration)), scrollView_(std::make_shared<ScrollView>()) {}

void HeadlessWebView::setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> delegate) {
  navigationDelegate_ = std::move(delegate);
}

void HeadlessWebView::setUIDelegate(std::weak_ptr<WebViewUIDelegate> delegate) { uiDelegate_ = std::move(delegate); }

void HeadlessWebView::layoutSubviews() { scrollView_->setFrame(bounds()); }

Navigation HeadlessWebView::loadHTMLString(std::string html, std::optional<URL> baseURL) {
  calls_.push_back(Call{Call::Kind::loadHTMLString, std::move(html), std::move(baseURL)});
  return startNavigation();
}

void HeadlessWebView::evaluateJavaScript(std::string script) {
  calls_.push_back(Call{Call::Kind::evaluateJavaScript, std::move(script), std::nullopt});
}

void HeadlessWebView::stopLoading() noexcept {
  // Stopped whatever the record costs: a record that cannot be made is left
  // out, so that stopping (which views do as they go) never throws.
  inFlight_.clear();
  try {
    calls_.push_back(Call{Call::Kind::stopLoading, {}, std::nullopt});
  } catch (const std::bad_alloc&) {
  }
}

std::vector<std::string> HeadlessWebView::evaluatedScripts() const {
  std::vector<std::string> scripts;
  for (const Call& call : calls_) {
    // Copies the text of each evaluateJavaScript record in call order; loads and stops are
    // skipped.
    if (call.kind == Call::Kind::evaluateJavaScript) scripts.push_back(call.text);
  }
  return scripts;
}

Navigation HeadlessWebView::startNavigation() {
  // IDs start at 1 and only grow, so the first navigation is 1 and the next is 2, and a default
  // Navigation with id 0 never matches one in flight.
  const Navigation navigation{nextNavigationID_++};
  inFlight_.push_back(navigation);
  if (!holdsNavigations_) {
    // Only a weak pointer is captured: a web view destroyed before this turn is skipped. If
    // stopLoading or a test outcome has already removed the navigation, complete finds nothing and
    // reports nothing.
    EventLoop::main().post([weakSelf = weakSelf(), navigation] {
      // A hold set meanwhile keeps this one waiting too.
      const auto self = weakSelf.lock();
      if (self && !self->holdsNavigations_) self->complete(navigation, Outcome::finish, PlatformError{});
    });
  }
  return navigation;
}

bool HeadlessWebView::finishNavigation() {
  // Acts on the oldest: with navigations 1 and 2 held, this reports 1 and leaves 2 waiting.
  return !inFlight_.empty() && complete(inFlight_.front(), Outcome::finish, PlatformError{});
}

bool HeadlessWebView::failNavigationBeforeCommit(const PlatformError& error) {
  return !inFlight_.empty() && complete(inFlight_.front(), Outcome::failBeforeCommit, error);
}

bool HeadlessWebView::failNavigationAfterCommit(const PlatformError& error) {
  return !inFlight_.empty() && complete(inFlight_.front(), Outcome::failAfterCommit, error);
}

bool HeadlessWebView::complete(Navigation navigation, Outcome outcome, const PlatformError& error) {
  const auto found = std::find(inFlight_.begin(), inFlight_.end(), navigation);
  if (found == inFlight_.end()) return false;
  // Erased before the delegate runs, so a delegate that loads or stops from its callback sees
  // inFlight_ without this navigation.
  inFlight_.erase(found);
  const std::shared_ptr<WebViewNavigationDelegate> delegate = navigationDelegate_.lock();
  // With no delegate the navigation still counts as ended, so the caller gets true.
  if (!delegate) return true;
  switch (outcome) {
    case Outcome::finish: delegate->didFinishNavigation(*this, navigation); break;
    case Outcome::failBeforeCommit: delegate->didFailProvisionalNavigation(*this, navigation, error); break;
    case Outcome::failAfterCommit: delegate->didFailNavigation(*this, navigation, error); break;
  }
  return true;
}

std::optional<NavigationActionPolicy> HeadlessWebView::submitNavigationAction(const NavigationAction& action) {
  const bool intoMainFrame = action.targetFrame && action.targetFrame->isMainFrame;
  // Shared with decide so that a delegate may keep decide and call it later. This call then
  // returns no decision, and the later call still records the policy and may start a navigation.
  auto decision = std::make_shared<std::optional<NavigationActionPolicy>>();
  auto decide = [weakSelf = weakSelf(), decision, intoMainFrame](NavigationActionPolicy policy) {
    if (*decision) return;  // a decision is made once
    *decision = policy;
    const auto self = weakSelf.lock();
    // An allowed action into a sub-frame, or with no target frame, starts no navigation.
    if (self && policy == NavigationActionPolicy::allow && intoMainFrame) self->startNavigation();
  };
  if (const std::shared_ptr<WebViewNavigationDelegate> delegate = navigationDelegate_.lock()) {
    delegate->decidePolicyForNavigationAction(*this, action, decide);
  } else {
    // With no delegate the decision is made at once, so this call returns allow.
    decide(NavigationActionPolicy::allow);
  }
  return *decision;
}

std::shared_ptr<WebView> HeadlessWebView::requestNewWindow(const NavigationAction& action) {
  const std::shared_ptr<WebViewUIDelegate> delegate = uiDelegate_.lock();
  if (!delegate) return nullptr;
  return delegate->createWebView(*this, configuration_, action);
}

bool HeadlessWebView::postScriptMessage(std::string name, DynamicValue body) {
  return configuration_.userContentController->deliver(ScriptMessage{std::move(name), std::move(body)});
}

std::weak_ptr<HeadlessWebView> HeadlessWebView::weakSelf() {
  // shared_from_this only works on an object owned by a shared_ptr, which create ensures.
  return std::static_pointer_cast<HeadlessWebView>(shared_from_this());
}

void HeadlessWebView::pageTapped(TapGestureRecognizer&) { ++pageTapCount_; }

}  // namespace QuorvelAds
