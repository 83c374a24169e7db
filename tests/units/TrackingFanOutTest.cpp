// The tracking fan-outs of a full-screen ad, each with a list of one URL,
// the limit, and the limit and a thousand: the URLs of one VAST event, the
// video's click tracking, and the event trackers a page gives its App Store
// overlay (the VAST impressions and the end screen's click tracking are the
// VAST creative's, VASTCreativeTest.cpp). Each takes its first URLs up to
// the limit, in list order, and reports a longer list once. And the page's
// tracking URLs of schemes other than http and https.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/store/StoreOverlay.h"
#include "QuorvelAds/presentation/fullscreen/VASTInterstitialViewController.h"
#include "support/TrackingFanOut.h"
#include "units/InterstitialFixtures.h"

namespace QuorvelAds::testing {
namespace {

using namespace std::chrono_literals;
using CreativeEvent = Tolvar_VAST_Creative_TrackingEvent_TypeEnum;

class FanOutFixture : public InterstitialFixture {
 public:
  using InterstitialFixture::env;

  // Loads the VAST ad `response` with a one-second video, whose picture is
  // a band across the middle of the screen, shows it, and the video becomes
  // ready: the impressions and creativeView go.
  void showVideo(const Tolvar_AdResponse& response) {
    load(response);
    vast().playerView()->player()->currentItem()->setDuration(MediaTime::fromSeconds(1, 600));
    vast().playerView()->layer().setVideoRect(Rect{0, 312, 390, 219.375});
    show();
    vast().playerView()->layer().setReadyForDisplay(true);
    env.runUntilIdle();
  }

  VASTInterstitialViewController& vast() { return controllerAs<VASTInterstitialViewController>(); }

  // The errors the unit reported, taken out of its reporter, those taken
  // before a flush of the reporter could send them included.
  std::vector<std::string> takeAllErrors() {
    std::vector<std::string> errors = std::move(takenEarlier_);
    for (std::string& error : takeErrors()) errors.push_back(std::move(error));
    return errors;
  }

  // The page asks for an overlay with `trackers` and shows it; the trackers
  // go once it has been up five seconds, which the reporter's flush may
  // come within.
  void overlayUpFiveSeconds(const std::vector<std::string>& trackers) {
    loadAndShow(htmlResponse());
    pageSends({{"command", "prepareStoreOverlayView"},
               {"dismissible", true},
               {"position", "bottom"},
               {"skParams", DynamicValue::Dictionary{}},
               {"eventTrackers", DynamicValue::List(trackers.begin(), trackers.end())}});
    pageSends({{"command", "presentStoreOverlayView"}});
    const std::shared_ptr<StoreOverlay> overlay = StoreOverlay::presentedIn(*env.window()->windowScene());
    ASSERT_NE(overlay, nullptr);
    overlay->sendWillStartPresentation();
    overlay->sendDidFinishPresentation();
    takenEarlier_ = takeErrors();
    env.advance(5s);
  }

 private:
  std::vector<std::string> takenEarlier_;
};

struct FanOut {
  const char* name;
  // The reason of the list's invalid URLs, as its reports show it.
  const char* reason;
  // Gives the ad `urls` in that list and sets the list off.
  std::function<void(FanOutFixture&, const std::vector<std::string>& urls)> run;
};

void PrintTo(const FanOut& fanOut, std::ostream* os) { *os << fanOut.name; }

const FanOut kFanOuts[] = {
    {"a VAST event's URLs", "vastTrackingError",
     [](FanOutFixture& test, const std::vector<std::string>& urls) {
       Tolvar_AdResponse response = vastResponse();
       std::vector<Tolvar_VAST_Creative_TrackingEvent> events;
       for (const std::string& url : urls) {
         Tolvar_VAST_Creative_TrackingEvent& event = events.emplace_back();
         event.setType(CreativeEvent::creativeView);
         event.setUri(url);
       }
       response.mutableVast().mutableCreative().setTrackingEvents(events);
       test.showVideo(response);
     }},
    {"the video's click tracking", "creativeInvalidClickTrackingURL",
     [](FanOutFixture& test, const std::vector<std::string>& urls) {
       Tolvar_AdResponse response = vastResponse();
       response.mutableVast().mutableCreative().setClickTrackingUrls(urls);
       test.showVideo(response);
       ASSERT_TRUE(test.env.tap(*test.vast().ctaView()));
       test.env.runUntilIdle();
     }},
    {"the overlay's event trackers from the page", "skOverlayInvalidEventTrackingURL",
     [](FanOutFixture& test, const std::vector<std::string>& urls) { test.overlayUpFiveSeconds(urls); }},
};

class TrackingFanOutTest : public FanOutFixture,
                           public ::testing::WithParamInterface<std::tuple<FanOut, std::size_t>> {};

TEST_P(TrackingFanOutTest, TakesTheFirstURLsInOrderAndReportsALongerListOnce) {
  const auto& [fanOut, listed] = GetParam();
  fanOut.run(*this, fanOutURLs(listed));
  EXPECT_EQ(fanOutOnly(env.requestedURLs()), expectedFanOut(listed));
  EXPECT_EQ(takeAllErrors(), expectedFanOutErrors(listed, fanOut.reason));
}

INSTANTIATE_TEST_SUITE_P(Lists, TrackingFanOutTest,
                         ::testing::Combine(::testing::ValuesIn(kFanOuts), ::testing::ValuesIn(kFanOutSizes)));

// A page's tracking requests and overlay trackers that are not http or
// https: each is refused where the page's message arrives, reported once as
// an invalid tracking URL, and nothing of them is requested.
TEST_F(FanOutFixture, APagesTrackingURLsOfOtherSchemesAreRefusedBeforeTheNetwork) {
  // Every GET the SDK asks for writes its URL first.
  ScopedLogCapture capture(sdkLog());
  ScopedShowPrivateData showURLs(sdkLog());
  overlayUpFiveSeconds({"file:///etc/passwd", "gopher://t.example/overlay"});
  pageSends({{"command", "quorvelTrackOpen"}, {"url", "file:///etc/hosts"}});
  pageSends({{"command", "quorvelTrackWrapperEvent"}, {"event", "requestTracker"}, {"url", "gopher://t.example/1"}});
  env.runUntilIdle();
  EXPECT_EQ(env.requestedURLs(), std::vector<std::string>{kImpressionURL});
  for (const std::string& line : capture.messages()) {
    EXPECT_FALSE(line.starts_with("Requesting URL: file:") || line.starts_with("Requesting URL: gopher:")) << line;
  }
  EXPECT_EQ(takeAllErrors(), (std::vector<std::string>{
                                 "skOverlayInvalidEventTrackingURL \"file:///etc/passwd\"",
                                 "skOverlayInvalidEventTrackingURL \"gopher://t.example/overlay\"",
                                 "mraidTrackOpenInvalidURL \"file:///etc/hosts\"",
                                 "mraidTrackOpenInvalidURL \"gopher://t.example/1\"",
                             }));
}

}  // namespace
}  // namespace QuorvelAds::testing
