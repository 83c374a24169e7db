#include "QuorvelAds/units/Quorvel.h"

#include <atomic>
#include <memory>

#include "QuorvelAds/core/BiddingToken.h"
#include "QuorvelAds/core/SDKParameters.h"
#include "QuorvelAds/core/SDKStart.h"
#include "QuorvelAds/core/SDKVersion.h"
#include "QuorvelAds/core/SharedReporter.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/http/TransferLibraryStart.h"
#include "QuorvelAds/platform/protobuf/unicode.h"
#include "QuorvelAds/units/BannerAdUnit.h"
#include "QuorvelAds/units/InterstitialAdUnit.h"
#include "QuorvelAds/units/NativeAdUnit.h"

namespace QuorvelAds {
namespace {

// Written by the host on the main thread, readable from any thread.
std::atomic<int>& storedLogLevel() {
  static std::atomic<int> level{0};
  return level;
}

}  // namespace

void Quorvel::initWithAPIKey(std::string_view apiKey) {
  QUORVEL_ASSERT_MAIN_THREAD_CALL("Quorvel::initWithAPIKey");
  static auto* const addressCheck = new AdServerAddressCheck;
  // Both bundles first: a read that the system or memory fails throws
  // before the start has done anything, so that the next call does it whole.
  const std::shared_ptr<const Bundle> sdkBundle = Bundle::sdk();
  const std::shared_ptr<const Bundle> hostBundle = Bundle::main();
  // The TLS library's one try at its start is made as the host starts, not
  // at the first https request (TransferLibraryStart.h); a start that curl
  // reports memory failed for throws before the SDK's start has done
  // anything, and is made again by the next call.
  startTransferLibraries();
  addressCheck->runOnce(*sdkBundle);
  // Text from the host is made valid UTF-8 at the boundary.
  startSDK(protobuf::makeValidUTF8(apiKey), apiKeyStore(), *hostBundle);
}

std::string Quorvel::sdkVersion() { return QuorvelAds::sdkVersion(); }

std::string Quorvel::biddingToken() {
  QUORVEL_ASSERT_MAIN_THREAD_CALL("Quorvel::biddingToken");
  return biddingTokenFor(buildSDKParameters(reportToSharedReporter));
}

QVLoggingLevel Quorvel::logLevel() {
  return static_cast<QVLoggingLevel>(storedLogLevel().load(std::memory_order_relaxed));
}

void Quorvel::setLogLevel(QVLoggingLevel level) {
  storedLogLevel().store(rawValue(level), std::memory_order_relaxed);
}

std::shared_ptr<QVInterstitial> Quorvel::initInterstitialAdUnitFor(std::string_view adUnitID) {
  QUORVEL_ASSERT_MAIN_THREAD_CALL("Quorvel::initInterstitialAdUnitFor");
  return InterstitialAdUnit::create(protobuf::makeValidUTF8(adUnitID));
}

std::shared_ptr<QVNative> Quorvel::initNativeAdUnitFor(std::string_view adUnitID) {
  QUORVEL_ASSERT_MAIN_THREAD_CALL("Quorvel::initNativeAdUnitFor");
  return NativeAdUnit::create(protobuf::makeValidUTF8(adUnitID));
}

std::shared_ptr<QVBanner> Quorvel::initBannerAdUnitFor(std::string_view adUnitID, Size size) {
  QUORVEL_ASSERT_MAIN_THREAD_CALL("Quorvel::initBannerAdUnitFor");
  return BannerAdUnit::create(protobuf::makeValidUTF8(adUnitID), size);
}

}  // namespace QuorvelAds
