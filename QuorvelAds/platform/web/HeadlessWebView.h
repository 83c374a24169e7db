// HeadlessWebView: the web view of this platform (WebView.h). No page is
// parsed or run: it records what it is asked to do and lets tests (or a host
// playing the platform) act as the page and the engine.
//
// - Recording: `loadHTMLString`, `evaluateJavaScript` and `stopLoading` are
//   kept in the order they were called (`calls`).
// - Loads: each load starts a navigation that, like inline markup on a
//   device, finishes by itself on a later turn of the main run loop: the
//   navigation delegate gets `didFinishNavigation`. While navigations are
//   held (`setHoldsNavigations`), new ones and those in flight that have not
//   finished yet wait instead; the test then finishes the oldest waiting
//   one, fails it before commit
//   (`didFailProvisionalNavigation`) or fails it after commit
//   (`didFailNavigation`). `stopLoading` drops every navigation in flight
//   without a report; its record is left out when memory does not suffice.
// - Navigation actions: `submitNavigationAction` plays a link or a script
//   asking to load a URL into a frame: the navigation delegate decides
//   (allowed when there is none), and an allowed action into the main frame
//   starts a navigation as a load does.
// - New windows: `requestNewWindow` plays a page asking for one; the UI
//   delegate answers.
// - Script messages: `postScriptMessage` plays the page posting a message to
//   a handler name (ScriptMessage.h gives how script values arrive).
// - Touches: the page handles taps itself beside any recogniser of the views
//   around it; `pageTapCount` counts the taps that reached it.
//
// Made by WebView::create. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/platform/DynamicValue.h"
#include "QuorvelAds/platform/web/WebView.h"

namespace QuorvelAds {

class TapGestureRecognizer;

class HeadlessWebView final : public WebView {
 public:
  struct Call {
    enum class Kind { loadHTMLString, evaluateJavaScript, stopLoading };
    Kind kind;
    std::string text;  // the markup or the script; empty for stopLoading
    std::optional<URL> baseURL;
    bool operator==(const Call&) const = default;
  };

  static std::shared_ptr<HeadlessWebView> create(Rect frame, WebViewConfiguration configuration);

  // WebView.
  const WebViewConfiguration& configuration() const override { return configuration_; }
  ScrollView& scrollView() override { return *scrollView_; }
  void setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> delegate) override;
  void setUIDelegate(std::weak_ptr<WebViewUIDelegate> delegate) override;
  Navigation loadHTMLString(std::string html, std::optional<URL> baseURL) override;
  void evaluateJavaScript(std::string script) override;
  void stopLoading() noexcept override;
  void layoutSubviews() override;

  // What the web view was asked to do, in order.
  const std::vector<Call>& calls() const { return calls_; }
  // The scripts evaluated, in order.
  std::vector<std::string> evaluatedScripts() const;

  // The platform's part (see above). The three navigation outcomes act on
  // the oldest navigation in flight and give whether there was one.
  void setHoldsNavigations(bool hold) { holdsNavigations_ = hold; }
  const std::deque<Navigation>& navigationsInFlight() const { return inFlight_; }
  bool finishNavigation();
  bool failNavigationBeforeCommit(const PlatformError& error);
  bool failNavigationAfterCommit(const PlatformError& error);
  // Gives the delegate's decision; none while it has not made one.
  std::optional<NavigationActionPolicy> submitNavigationAction(const NavigationAction& action);
  std::shared_ptr<WebView> requestNewWindow(const NavigationAction& action);
  bool postScriptMessage(std::string name, DynamicValue body);
  std::size_t pageTapCount() const { return pageTapCount_; }

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  HeadlessWebView(PassKey, Rect frame, WebViewConfiguration configuration);

 private:
  enum class Outcome { finish, failBeforeCommit, failAfterCommit };

  Navigation startNavigation();
  // Ends `navigation` when it is still in flight; gives whether it was.
  bool complete(Navigation navigation, Outcome outcome, const PlatformError& error);
  void pageTapped(TapGestureRecognizer& recognizer);
  std::weak_ptr<HeadlessWebView> weakSelf();

  const WebViewConfiguration configuration_;
  const std::shared_ptr<ScrollView> scrollView_;
  std::weak_ptr<WebViewNavigationDelegate> navigationDelegate_;
  std::weak_ptr<WebViewUIDelegate> uiDelegate_;
  std::vector<Call> calls_;
  std::deque<Navigation> inFlight_;
  std::uint64_t nextNavigationID_ = 1;
  bool holdsNavigations_ = false;
  std::size_t pageTapCount_ = 0;
};

}  // namespace QuorvelAds
