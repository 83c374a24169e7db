// The bidding token: base64 of the scrambled parameter record, decoded here
// with the SDK's message code and with stock libprotobuf.
#include "QuorvelAds/core/BiddingToken.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "QuorvelAds/core/PrivacySignals.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/core/SDKParameters.h"
#include "QuorvelAds/core/SDKVersion.h"
#include "QuorvelAds/core/TransportScramble.h"
#include "QuorvelAds/platform/Base64.h"
#include "QuorvelAds/platform/log/LogHandle.h"
#include "QuorvelAds/schema/tolvar/tolvar.pb.h"
#include "QuorvelAds/units/Quorvel.h"
#include "support/FakeDevicePlatform.h"
#include "core/TestBundles.h"

namespace QuorvelAds {
namespace {

using testing::FakeDevicePlatform;
using testing::TestBundle;

// The record's encoding inside a token.
std::string unwrap(const std::string& token) {
  // Reverses a token: base64-decode, then apply transportScramble to get the record's plain
  // encoding. A token that does not decode fails the test and yields empty bytes.
  const std::optional<std::vector<std::uint8_t>> scrambled = base64Decode(token);
  EXPECT_TRUE(scrambled) << token;
  if (!scrambled) return {};
  const std::vector<std::uint8_t> bytes = transportScramble(*scrambled);
  return std::string(bytes.begin(), bytes.end());
}

// Accepts only the standard alphabet with '=' padding and a length that is a multiple of 4, so
// URL-safe characters or line breaks fail it.
bool isStandardBase64(const std::string& text) {
  const auto alphabet = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
  };
  return text.size() % 4 == 0 && std::all_of(text.begin(), text.end(), alphabet);
}

class BiddingTokenTest : public ::testing::Test {
 protected:
  Tolvar_SDKParameters build() { return buildSDKParameters(nullptr, sources); }

  TestBundle host{"<key>CFBundleIdentifier</key><string>com.example.game</string>"};
  PrivacySignals privacy;
  APIKeyStore keys;
  // Parameters come from a fake device platform, a host bundle whose identifier is
  // com.example.game, the privacy flags, the key store and version "1.0.0".
  SDKParameterSources sources{std::make_shared<FakeDevicePlatform>(), host.shared(), &privacy, &keys, "1.0.0"};
};

TEST_F(BiddingTokenTest, TokenDecodesToExactlyTheParametersBuilt) {
  keys.storeUnlessSet("k-123");
  const Tolvar_SDKParameters parameters = build();
  const std::string token = biddingTokenFor(parameters);
  EXPECT_TRUE(isStandardBase64(token)) << token;

  const std::string encoding = unwrap(token);
  // The encoding must read back equal to the parameters built.
  EXPECT_EQ(Tolvar_SDKParameters::fromBytes(encoding), parameters);
  tolvar::SDKParameters stock;
  ASSERT_TRUE(stock.ParseFromString(encoding));
  EXPECT_EQ(stock.api_key(), "k-123");
  EXPECT_EQ(stock.bundle_id(), "com.example.game");
  EXPECT_EQ(stock.device().ifa(), parameters.device().ifa());
  // Stock libprotobuf re-serializes the record to the very same bytes, so the token holds no
  // fields that stock decoding would drop or reorder.
  EXPECT_EQ(stock.SerializeAsString(), encoding);
}

TEST_F(BiddingTokenTest, EveryTokenIsBuiltAnewFromTheCurrentFlags) {
  const std::string before = biddingTokenFor(build());
  // The same flags give the same token, and changing consent changes it, so no token is cached
  // across builds.
  EXPECT_EQ(biddingTokenFor(build()), before);
  privacy.setHasUserConsent(false);
  const std::string after = biddingTokenFor(build());
  EXPECT_NE(after, before);
  const auto parameters = Tolvar_SDKParameters::fromBytes(unwrap(after));
  ASSERT_TRUE(parameters && parameters->user().hasConsentV2());
  // The consent flag set to false travels as a present consentV2 field holding false.
  EXPECT_FALSE(parameters->user().consentV2().value());
}

TEST(QuorvelBiddingTokenTest, ProcessTokenCarriesTheSDKVersionAndIsNeverLogged) {
  ScopedLogCapture log(sdkLog());
  std::string token;
  {
    // Private data is shown only while the token is fetched, yet no captured line may contain the
    // token text.
    ScopedShowPrivateData showPrivate(sdkLog());
    token = Quorvel::biddingToken();
  }
  ASSERT_FALSE(token.empty());
  const auto parameters = Tolvar_SDKParameters::fromBytes(unwrap(token));
  ASSERT_TRUE(parameters);
  EXPECT_EQ(parameters->sdkVersion(), sdkVersion());
  EXPECT_TRUE(parameters->hasDevice());
  for (const std::string& line : log.messages()) EXPECT_EQ(line.find(token), std::string::npos) << line;
}

}  // namespace
}  // namespace QuorvelAds
