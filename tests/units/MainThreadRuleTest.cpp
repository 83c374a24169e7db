// The main-thread rule, checked: in the builds with the check (Debug and
// sanitizer builds, platform/MainThread.h), a host that calls the entry class
// or a unit on another thread, or lets go of a unit there, stops the process
// at once, naming the public call the host made (not the SDK's class behind
// it).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/units/Quorvel.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds {
namespace {

// The three units, made on the main thread.
struct Units {
  std::shared_ptr<QVBanner> banner = Quorvel::initBannerAdUnitFor("banner-unit", {320, 50});
  std::shared_ptr<QVInterstitial> interstitial = Quorvel::initInterstitialAdUnitFor("interstitial-unit");
  std::shared_ptr<QVNative> native = Quorvel::initNativeAdUnitFor("native-unit");
};

struct OffMainThreadCall {
  const char* name;
  // Made on another thread.
  std::function<void(Units&, ViewController& presenter)> call;
  // The function the stop names.
  const char* checked;
};

const OffMainThreadCall kCalls[] = {
    {"storing the key", [](Units&, ViewController&) { Quorvel::initWithAPIKey("key"); }, "Quorvel::initWithAPIKey"},
    {"a bidding token", [](Units&, ViewController&) { Quorvel::biddingToken(); }, "Quorvel::biddingToken"},
    {"making a unit", [](Units&, ViewController&) { Quorvel::initNativeAdUnitFor("late-unit"); },
     "Quorvel::initNativeAdUnitFor"},
    {"a request", [](Units& units, ViewController&) { units.banner->requestAd(std::nullopt); }, "QVBanner::requestAd"},
    {"a delegate", [](Units& units, ViewController&) { units.native->setDelegate({}); }, "QVNative::setDelegate"},
    {"whether it is ready", [](Units& units, ViewController&) { units.banner->ready(); }, "QVBanner::ready"},
    {"a show", [](Units& units, ViewController& presenter) { units.interstitial->showAdWith(presenter); },
     "QVInterstitial::showAdWith"},
    {"a render", [](Units& units, ViewController&) { units.native->renderAd(); }, "QVNative::renderAd"},
    // The host lets go of its last reference there: the unit would end (its
    // timers, its reporter's last flush) on that thread.
    {"releasing a unit", [](Units& units, ViewController&) { units.interstitial.reset(); },
     "QVInterstitial::~QVInterstitial"},
};

TEST(MainThreadRuleTest, AHostCallOnAnotherThreadStopsAtTheUnitsEntryPoint) {
  if (!kMainThreadChecks) GTEST_SKIP() << "the main-thread check is compiled out in this build";
  // The stop comes on another thread: the death test runs in a fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TestEnvironment env;
  Units units;
  ViewController& presenter = *env.rootViewController();
  for (const OffMainThreadCall& entry : kCalls) {
    SCOPED_TRACE(entry.name);
    EXPECT_DEATH(std::thread([&] { entry.call(units, presenter); }).join(),
                 std::string("main thread only: ") + entry.checked + " called on another thread");
  }
}

}  // namespace
}  // namespace QuorvelAds
