#include "QuorvelAds/presentation/web/HTMLView.h"

#include <algorithm>
#include <array>
#include <utility>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/ui/Application.h"
#include "QuorvelAds/platform/ui/TapGestureRecognizer.h"
#include "QuorvelAds/presentation/web/NonLeakingWKScriptMessageHandler.h"
#include "QuorvelAds/services/ClickHosts.h"

namespace QuorvelAds {
namespace {

WebViewConfiguration makeConfiguration() {
  WebViewConfiguration configuration;
  configuration.allowsInlineMediaPlayback = true;
  configuration.mediaTypesRequiringUserActionForPlayback = AudiovisualMediaTypes::none;
  return configuration;
}

// The schemes a page may leave the view for: the web and the App Store.
bool mayLeaveForScheme(const URL& url) {
  constexpr std::array<std::string_view, 3> kSchemes = {"http", "https", "itms-apps"};
  return std::any_of(kSchemes.begin(), kSchemes.end(),
                     [&url](std::string_view scheme) { return url.hasScheme(scheme); });
}

}  // namespace

std::shared_ptr<HTMLView> HTMLView::create(std::vector<std::string> validClickHosts, const Clock& clock) {
  QUORVEL_ASSERT_MAIN_THREAD();
  auto view = std::make_shared<HTMLView>(PassKey(), std::move(validClickHosts), clock);
  // The content controller holds its handlers strongly: the forwarder holds
  // the view weakly, so the view is released as usual.
  view->webView_->configuration().userContentController->addScriptMessageHandler(
      std::make_shared<NonLeakingWKScriptMessageHandler>(view), std::string(kMRAIDBridgeHandlerName));
  view->webView_->setNavigationDelegate(view);
  view->webView_->setUIDelegate(view);
  view->addSubview(view->webView_);
  view->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(view, &HTMLView::userDidTap));
  return view;
}

HTMLView::HTMLView(PassKey, std::vector<std::string> validClickHosts, const Clock& clock)
    : validClickHosts_(std::move(validClickHosts)),
      clock_(clock),
      webView_(WebView::create(Rect(), makeConfiguration())) {
  webView_->scrollView().setBounces(false);
}

// Stops the page and lets go of the bridge, neither of which takes memory: a
// view released while an exception unwinds (a load that ran out of memory)
// must not throw a second one.
HTMLView::~HTMLView() {
  QUORVEL_ASSERT_MAIN_THREAD();
  webView_->stopLoading();
  webView_->configuration().userContentController->removeScriptMessageHandler(kMRAIDBridgeHandlerName);
}

void HTMLView::layoutSubviews() {
  QUORVEL_ASSERT_MAIN_THREAD();
  webView_->setFrame(bounds());
}

void HTMLView::loadMarkup(std::string markup) {
  QUORVEL_ASSERT_MAIN_THREAD();
  webView_->loadHTMLString(std::move(markup), std::nullopt);
}

void HTMLView::userDidTap(TapGestureRecognizer&) {
  QUORVEL_ASSERT_MAIN_THREAD();
  sdkLog().debug("User tap detected");
  lastTapTime_ = clock_.now();
  if (const auto owner = delegate()) owner->userTapped();
}

void HTMLView::didFinishNavigation(WebView&, const Navigation&) {
  QUORVEL_ASSERT_MAIN_THREAD();
  firstNavigationEnded();
}

void HTMLView::didFailProvisionalNavigation(WebView&, const Navigation&, const PlatformError&) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // A page whose first load failed counts as loaded: the error is not examined.
  firstNavigationEnded();
}

void HTMLView::firstNavigationEnded() {
  if (initialLoadComplete_) return;
  initialLoadComplete_ = true;
  // The page is ready whatever memory does to the features' message.
  dropIfMemoryRunsOut("A page's supported features", [&] { sendSupportedFeatures(); });
  if (const auto owner = delegate()) owner->loadFinished();
}

void HTMLView::decidePolicyForNavigationAction(WebView&, const NavigationAction& action,
                                               std::function<void(NavigationActionPolicy)> decisionHandler) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // The markup and the frames it loads are never held up by the first load.
  if (!action.requestURL || !initialLoadComplete_) {
    decisionHandler(NavigationActionPolicy::allow);
    return;
  }
  const bool force = !action.targetFrame || action.targetFrame->isMainFrame;
  // A navigation that memory does not suffice to take elsewhere (a click)
  // is named, and goes nowhere.
  bool stays = false;
  dropIfMemoryRunsOut("A page's navigation", [&] { stays = !open(*action.requestURL, force); });
  decisionHandler(stays ? NavigationActionPolicy::allow : NavigationActionPolicy::cancel);
}

std::shared_ptr<WebView> HTMLView::createWebView(WebView&, const WebViewConfiguration&,
                                                 const NavigationAction& action) {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (action.requestURL) open(*action.requestURL, true);
  return nullptr;
}

bool HTMLView::open(const URL& url, bool force) {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (isOnClickHost(url, validClickHosts_)) {
    if (!mayLeave(url)) return refuse(url);
    lastTapTime_.reset();
    if (const auto owner = delegate()) owner->clickThrough(url);
    return true;
  }
  if (!force) return false;
  if (!mayLeave(url)) return refuse(url);
  lastTapTime_.reset();
  Application::shared().open(url);
  return true;
}

bool HTMLView::mayLeave(const URL& url) const {
  return lastTapTime_ && clock_.now() - *lastTapTime_ <= kTapValidity && mayLeaveForScheme(url);
}

bool HTMLView::refuse(const URL& url) {
  reportError(Tolvar_SDKError::Reason::navigationWithoutUserInteraction, url.absoluteString());
  return true;
}

void HTMLView::reportError(Tolvar_SDKError::Reason reason, std::string_view text) {
  if (const auto owner = delegate()) owner->logError(makeSDKError(reason, quotedText(text)));
}

}  // namespace QuorvelAds
