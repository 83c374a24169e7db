// The SDK's own Info.plist settings, the button images and the version:
// readers over test bundles (with packaging faults as death tests), and the
// process-wide values over the real SDK bundle, which the build lays next to
// this test program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvelAds/QuorvelAds.h"
#include "QuorvelAds/core/ButtonImages.h"
#include "QuorvelAds/core/Env.h"
#include "QuorvelAds/core/SDKVersion.h"
#include "TestBundles.h"

namespace QuorvelAds {
namespace {

using testing::TestBundle;

// Fixture for the death tests over malformed or missing SDK settings.
class PackagingFaultTest : public ::testing::Test {
 protected:
  // In the "threadsafe" style, each EXPECT_DEATH re-runs this test program in a new process up to
  // the statement, instead of forking the current one. This matters when threads may already be
  // running.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// parseDisplayTimeout must consume the whole text with no surrounding whitespace, use '.' as the
// decimal point, and give a finite, non-negative decimal value. So "1e400" fails because it
// overflows to infinity, "-0" fails though "0" passes, and hex forms fail.
TEST(DisplayTimeoutTest, WholeTextMustBeANumberInTheCLocale) {
  struct Case {
    std::string text;
    std::optional<double> seconds;
  };
  const std::vector<Case> cases = {
      {"15", 15.0},         {"15.5", 15.5},          {"1e1", 10.0},         {"+15", 15.0},
      {"0", 0.0},           {" 15", std::nullopt},   {"\t15", std::nullopt}, {"15a", std::nullopt},
      {"15 ", std::nullopt}, {"", std::nullopt},     {"15,5", std::nullopt}, {"nan", std::nullopt},
      {"fifteen", std::nullopt}, {std::string("15\0", 3), std::nullopt},
      // Finite, non-negative and decimal only.
      {"inf", std::nullopt},     {"INFINITY", std::nullopt}, {"1e400", std::nullopt}, {"-5", std::nullopt},
      {"-0", std::nullopt},      {"0x10", std::nullopt},     {"0X1p4", std::nullopt}, {"1e-3", 0.001},
  };
  // The quotes around the text in the failure message make whitespace cases such as " 15" and "15
  // " tell apart.
  for (const Case& c : cases) EXPECT_EQ(parseDisplayTimeout(c.text), c.seconds) << '"' << c.text << '"';
}

// Two faults give two messages. A value that is not a string, or no key at all, gives the "missing
// ... or is not a string" message. A string that fails the parse above gives "is not a number".
// EXPECT_DEATH matches its pattern anywhere in the output, so the shorter patterns suffice.
TEST_F(PackagingFaultTest, DisplayTimeoutMustBeANumberInAString) {
  EXPECT_EQ(Env::readAdDisplayTimeout(*TestBundle("<key>AD_DISPLAY_TIMEOUT_SECS</key><string>15</string>")), 15.0);
  EXPECT_DEATH(Env::readAdDisplayTimeout(*TestBundle("<key>AD_DISPLAY_TIMEOUT_SECS</key><string> 15</string>")),
               "AD_DISPLAY_TIMEOUT_SECS in the SDK's Info.plist is not a number");
  EXPECT_DEATH(Env::readAdDisplayTimeout(*TestBundle("<key>AD_DISPLAY_TIMEOUT_SECS</key><string>15a</string>")),
               "is not a number");
  EXPECT_DEATH(Env::readAdDisplayTimeout(*TestBundle("<key>AD_DISPLAY_TIMEOUT_SECS</key><string>inf</string>")),
               "is not a number");
  EXPECT_DEATH(Env::readAdDisplayTimeout(*TestBundle("<key>AD_DISPLAY_TIMEOUT_SECS</key><real>15</real>")),
               "AD_DISPLAY_TIMEOUT_SECS is missing from the SDK's Info.plist or is not a string");
  EXPECT_DEATH(Env::readAdDisplayTimeout(*TestBundle("")), "AD_DISPLAY_TIMEOUT_SECS is missing");
}

// The address comes back exactly as written, trailing slash included. A missing key and a value of
// the wrong type both give the same "is missing" message.
TEST_F(PackagingFaultTest, ServerAddressIsUsedVerbatimAndMustBeAString) {
  EXPECT_EQ(Env::readTolvarAddress(*TestBundle("<key>TOLVAR_ADDRESS</key><string>http://127.0.0.1:8080/</string>")),
            "http://127.0.0.1:8080/");
  EXPECT_DEATH(Env::readTolvarAddress(*TestBundle("")), "TOLVAR_ADDRESS is missing");
  EXPECT_DEATH(Env::readTolvarAddress(*TestBundle("<key>TOLVAR_ADDRESS</key><array/>")), "TOLVAR_ADDRESS is missing");
}

TEST_F(PackagingFaultTest, VersionMustBeAString) {
  EXPECT_EQ(readSDKVersion(*TestBundle("<key>CFBundleShortVersionString</key><string>4.2.0</string>")), "4.2.0");
  EXPECT_DEATH(readSDKVersion(*TestBundle("<key>CFBundleShortVersionString</key><integer>4</integer>")),
               "CFBundleShortVersionString is missing");
  EXPECT_DEATH(readSDKVersion(*TestBundle("")), "CFBundleShortVersionString is missing");
  // A Bundle made with std::nullopt as its file state dies with the Info.plist-missing message,
  // not the key-missing one.
  EXPECT_DEATH(readSDKVersion(Bundle("/nowhere", std::nullopt)), "the SDK's Info.plist is missing");
}

// An SDK's Info.plist not read whole stops the process at the first of its
// settings read, whichever it is, saying why: never a missing file or key
// for a file that was refused.
TEST_F(PackagingFaultTest, AnInfoPlistNotReadWholeStopsTheProcessSayingWhy) {
  // Each file fault is hit through a different reader. This shows the report depends on the file's
  // state, not on which setting is read. A missing file names the bundle directory, while the
  // other faults name the joined path "/nowhere/Info.plist". The trailing "\n" pins the end of
  // each message.
  EXPECT_DEATH(Env::readTolvarAddress(Bundle("/nowhere", PlistFileState::missing)),
               "Fatal error: the SDK's Info.plist is missing from /nowhere\n");
  EXPECT_DEATH(readSDKVersion(Bundle("/nowhere", PlistFileState::notRegularFile)),
               "Fatal error: the SDK's Info.plist /nowhere/Info.plist is not a regular file\n");
  EXPECT_DEATH(Env::readAdDisplayTimeout(Bundle("/nowhere", PlistFileState::tooLarge)),
               "Fatal error: the SDK's Info.plist /nowhere/Info.plist is larger than 4194304 bytes\n");
  EXPECT_DEATH(Env::readTolvarAddress(Bundle("/nowhere", PlistFileState::malformed)),
               "Fatal error: the SDK's Info.plist /nowhere/Info.plist is malformed\n");
}

// Images are found by name without extension, and a dotted name such as "arrow.clockwise" still
// matches "arrow.clockwise.pdf". A bundle without the file dies naming the image.
TEST_F(PackagingFaultTest, ButtonImagesMustBeInTheBundle) {
  const TestBundle withImages("", {"xmark.png", "arrow.clockwise.pdf"});
  const Image close = buttonImage(*withImages, "xmark");
  EXPECT_EQ(close.name(), "xmark");
  EXPECT_EQ(close.file().filename(), "xmark.png");
  EXPECT_EQ(close.renderingMode(), Image::RenderingMode::automatic);
  EXPECT_EQ(buttonImage(*withImages, "arrow.clockwise").file().filename(), "arrow.clockwise.pdf");
  EXPECT_DEATH(buttonImage(*TestBundle(""), "xmark"), "the image \"xmark\" is missing from the SDK bundle");
}

// Reads the real SDK bundle laid beside the test program and compares it with values the build
// passes in as macros.
TEST(SDKBundleTest, ProcessWideValuesComeFromTheSDKBundle) {
  EXPECT_EQ(Quorvel::sdkVersion(), QUORVEL_TEST_PROJECT_VERSION);
  EXPECT_EQ(Env::tolvarAddress(), QUORVEL_TEST_TOLVAR_ADDRESS);
  // The build's timeout text goes through the same parser, so both sides are compared as numbers.
  EXPECT_EQ(Env::adDisplayTimeout(), parseDisplayTimeout(QUORVEL_TEST_AD_DISPLAY_TIMEOUT_SECS));
  EXPECT_EQ(Env::infoPlistString("CFBundleIdentifier"), "com.quorvel.ads");
  // The overlay is a grey of 43 out of 255 in each channel, at alpha 0.8.
  EXPECT_EQ(Env::overlayColor(), (Color{43.0 / 255, 43.0 / 255, 43.0 / 255, 0.8}));
  EXPECT_EQ(closeIconImage().name(), "xmark");
  EXPECT_EQ(replayIconImage().name(), "arrow.clockwise");
}

}  // namespace
}  // namespace QuorvelAds
