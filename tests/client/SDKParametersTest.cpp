// The parameter record and its device snapshot, built from a fake platform
// whose facts the tests state.
#include "QuorvelAds/core/SDKParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "QuorvelAds/core/CheckedConversion.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/PrivacySignals.h"
#include "QuorvelAds/platform/FeatureLevel.h"
#include "support/FakeDevicePlatform.h"
#include "support/TestEnvironment.h"
#include "core/TestBundles.h"

namespace QuorvelAds {
namespace {

using testing::FakeDevicePlatform;
using testing::TestBundle;
using testing::TestEnvironment;
using Reason = Tolvar_SDKError::Reason;

// The host app's bundle entries give a bundle identifier, a short version and two SKAdNetwork
// identifiers. The first test expects both identifiers in this order.
constexpr const char* kHostEntries =
    "<key>CFBundleIdentifier</key><string>com.example.game</string>"
    "<key>CFBundleShortVersionString</key><string>2.3.4</string>"
    "<key>SKAdNetworkItems</key><array>"
    "<dict><key>SKAdNetworkIdentifier</key><string>K2M8TQ4XPN.skadnetwork</string></dict>"
    "<dict><key>SKAdNetworkIdentifier</key><string>other.skadnetwork</string></dict>"
    "</array>";

// Every build reads facts from the test-owned fake platform, host bundle, privacy signals and key
// store. Errors raised while building are collected in `errors`.
class SDKParametersTest : public ::testing::Test {
 protected:
  // A fresh copy of `platform` is made at every call, so a change a test makes between builds
  // shows up in the next record, while the record itself never sees later changes. "1.0.0" is the
  // SDK version the first test expects back.
  Tolvar_SDKParameters build() {
    SDKParameterSources sources{std::make_shared<FakeDevicePlatform>(platform), host->shared(), &privacy, &keys,
                                "1.0.0"};
    return buildSDKParameters([this](Tolvar_Error error) { errors.push_back(std::move(error)); }, sources);
  }
  Tolvar_SDKParameters_SDKDevice buildDevice() { return build().device(); }

  TestEnvironment env;  // resets the feature level after each test
  FakeDevicePlatform platform;
  // Held by pointer so a test can swap in a bundle with no entries, as the test of missing facts
  // does.
  std::unique_ptr<TestBundle> host = std::make_unique<TestBundle>(kHostEntries);
  PrivacySignals privacy;
  APIKeyStore keys;
  std::vector<Tolvar_Error> errors;
};

// Uses the fake platform's default facts throughout. The SKAdNetwork version is "3.0" because the
// feature level starts at its newest.
TEST_F(SDKParametersTest, RecordCarriesTheAppTheSDKTheKeyAndEveryDeviceFact) {
  keys.storeUnlessSet("the-key");
  const Tolvar_SDKParameters record = build();
  EXPECT_EQ(record.bundleID(), "com.example.game");
  EXPECT_EQ(record.appVersion(), "2.3.4");
  EXPECT_EQ(record.apiKey(), "the-key");
  EXPECT_EQ(record.sdkVersion(), "1.0.0");
  EXPECT_EQ(record.iosSkanVersion(), "3.0");
  EXPECT_EQ(record.iosSkanIds(), (std::vector<std::string>{"K2M8TQ4XPN.skadnetwork", "other.skadnetwork"}));
  ASSERT_TRUE(record.hasDevice() && record.hasUser() && record.hasRegs());

  const Tolvar_SDKParameters_SDKDevice& device = record.device();
  EXPECT_EQ(device.ifa(), "6D92078A-8246-4BA4-AE5B-76104861E7DC");
  EXPECT_FALSE(device.limitAdTracking());
  EXPECT_EQ(device.idfv(), "0F2C6A1E-1B7A-4C41-9D2E-3C5B8A9E7F10");
  EXPECT_EQ(device.deviceType(), Rtb_DeviceType::phone);
  EXPECT_EQ(device.hardwareVersion(), "iPhone14,2");
  EXPECT_EQ(device.locale(), "de_AT");
  EXPECT_EQ(device.language(), "de");
  EXPECT_EQ(device.timeZone(), "Europe/Vienna");
  EXPECT_EQ(device.make(), "Apple");
  EXPECT_EQ(device.model(), "iPhone");
  EXPECT_EQ(device.os(), "iOS");
  EXPECT_EQ(device.osVersion(), "16.4.1");
  EXPECT_EQ(device.width(), 390);
  EXPECT_EQ(device.height(), 844);
  EXPECT_EQ(device.supportedDeviceDimensions(),
            (std::vector<Rtb_LogicalSize>{Rtb_LogicalSize::l320X480, Rtb_LogicalSize::l480X320}));
  EXPECT_EQ(device.connectionType(), Rtb_ConnectionType::wifi);
  // Carrier and MCC-MNC are empty because the default connection is Wi-Fi, not cellular.
  EXPECT_EQ(device.carrier(), "");
  EXPECT_EQ(device.mccmnc(), "");
  ASSERT_TRUE(device.hasBattery() && device.hasAudio());
  EXPECT_FLOAT_EQ(device.battery().level(), 0.75f);
  EXPECT_EQ(device.battery().state(), Tolvar_SDKParameters_SDKDevice_Battery_State::charging);
  EXPECT_TRUE(device.battery().isPowerSaveMode());
  EXPECT_FLOAT_EQ(device.audio().volume(), 0.5f);
  EXPECT_FALSE(device.audio().isMuted());
  EXPECT_EQ(device.storageBytesAvailable(), 64'000'000'000);
  EXPECT_FALSE(device.osSpecific().hasValue());
  // A complete set of facts raises no error.
  EXPECT_TRUE(errors.empty());
}

// Each missing fact becomes an empty string, a zero or an "unknown" value rather than stopping the
// build. An empty battery status becomes level -1 with an unknown state.
TEST_F(SDKParametersTest, MissingFactsFallBackToEmptyAndAbsent) {
  platform.idfa = UUID({});
  platform.idfv.reset();
  platform.storage.reset();
  platform.batteryStatus = {};
  host = std::make_unique<TestBundle>("");
  const Tolvar_SDKParameters record = build();
  EXPECT_EQ(record.bundleID(), "");
  EXPECT_EQ(record.appVersion(), "");
  EXPECT_EQ(record.apiKey(), "");
  EXPECT_TRUE(record.iosSkanIds().empty());
  EXPECT_EQ(record.device().ifa(), "00000000-0000-0000-0000-000000000000");
  EXPECT_TRUE(record.device().limitAdTracking());
  EXPECT_EQ(record.device().idfv(), "");
  EXPECT_EQ(record.device().storageBytesAvailable(), 0);
  EXPECT_FLOAT_EQ(record.device().battery().level(), -1.0f);
  EXPECT_EQ(record.device().battery().state(), Tolvar_SDKParameters_SDKDevice_Battery_State::unknownBatteryState);
}

// The privacy flags are read again at every build. consentV2 stays absent until consent is set,
// then carries the set value, while the older `consent` field stays false even when consent is
// given.
TEST_F(SDKParametersTest, PrivacyFlagsAreReadAtEveryBuild) {
  Tolvar_SDKParameters record = build();
  EXPECT_FALSE(record.user().consent());
  EXPECT_FALSE(record.user().isAgeRestricted());
  EXPECT_FALSE(record.user().hasConsentV2());
  EXPECT_FALSE(record.regs().gdpr());

  privacy.setHasUserConsent(false);
  record = build();
  ASSERT_TRUE(record.user().hasConsentV2());
  EXPECT_FALSE(record.user().consentV2().value());
  EXPECT_FALSE(record.user().consent());

  privacy.setHasUserConsent(true);
  privacy.setIsAgeRestrictedUser(true);
  privacy.setIsGDPRApplicable(true);
  record = build();
  EXPECT_TRUE(record.user().consentV2().value());
  EXPECT_FALSE(record.user().consent());
  EXPECT_TRUE(record.user().isAgeRestricted());
  EXPECT_TRUE(record.regs().gdpr());
}

// A record keeps nothing for the next: what changed on the device between
// two builds shows in the second.
TEST_F(SDKParametersTest, EveryBuildTakesTheDeviceAsItStandsThen) {
  using Record = Tolvar_SDKParameters_SDKDevice;
  // `change` alters one fact on the platform, and `shows` tells whether a device record reflects
  // that change.
  struct Case {
    std::string name;
    std::function<void(FakeDevicePlatform&)> change;
    std::function<bool(const Record&)> shows;
  };
  const std::vector<Case> cases = {
      {"battery", [](FakeDevicePlatform& p) { p.batteryStatus = {0.2f, BatteryState::unplugged}; },
       [](const Record& d) {
         return d.battery().level() == 0.2f &&
                d.battery().state() == Tolvar_SDKParameters_SDKDevice_Battery_State::unplugged;
       }},
      {"low-power mode", [](FakeDevicePlatform& p) { p.lowPowerMode = false; },
       [](const Record& d) { return !d.battery().isPowerSaveMode(); }},
      {"connection lost", [](FakeDevicePlatform& p) { p.reachability = ReachabilityFlags{}; },
       [](const Record& d) { return d.connectionType() == Rtb_ConnectionType::unknownConnectionType; }},
      {"free storage", [](FakeDevicePlatform& p) { p.storage = 1'000; },
       [](const Record& d) { return d.storageBytesAvailable() == 1'000; }},
      {"ad tracking limited", [](FakeDevicePlatform& p) { p.idfa = UUID({}); },
       [](const Record& d) { return d.limitAdTracking(); }},
      {"time zone", [](FakeDevicePlatform& p) { p.timeZone = "Asia/Tokyo"; },
       [](const Record& d) { return d.timeZone() == "Asia/Tokyo"; }},
      {"volume", [](FakeDevicePlatform& p) { p.volume = 0.0f; },
       [](const Record& d) { return d.audio().volume() == 0.0f; }},
  };
  // The platform is reset to its defaults first. The default record must not already show the
  // change, or the case would pass without the rebuild proving anything.
  for (const Case& c : cases) {
    platform = FakeDevicePlatform();
    ASSERT_FALSE(c.shows(buildDevice())) << c.name;
    c.change(platform);
    EXPECT_TRUE(c.shows(buildDevice())) << c.name;
  }
}

TEST(SKAdNetworkVersionTest, FollowsTheFeatureLevel) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"17.0", "3.0"},  {"14.6", "3.0"}, {"14.5.1", "2.2"}, {"14.5", "2.2"}, {"14.4.2", "2.0"},
      {"14.0", "2.0"},  {"14", "2.0"},   {"13.7", "1.0"},   {"11.3", "1.0"}, {"11.2.9", ""},
      {"6.1.0-13-amd64", ""}, {"", ""}, {"unknown", ""},
  };
  for (const auto& [version, skan] : cases) {
    EXPECT_EQ(skanVersionForFeatureLevel(OperatingSystemVersion::parse(version)), skan) << version;
  }
}

// The branches follow the feature level; the record still reports the real
// system version.
TEST_F(SDKParametersTest, FeatureLevelPicksTheSKAdNetworkVersionAndTheSystemVersionStaysReal) {
  // This system version parses to no SKAdNetwork version on its own. The record still reports 3.0
  // because the feature level, not this string, picks the version.
  platform.version = "6.1.0-13-amd64";
  EXPECT_EQ(FeatureLevel::current(), FeatureLevel::kNewest);
  Tolvar_SDKParameters record = build();
  EXPECT_EQ(record.iosSkanVersion(), "3.0");
  EXPECT_EQ(record.device().osVersion(), "6.1.0-13-amd64");

  // Lowering the feature level to 14.5 moves the version to 2.2 per the mapping above, while
  // osVersion keeps the real string. TestEnvironment restores the level afterwards.
  FeatureLevel::set({14, 5});
  record = build();
  EXPECT_EQ(record.iosSkanVersion(), "2.2");
  EXPECT_EQ(record.device().osVersion(), "6.1.0-13-amd64");
}

// A phone offers 320x480 for portrait orientations, upside down included, and 480x320 for either
// landscape one; a pad offers 768x1024 and 1024x768. An empty mask offers no size, and TV or
// unspecified idioms give an unknown device type and no sizes.
TEST_F(SDKParametersTest, SupportedDimensionsFollowTheDeviceTypeAndOrientations) {
  using L = Rtb_LogicalSize;
  struct Case {
    UserInterfaceIdiom idiom;
    InterfaceOrientationMask orientations;
    Rtb_DeviceType type;
    std::vector<L> sizes;
  };
  const std::vector<Case> cases = {
      {UserInterfaceIdiom::phone, kOrientationAll, Rtb_DeviceType::phone, {L::l320X480, L::l480X320}},
      {UserInterfaceIdiom::phone, kOrientationLandscapeLeft, Rtb_DeviceType::phone, {L::l480X320}},
      {UserInterfaceIdiom::phone, kOrientationLandscapeRight, Rtb_DeviceType::phone, {L::l480X320}},
      {UserInterfaceIdiom::phone, kOrientationPortraitUpsideDown, Rtb_DeviceType::phone, {L::l320X480}},
      {UserInterfaceIdiom::phone, 0, Rtb_DeviceType::phone, {}},
      {UserInterfaceIdiom::pad, kOrientationPortrait, Rtb_DeviceType::tablet, {L::l768X1024}},
      {UserInterfaceIdiom::pad, kOrientationAll, Rtb_DeviceType::tablet, {L::l768X1024, L::l1024X768}},
      {UserInterfaceIdiom::tv, kOrientationAll, Rtb_DeviceType::unknownDeviceType, {}},
      {UserInterfaceIdiom::unspecified, kOrientationAll, Rtb_DeviceType::unknownDeviceType, {}},
  };
  for (const Case& c : cases) {
    platform.idiom = c.idiom;
    platform.orientations = c.orientations;
    const Tolvar_SDKParameters_SDKDevice device = buildDevice();
    EXPECT_EQ(device.deviceType(), c.type) << static_cast<int>(c.idiom) << " " << c.orientations;
    EXPECT_EQ(device.supportedDeviceDimensions(), c.sizes) << static_cast<int>(c.idiom) << " " << c.orientations;
  }
}

TEST_F(SDKParametersTest, ConnectionTypeFromReachabilityAndTheRadioTechnology) {
  namespace RAT = RadioAccessTechnology;
  // The fields are name, MCC and MNC; the record joins the codes with a dash, giving "310-260".
  const Carrier carrier{"Carrier A", "310", "260"};
  // Two maps keyed by service identifier: one gives each service's carrier, the other its radio
  // technology.
  const CellularServices lte{{{"0000000100000001", carrier}}, {{"0000000100000001", std::string(RAT::kLTE)}}};
  const ReachabilityFlags cellular{.reachable = true, .isWWAN = true};
  struct Case {
    std::string name;
    std::optional<ReachabilityFlags> flags;
    CellularServices services;
    std::string featureLevel;
    Rtb_ConnectionType type;
    std::string carrier;
    std::string mccmnc;
    // The technology reported as unknown, if any.
    std::string_view unknownTechnology = {};
  };
  using T = Rtb_ConnectionType;
  // Wi-Fi needs reachability without a required connection, or a connection made on traffic.
  // On-demand with user intervention, or a required connection alone, gives unknown. On a cellular
  // link the technology name picks the generation: NR counts as 5G at feature level 14.1, while
  // NRNSA at 14.0 is reported as an unknown technology.
  const std::vector<Case> cases = {
      {"not reachable", ReachabilityFlags{}, lte, "16.0", T::unknownConnectionType, "", ""},
      {"no flags", std::nullopt, lte, "16.0", T::unknownConnectionType, "", ""},
      {"wifi", ReachabilityFlags{.reachable = true}, lte, "16.0", T::wifi, "", ""},
      {"wifi on traffic", ReachabilityFlags{.reachable = true, .connectionRequired = true, .connectionOnTraffic = true},
       {}, "16.0", T::wifi, "", ""},
      {"wifi on demand, intervention",
       ReachabilityFlags{.reachable = true, .connectionRequired = true, .connectionOnDemand = true,
                         .interventionRequired = true},
       {}, "16.0", T::unknownConnectionType, "", ""},
      {"connection required", ReachabilityFlags{.reachable = true, .connectionRequired = true}, {}, "16.0",
       T::unknownConnectionType, "", ""},
      {"LTE", cellular, lte, "16.0", T::cellular4G, "Carrier A", "310-260"},
      {"EDGE", cellular, {{{"s", carrier}}, {{"s", std::string(RAT::kEdge)}}}, "16.0", T::cellular2G, "Carrier A",
       "310-260"},
      {"HSDPA", cellular, {{{"s", carrier}}, {{"s", std::string(RAT::kHSDPA)}}}, "16.0", T::cellular3G, "Carrier A",
       "310-260"},
      {"NR on 14.1", cellular, {{{"s", carrier}}, {{"s", std::string(RAT::kNR)}}}, "14.1", T::cellular5G,
       "Carrier A", "310-260"},
      {"NRNSA on 14.0", cellular, {{{"s", carrier}}, {{"s", std::string(RAT::kNRNSA)}}}, "14.0",
       T::unknownConnectionType, "Carrier A", "310-260", RAT::kNRNSA},
      {"first service with a technology",
       cellular,
       {{{"a", Carrier{"First", "1", "2"}}, {"b", Carrier{"Second", "3", "4"}}, {"c", Carrier{"Third", "5", "6"}}},
        {{"b", std::string(RAT::kLTE)}, {"c", std::string(RAT::kGPRS)}}},
       "16.0", T::cellular4G, "Second", "3-4"},
      {"no service with a technology", cellular, {{{"a", carrier}}, {}}, "16.0", T::unknownConnectionType, "", ""},
      {"network code empty", cellular, {{{"s", Carrier{"C", "310", ""}}}, {{"s", std::string(RAT::kLTE)}}}, "16.0",
       T::cellular4G, "C", ""},
      {"no carrier name", cellular, {{{"s", Carrier{std::nullopt, "310", std::nullopt}}}, {{"s", std::string(RAT::kLTE)}}},
       "16.0", T::cellular4G, "", ""},
  };
  platform.version = "13.0";  // the feature level alone picks the branch
  // Each case sets its own reachability, services and feature level, and clears earlier errors, so
  // the error count checks only that case.
  for (const Case& c : cases) {
    platform.reachability = c.flags;
    platform.cellular = c.services;
    FeatureLevel::set(OperatingSystemVersion::parse(c.featureLevel));
    errors.clear();
    const Tolvar_SDKParameters_SDKDevice device = buildDevice();
    EXPECT_EQ(device.connectionType(), c.type) << c.name;
    EXPECT_EQ(device.carrier(), c.carrier) << c.name;
    EXPECT_EQ(device.mccmnc(), c.mccmnc) << c.name;
    // Only the cases that name a technology may raise an error: exactly one, carrying the raw
    // technology string as its message.
    ASSERT_EQ(errors.size(), c.unknownTechnology.empty() ? 0u : 1u) << c.name;
    if (!c.unknownTechnology.empty()) {
      EXPECT_EQ(errors[0].sdkError().reason(), Reason::unknownRadioAccessTechnology);
      EXPECT_EQ(errors[0].sdkError().message(), c.unknownTechnology);
    }
  }
}

// An unrecognised technology string leaves the connection type unknown, but the carrier and its
// codes are still filled in. The raw string is reported once as an SDK error.
TEST_F(SDKParametersTest, UnknownRadioTechnologyIsReportedAndTheCarrierStillFilled) {
  platform.reachability = ReachabilityFlags{.reachable = true, .isWWAN = true};
  platform.cellular = {{{"s", Carrier{"C", "262", "01"}}}, {{"s", "CTRadioAccessTechnology6G"}}};
  const Tolvar_SDKParameters_SDKDevice device = buildDevice();
  EXPECT_EQ(device.connectionType(), Rtb_ConnectionType::unknownConnectionType);
  EXPECT_EQ(device.carrier(), "C");
  EXPECT_EQ(device.mccmnc(), "262-01");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], makeSDKError(Reason::unknownRadioAccessTechnology, "CTRadioAccessTechnology6G"));
}

// Every fact is serialized and decoded again, so invalid UTF-8 would make the record unreadable.
// Each invalid sequence becomes one U+FFFD, as the expected values show, including the reported
// technology in the error.
TEST_F(SDKParametersTest, TextFactsThatAreNotUTF8AreMadeValidSoTheRecordDecodes) {
  platform.locale = "de_D\xC3.UTF-8";
  platform.timeZone = "Europe/\xFFVienna";
  platform.modelName = "Board \xE2\x82";
  platform.reachability = ReachabilityFlags{.reachable = true, .isWWAN = true};
  platform.cellular = {{{"s", Carrier{"Net\xC0", "262", "01"}}}, {{"s", "Radio\x80"}}};
  const Tolvar_SDKParameters record = build();

  const std::optional<Tolvar_SDKParameters> decoded = Tolvar_SDKParameters::fromBytes(record.serializedBytes());
  ASSERT_TRUE(decoded.has_value());
  const Tolvar_SDKParameters_SDKDevice& device = decoded->device();
  EXPECT_EQ(device.locale(), "de_D\uFFFD.UTF-8");
  EXPECT_EQ(device.timeZone(), "Europe/\uFFFDVienna");
  EXPECT_EQ(device.model(), "Board \uFFFD");
  EXPECT_EQ(device.carrier(), "Net\uFFFD");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].sdkError().message(), "Radio\uFFFD");
  EXPECT_TRUE(Tolvar_Error::fromBytes(errors[0].serializedBytes()).has_value());
}

// If the reachability monitor cannot be created, the connection is unknown and one error with an
// empty message is reported. The rest of the record, such as osVersion, is still built.
TEST_F(SDKParametersTest, MonitorThatCannotBeMadeIsReportedAndTheRecordStillBuilt) {
  platform.monitorAvailable = false;
  const Tolvar_SDKParameters record = build();
  EXPECT_EQ(record.device().connectionType(), Rtb_ConnectionType::unknownConnectionType);
  EXPECT_EQ(record.device().osVersion(), "16.4.1");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].sdkError().reason(), Reason::reachabilityInitializationFailed);
  EXPECT_EQ(errors[0].sdkError().message(), "");
}

// Width and height each pass through a checked truncation to an integer: NaN, infinity and 1e300
// (outside the int64 range) give 0, while -844.7 truncates toward zero to -844.
TEST_F(SDKParametersTest, ScreenSizesThatAreNotFiniteIntegersGiveZero) {
  const double huge = 1e300;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  platform.screen = {nan, infinity};
  EXPECT_EQ(buildDevice().width(), 0);
  EXPECT_EQ(buildDevice().height(), 0);
  platform.screen = {huge, -844.7};
  EXPECT_EQ(buildDevice().width(), 0);
  EXPECT_EQ(buildDevice().height(), -844);
}

// In range means -2^63 inclusive up to 2^63 exclusive. The largest double below 2^63 is 2^63 -
// 1024, which is 0x7FFFFFFFFFFFFC00, and -2^63 - 4096 falls below the range.
TEST(CheckedConversionTest, TruncatesTowardZeroWithinRangeOnly) {
  EXPECT_EQ(truncatedInt64(250.7), 250);
  EXPECT_EQ(truncatedInt64(-0.9), 0);
  EXPECT_EQ(truncatedInt64(-0x1p63), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(truncatedInt64(std::nextafter(0x1p63, 0.0)), 0x7FFFFFFFFFFFFC00);
  EXPECT_EQ(truncatedInt64(0x1p63), std::nullopt);
  EXPECT_EQ(truncatedInt64(-0x1p63 - 4096.0), std::nullopt);
  EXPECT_EQ(truncatedInt64(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(truncatedInt64(-std::numeric_limits<double>::infinity()), std::nullopt);
}

// Trailing NUL padding and non-printing bytes at the ends are removed, and an inner space is kept.
// A field with a non-ASCII byte anywhere, even after a NUL, gives an empty identifier.
TEST(ModelIdentifierTest, MachineFieldIsTrimmedASCII) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string("x86_64") + std::string(59, '\0'), "x86_64"},
      {std::string("\x01iPad13,4\x7F\0", 11), "iPad13,4"},
      {std::string(65, '\0'), ""},
      {"ar\xC3\xA9m", ""},
      {std::string("arm64\0\xFF", 7), ""},
      {"a b", "a b"},
  };
  for (const auto& [field, identifier] : cases) EXPECT_EQ(modelIdentifierFromMachineField(field), identifier);
}

}  // namespace
}  // namespace QuorvelAds
