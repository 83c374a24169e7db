// HTMLView: the one web surface of the SDK. Every HTML creative is drawn in
// one (banner pages, interstitial pages, VAST end screens). It wraps a web
// view, decides which navigations of the page stay in it and which leave it,
// notices the user's taps, and carries the bridge between the page and the
// SDK both ways: the page's messages (MRAIDBridge.h) and every call into the
// page (MRAIDPageCalls.h). Everything it learns goes to its owner through
// HTMLViewDelegate; it never talks to an ad unit, a reporter or the network.
//
// Building: `create` with the ad's click hosts (exact, case-sensitive host
// names whose URLs count as the ad's own click-through). The web view plays
// media inline without a user action and does not bounce; the page's bridge
// messages reach the view through a weak forwarder registered as
// "qvMRAIDBridge". The owner sets itself as delegate and loads the markup
// (`loadMarkup`) in the same step: navigation reports come on later turns of
// the main run loop, so none is missed.
//
// Speaking to the page: the owner says what happened (`setViewable`, the
// App Store overlay's events); the view sends the matching call of
// MRAIDPageCalls.h. The view itself tells the page its features (below).
//
// Taps: every tap on the view (recognised beside the page's own handling)
// writes "User tap detected", is remembered (at the time of the view's clock,
// by default the main run loop's, on which the view runs), and reaches
// `userTapped`.
//
// Leaving the view: a tap lets the page leave the view once, within
// kTapValidity, and only for http, https or itms-apps URLs; the leave uses the
// tap up. `open(url, force)` decides, and gives true when it handled the URL
// (the navigation is then cancelled):
//   1. A URL whose host is a click host becomes `clickThrough`, if it may
//      leave; otherwise it is refused.
//   2. Otherwise, when not forced (a sub-frame navigation), it is not handled:
//      the sub-frame loads it.
//   3. Otherwise, if it may leave, the application opens it in the system.
//   4. Refused: `logError` with navigationWithoutUserInteraction and the URL.
// Until the first navigation has finished or failed, every navigation stays
// in the view; afterwards a navigation with a URL goes through
// `open(url, force)`, forced for the main frame (or no target frame). A
// request for a new window never makes one: its URL is opened, forced.
//
// The page's messages (MRAIDBridge.h): a message whose body is larger than
// kScriptMessageByteLimit is refused with mraidJsCallEmpty before any of it
// is copied; a URL longer than kPageURLByteLimit is an invalid URL; a metric
// whose value is NaN or infinite is refused with mraidJsonException and the
// value ("valueDouble nan", "valueDouble -inf"); every report of a page's
// text quotes it (platform/QuotedText.h). A message that memory does not
// suffice for is dropped, named "A page's message". A grant (the wrapper
// events "reward" and "impression", MRAIDBridge.h) is recognised first, in
// the body as it lies, and handed to the owner without memory: measuring a
// body that nests no list or dictionary takes none, and a grant reads no
// parameters. Only a grant whose body nests them can be dropped so, named
// as what it granted ("A page's reward", "A page's impression").
//
// First load: when the first navigation finishes, or fails before commit, the
// page is told the supported features and then the owner gets `loadFinished`;
// once per view. A failure after commit is not handled.
//
// Release: the view stops the web view's loading and removes its bridge
// handler. Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/ui/View.h"
#include "QuorvelAds/platform/web/UserContentController.h"
#include "QuorvelAds/platform/web/WebView.h"
#include "QuorvelAds/presentation/web/HTMLViewDelegate.h"
#include "QuorvelAds/presentation/web/MRAIDBridge.h"
#include "QuorvelAds/presentation/web/MRAIDPageCalls.h"

namespace QuorvelAds {

class TapGestureRecognizer;

class HTMLView final : public View,
                       public WebViewNavigationDelegate,
                       public WebViewUIDelegate,
                       public ScriptMessageHandler {
 public:
  // How long after a tap the page may leave the view.
  static constexpr Duration kTapValidity = std::chrono::seconds(5);

  // `clock` must outlive the view.
  static std::shared_ptr<HTMLView> create(std::vector<std::string> validClickHosts,
                                          const Clock& clock = EventLoop::main().clock());
  // The hosts as an ad response lists them.
  static std::shared_ptr<HTMLView> create(std::span<const std::string> validClickHosts,
                                          const Clock& clock = EventLoop::main().clock()) {
    return create(std::vector<std::string>(validClickHosts.begin(), validClickHosts.end()), clock);
  }
  ~HTMLView() override;

  const std::vector<std::string>& validClickHosts() const { return validClickHosts_; }
  // The page's web view, for the platform's side of it; owners load the
  // markup and speak to the page through the calls below.
  const std::shared_ptr<WebView>& webView() const { return webView_; }
  bool initialLoadComplete() const { return initialLoadComplete_; }
  void setDelegate(std::weak_ptr<HTMLViewDelegate> delegate) { delegate_ = std::move(delegate); }

  bool open(const URL& url, bool force);

  // Loads the creative's markup into the page, with no base URL.
  void loadMarkup(std::string markup);

  // The page hears whether the creative is seen.
  void setViewable(bool viewable);
  // The page hears of the App Store overlay it asked for: prepared; about to
  // present; presented; dismissed; failed.
  void notifyStoreOverlayPrepared();
  void notifyStoreOverlayWillPresent();
  void notifyStoreOverlayVisible();
  void notifyStoreOverlayDismissed();
  void notifyStoreOverlayFailed();

  // The bridge (MRAIDBridge.h): runs a command, or reports an unrecognised
  // one (none); runs a wrapper event.
  void dispatch(std::optional<MRAIDCommand> command, const MRAIDParameters& parameters);
  void wrapperEvent(std::string_view event, const MRAIDParameters& parameters);

  void layoutSubviews() override;

  // Platform callbacks.
  void userDidTap(TapGestureRecognizer& recognizer);
  void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                       std::function<void(NavigationActionPolicy)> decisionHandler) override;
  void didFinishNavigation(WebView& webView, const Navigation& navigation) override;
  void didFailProvisionalNavigation(WebView& webView, const Navigation& navigation,
                                    const PlatformError& error) override;
  std::shared_ptr<WebView> createWebView(WebView& webView, const WebViewConfiguration& configuration,
                                         const NavigationAction& action) override;
  void didReceiveScriptMessage(UserContentController& controller, const ScriptMessage& message) override;

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  HTMLView(PassKey, std::vector<std::string> validClickHosts, const Clock& clock);

 private:
  // Evaluates `call` on the page's adapter (MRAIDPageCalls.h).
  void callJS(std::string_view call);
  void sendSupportedFeatures();
  // `grant`: what the body grants (mraidGrant), known before.
  void handleScriptMessage(const DynamicValue& body, std::optional<MRAIDGrant> grant);
  // Hands a page's grant to the owner.
  void give(MRAIDGrant grant);
  void firstNavigationEnded();
  // Whether a tap lets `url` leave the view now.
  bool mayLeave(const URL& url) const;
  bool refuse(const URL& url);
  // The URL under "url", or none after reporting `reason` with its text (or
  // "<empty URL>").
  std::optional<URL> urlParameter(const MRAIDParameters& parameters, Tolvar_SDKError::Reason reason);
  // The URL of a tracking request: as urlParameter with
  // mraidTrackOpenInvalidURL, and only http or https; any other scheme is
  // refused and reported the same way.
  std::optional<URL> trackingURLParameter(const MRAIDParameters& parameters);
  // The overlay's event trackers as the page lists them: the first
  // kTrackingURLListLimit (a longer list reported once), less each URL of a
  // scheme other than http and https and each text longer than a page's URL
  // may be, reported as an invalid event tracker.
  std::vector<std::string> overlayEventTrackers(std::vector<std::string> trackers);
  // Reports `reason` with `text` as its message, quoted (a page's texts are
  // cut to kQuotedTextByteLimit bytes, platform/QuotedText.h).
  void reportError(Tolvar_SDKError::Reason reason, std::string_view text);
  std::shared_ptr<HTMLViewDelegate> delegate() const { return delegate_.lock(); }

  const std::vector<std::string> validClickHosts_;
  const Clock& clock_;
  const std::shared_ptr<WebView> webView_;
  bool initialLoadComplete_ = false;
  // When the user last tapped; cleared when a tap has let the page leave.
  std::optional<MonotonicTime> lastTapTime_;
  std::weak_ptr<HTMLViewDelegate> delegate_;
};

}  // namespace QuorvelAds
