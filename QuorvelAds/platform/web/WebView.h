// WebView: a view that shows web pages. This is the interface the SDK uses;
// `create` builds the platform's implementation, here the headless one
// (HeadlessWebView.h), so that a real web engine can take its place without
// any change to the code that uses web views.
//
// - Configuration: fixed at creation (WebViewConfiguration.h); its content
//   controller carries the pages' script messages to their handlers.
// - Delegates: a navigation delegate and a UI delegate, both held weakly
//   (WebViewDelegates.h).
// - Loading: `loadHTMLString` loads markup into the main frame (relative
//   references resolve against `baseURL`, when given) and gives the
//   navigation it starts; its outcome reaches the navigation delegate on a
//   later turn of the main run loop. `stopLoading` ends whatever is loading,
//   without a report, and never throws (views stop as they go). `evaluateJavaScript` runs a script in the page; its
//   result and errors are not observed.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/ui/ScrollView.h"
#include "QuorvelAds/platform/ui/View.h"
#include "QuorvelAds/platform/web/Navigation.h"
#include "QuorvelAds/platform/web/WebViewConfiguration.h"
#include "QuorvelAds/platform/web/WebViewDelegates.h"

namespace QuorvelAds {

class WebView : public View {
 public:
  static std::shared_ptr<WebView> create(Rect frame, WebViewConfiguration configuration);

  virtual const WebViewConfiguration& configuration() const = 0;
  // The scroll view of the page.
  virtual ScrollView& scrollView() = 0;

  virtual void setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> delegate) = 0;
  virtual void setUIDelegate(std::weak_ptr<WebViewUIDelegate> delegate) = 0;

  virtual Navigation loadHTMLString(std::string html, std::optional<URL> baseURL) = 0;
  virtual void evaluateJavaScript(std::string script) = 0;
  virtual void stopLoading() noexcept = 0;

 protected:
  using View::View;
};

}  // namespace QuorvelAds
