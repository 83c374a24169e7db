// Ad units whose ad server cannot be reached: the SDK's address points at a
// loopback port that refuses connections (a program of its own, since the
// shared client reads its address once per process). Each unit's load fails
// in transport, which the ad server is never told of; the SDK's log has two
// error lines, the address called and the reason, and every line of the load
// names the unit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuorvelAds/core/Logger.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/units/BannerAdUnit.h"
#include "QuorvelAds/units/InterstitialAdUnit.h"
#include "QuorvelAds/units/NativeAdUnit.h"
#include "QuorvelAds/units/Quorvel.h"
#include "support/TestEnvironment.h"
#include "tools/fake-adserver/SDKServerAddress.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;

// A loopback port that refuses connections: bound, never listening, and held
// for the whole program so that nothing else takes it.
int refusingPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

class UnreachableServerEnvironment : public ::testing::Environment {
 public:
  // The address the SDK calls.
  static const std::string& address() { return address_; }

  void SetUp() override {
    const int port = refusingPort();
    ASSERT_NE(port, 0);
    address_ = "http://127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(fake::pointSDKAtServer(address_));
  }

 private:
  static inline std::string address_;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new UnreachableServerEnvironment);

// What a host hears of each unit kind: the failed load, or anything else.
struct FailedLoadHost final : QVInterstitialDelegate, QVBannerDelegate, QVNativeDelegate {
  void qvInterstitialDidLoad(QVInterstitial&) override { heard.push_back("didLoad"); }
  void qvInterstitialDidFailToLoad(QVInterstitial&) override { heard.push_back("didFailToLoad"); }
  void qvInterstitialWillShow(QVInterstitial&) override {}
  void qvInterstitialDidShow(QVInterstitial&) override {}
  void qvInterstitialWillHide(QVInterstitial&) override {}
  void qvInterstitialDidHide(QVInterstitial&) override {}
  void qvInterstitialImpressionDidTrigger(QVInterstitial&) override {}
  void qvInterstitialClickDidTrigger(QVInterstitial&) override {}
  void qvInterstitialWillRewardUser(QVInterstitial&) override {}

  void qvBannerDidLoad(QVBanner&, std::shared_ptr<BannerView>) override { heard.push_back("didLoad"); }
  void qvBannerDidFailToLoad(QVBanner&) override { heard.push_back("didFailToLoad"); }
  std::shared_ptr<ViewController> qvBannerViewControllerForPresentingModalView(QVBanner&) override {
    return nullptr;
  }
  void qvBannerModalWillShow(QVBanner&) override {}
  void qvBannerModalDidShow(QVBanner&) override {}
  void qvBannerModalWillHide(QVBanner&) override {}
  void qvBannerModalDidHide(QVBanner&) override {}
  void qvBannerImpressionDidTrigger(QVBanner&) override {}
  void qvBannerClickDidTrigger(QVBanner&) override {}

  void qvNativeDidLoad(QVNative&) override { heard.push_back("didLoad"); }
  void qvNativeDidFailToLoad(QVNative&) override { heard.push_back("didFailToLoad"); }
  void qvNativeModalWillShow(QVNative&) override {}
  void qvNativeModalDidShow(QVNative&) override {}
  void qvNativeModalWillHide(QVNative&) override {}
  void qvNativeModalDidHide(QVNative&) override {}
  void qvNativeImpressionDidTrigger(QVNative&) override {}
  void qvNativeClickDidTrigger(QVNative&) override {}

  std::vector<std::string> heard;
};

// A unit as the test made it, and its reporter.
struct MadeUnit {
  std::shared_ptr<void> unit;
  std::shared_ptr<Logger> reporter;
};

// Gives `unit` `host` as its delegate and requests its ad from the server.
template <class Unit, class Delegate>
MadeUnit requestAdOf(std::shared_ptr<Unit> unit, const std::shared_ptr<FailedLoadHost>& host) {
  unit->setDelegate(std::static_pointer_cast<Delegate>(host));
  unit->requestAd(std::nullopt);
  return {unit, unit->logger()};
}

TEST(UnreachableServerTest, EachUnitsFailedLoadLeavesTheAddressAndTheReasonNamingTheUnit) {
  testing::TestEnvironment env;
  Quorvel::initWithAPIKey("unreachable-test-key");
  struct Kind {
    const char* name;
    std::function<MadeUnit(const std::string& adUnitID, const std::shared_ptr<FailedLoadHost>& host)> requestAd;
  };
  const std::vector<Kind> kinds = {
      {"interstitial",
       [](const std::string& id, const std::shared_ptr<FailedLoadHost>& host) {
         return requestAdOf<InterstitialAdUnit, QVInterstitialDelegate>(
             std::dynamic_pointer_cast<InterstitialAdUnit>(Quorvel::initInterstitialAdUnitFor(id)), host);
       }},
      {"banner",
       [](const std::string& id, const std::shared_ptr<FailedLoadHost>& host) {
         return requestAdOf<BannerAdUnit, QVBannerDelegate>(
             std::dynamic_pointer_cast<BannerAdUnit>(Quorvel::initBannerAdUnitFor(id, {320, 50})), host);
       }},
      {"native",
       [](const std::string& id, const std::shared_ptr<FailedLoadHost>& host) {
         return requestAdOf<NativeAdUnit, QVNativeDelegate>(
             std::dynamic_pointer_cast<NativeAdUnit>(Quorvel::initNativeAdUnitFor(id)), host);
       }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const std::string adUnitID = std::string("unreachable-") + kind.name;
    const auto host = std::make_shared<FailedLoadHost>();
    ScopedLogCapture log(sdkLog());

    const MadeUnit made = kind.requestAd(adUnitID, host);
    ASSERT_TRUE(EventLoop::main().runUntil([&] { return !host->heard.empty(); }, 10s));

    EXPECT_EQ(host->heard, std::vector<std::string>{"didFailToLoad"});
    std::vector<std::string> errorLines;
    for (const LogRecord& record : log.records()) {
      EXPECT_EQ(record.context, adUnitID) << record.message;
      if (record.level == LogLevel::error) errorLines.push_back(record.message);
    }
    // The address called is named in the clear; the transfer's own
    // description stays private by default.
    EXPECT_EQ(errorLines, (std::vector<std::string>{"Ad request to " + UnreachableServerEnvironment::address() +
                                                        "/twirp/tolvar.Tolvar/RequestAds failed: requestFailed",
                                                    "Error requestFailed, <private>"}));
    EXPECT_EQ(made.reporter->errors().size(), 0u);
  }
}

}  // namespace
}  // namespace QuorvelAds
