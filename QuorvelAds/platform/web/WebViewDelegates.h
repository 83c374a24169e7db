// The delegates of a web view, both held weakly by it and called on the main
// thread. Every method is optional: the defaults allow every navigation,
// ignore the navigation reports and open no new windows.
#pragma once

#include <functional>
#include <memory>

#include "QuorvelAds/platform/PlatformError.h"
#include "QuorvelAds/platform/web/Navigation.h"
#include "QuorvelAds/platform/web/WebViewConfiguration.h"

namespace QuorvelAds {

class WebView;

class WebViewNavigationDelegate {
 public:
  virtual ~WebViewNavigationDelegate() = default;

  // Decides whether `action` goes ahead, by calling `decisionHandler` once.
  virtual void decidePolicyForNavigationAction(WebView& /*webView*/, const NavigationAction& /*action*/,
                                               std::function<void(NavigationActionPolicy)> decisionHandler) {
    decisionHandler(NavigationActionPolicy::allow);
  }
  // The navigation's page has loaded.
  virtual void didFinishNavigation(WebView& /*webView*/, const Navigation& /*navigation*/) {}
  // The navigation failed before its page began to arrive (before commit).
  virtual void didFailProvisionalNavigation(WebView& /*webView*/, const Navigation& /*navigation*/,
                                            const PlatformError& /*error*/) {}
  // The navigation failed after its page began to arrive (after commit).
  virtual void didFailNavigation(WebView& /*webView*/, const Navigation& /*navigation*/,
                                 const PlatformError& /*error*/) {}
};

class WebViewUIDelegate {
 public:
  virtual ~WebViewUIDelegate() = default;

  // The page asks for a new window for `action`: a web view built with
  // `configuration`, or none to refuse.
  virtual std::shared_ptr<WebView> createWebView(WebView& /*webView*/, const WebViewConfiguration& /*configuration*/,
                                                 const NavigationAction& /*action*/) {
    return nullptr;
  }
};

}  // namespace QuorvelAds
