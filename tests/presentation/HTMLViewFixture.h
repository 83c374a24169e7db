// An HTMLView in the test window with a recording owner, its markup loaded as
// an owner loads it. The page's first load finishes on the next turn of the
// main loop unless the test holds it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "QuorvelAds/platform/web/HeadlessWebView.h"
#include "QuorvelAds/presentation/web/HTMLView.h"
#include "presentation/RecordingHTMLViewDelegate.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds::testing {

// A platform error that says only `description`.
inline PlatformError failure(std::string description) {
  PlatformError error;
  error.localizedDescription = std::move(description);
  return error;
}

class HTMLViewFixture : public ::testing::Test {
 protected:
  static constexpr const char* kClickHost = "click.example";
  static constexpr std::string_view kMarkup = "<html><body>ad</body></html>";

  HTMLViewFixture() {
    view->setDelegate(owner);
    view->loadMarkup(std::string(kMarkup));
    view->setFrame(Rect(0, 0, 320, 50));
    env.window()->addSubview(view);
    view->layoutIfNeeded();
  }

  HeadlessWebView& web() { return static_cast<HeadlessWebView&>(*view->webView()); }

  // Lets the first load finish and forgets what the owner heard of it.
  void finishFirstLoad() {
    env.runUntilIdle();
    ASSERT_TRUE(view->initialLoadComplete());
    owner->calls.clear();
  }

  // A tap on the view, of which the owner's record keeps nothing.
  void tap() {
    ASSERT_TRUE(env.tap(*view));
    owner->calls.clear();
  }

  void post(DynamicValue body) { web().postScriptMessage("qvMRAIDBridge", std::move(body)); }

  TestEnvironment env;
  std::shared_ptr<RecordingHTMLViewDelegate> owner = std::make_shared<RecordingHTMLViewDelegate>();
  std::shared_ptr<HTMLView> view = HTMLView::create({"other.example", kClickHost});
};

}  // namespace QuorvelAds::testing
