// The SDK's start-up in a host laid out as an app (StartHost.cpp), against
// Info.plist files that cannot be read whole: a FIFO (which would block an
// open or a read for ever), a folder, a link to /dev/zero (which never
// ends), a file past the size limit, a malformed and a missing one, each
// as the app's and as the SDK's Info.plist, and both files whole. Each host
// first holds every descriptor under its limit, then frees them:
//   - with every descriptor taken, each start-up call throws
//     std::system_error (EMFILE) naming the call and the file, and keeps
//     nothing: once the descriptors are free the next call reads again;
//   - a refused or missing app's Info.plist gives a whole start, the refused
//     one named with its reason in the log;
//   - a refused or missing SDK's Info.plist is a packaging fault: the
//     process stops at the SDK's first use of it, with a fatal error that
//     says which;
// and no host waits on a file or reads one past its limit: each ends at
// once (the test's time-out would catch one that waits).
//
// The bundle: StartHost with the app's Info.plist beside it, and the SDK's
// shared library with its Info.plist in Frameworks/QuorvelAds.framework,
// where the host finds the library through its run path alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "QuorvelAds/platform/InputLimits.h"
#include "TemporaryAppBundle.h"

namespace QuorvelApp::Testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSDKFolder = "Frameworks/QuorvelAds.framework";

const std::string kAppInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>com.example.start-host</string>
  <key>SKAdNetworkItems</key>
  <array><dict><key>SKAdNetworkIdentifier</key><string>K2M8TQ4XPN.skadnetwork</string></dict></array>
</dict></plist>
)";

// A version of its own, so that the host shows which file it read.
const std::string kSDKInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleShortVersionString</key><string>9.8.7</string>
  <key>TOLVAR_ADDRESS</key><string>http://127.0.0.1:9</string>
  <key>AD_DISPLAY_TIMEOUT_SECS</key><string>15</string>
</dict></plist>
)";

enum class Kind { whole, fifo, folder, linkToDevZero, pastTheLimit, malformed, missing };

// What the SDK says of a file of each kind; nothing of a file read whole.
std::string stateText(Kind kind) {
  switch (kind) {
    case Kind::whole: return "";
    case Kind::fifo:
    case Kind::folder:
    case Kind::linkToDevZero: return "is not a regular file";
    case Kind::pastTheLimit:
      return "is larger than " + std::to_string(QuorvelAds::kPropertyListFileByteLimit) + " bytes";
    case Kind::malformed: return "is malformed";
    case Kind::missing: return "is missing";
  }
  return "";
}

void place(Kind kind, const fs::path& file, const std::string& wholeContents) {
  switch (kind) {
    case Kind::whole: std::ofstream(file, std::ios::binary) << wholeContents; return;
    case Kind::fifo: ASSERT_EQ(mkfifo(file.c_str(), 0644), 0) << std::strerror(errno); return;
    case Kind::folder: fs::create_directory(file); return;
    case Kind::linkToDevZero: fs::create_symlink("/dev/zero", file); return;
    case Kind::pastTheLimit:
      // Sparse: no byte of it is written.
      std::ofstream(file, std::ios::binary).close();
      fs::resize_file(file, QuorvelAds::kPropertyListFileByteLimit + 1);
      return;
    case Kind::malformed: std::ofstream(file, std::ios::binary) << "<plist><dict><key>unfinished"; return;
    case Kind::missing: return;
  }
}

struct StartCase {
  const char* name;
  Kind app;
  Kind sdk;
};

void PrintTo(const StartCase& startCase, std::ostream* out) { *out << startCase.name; }

class InfoPlistStartTest : public ::testing::TestWithParam<StartCase> {};

const StartCase kCases[] = {
    {"BothWhole", Kind::whole, Kind::whole},
    {"AppFIFO", Kind::fifo, Kind::whole},
    {"AppFolder", Kind::folder, Kind::whole},
    {"AppLinkToDevZero", Kind::linkToDevZero, Kind::whole},
    {"AppPastTheLimit", Kind::pastTheLimit, Kind::whole},
    {"AppMalformed", Kind::malformed, Kind::whole},
    {"AppMissing", Kind::missing, Kind::whole},
    {"SDKFIFO", Kind::whole, Kind::fifo},
    {"SDKFolder", Kind::whole, Kind::folder},
    {"SDKLinkToDevZero", Kind::whole, Kind::linkToDevZero},
    {"SDKPastTheLimit", Kind::whole, Kind::pastTheLimit},
    {"SDKMalformed", Kind::whole, Kind::malformed},
    {"SDKMissing", Kind::whole, Kind::missing},
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The lines of the SDK's log on standard error, without their prefix.
std::vector<std::string> logMessages(const std::string& err) {
  std::vector<std::string> messages;
  for (const std::string& line : linesOf(err)) {
    const std::size_t mark = line.find("> ");
    if (line.find(" QuorvelAds[") != std::string::npos && mark != std::string::npos) {
      messages.push_back(line.substr(mark + 2));
    }
  }
  return messages;
}

TEST_P(InfoPlistStartTest, ThrowsWithoutDescriptorsThenStartsOrStopsForAPackagingFault) {
  const StartCase& startCase = GetParam();
  TemporaryAppBundle bundle;
  bundle.link(QUORVEL_START_HOST_PATH, "StartHost");
  bundle.link(QUORVEL_SDK_LIBRARY_PATH, kSDKFolder / QUORVEL_SDK_LIBRARY_SONAME);
  const fs::path appPlist = bundle.path() / "Info.plist";
  const fs::path sdkPlist = bundle.path() / kSDKFolder / "Info.plist";
  place(startCase.app, appPlist, kAppInfoPlist);
  place(startCase.sdk, sdkPlist, kSDKInfoPlist);

  // The library from the bundle alone, as its run path gives it.
  const ProcessResult result = runProcess(bundle.path() / "StartHost", {(bundle.path() / "StartHost").string()},
                                          {"LD_LIBRARY_PATH="}, bundle.path());

  const std::string noDescriptor = ": " + std::generic_category().message(EMFILE);
  const auto threw = [&](const std::string& call, const fs::path& file) {
    return call + " threw std::system_error " + std::to_string(EMFILE) + ": open " + file.string() + noDescriptor;
  };
  std::vector<std::string> expectedOut = {threw("sdkVersion", sdkPlist), threw("initWithAPIKey", sdkPlist)};
  std::vector<std::string> expectedLog;
  if (startCase.sdk != Kind::whole) {
    // Stopped at the version, the SDK's first use of its Info.plist.
    EXPECT_EQ(result.exitStatus, -1) << "the process was not stopped";
    EXPECT_EQ(linesOf(result.out), expectedOut);
    const std::string fault = startCase.sdk == Kind::missing
                                  ? "the SDK's Info.plist is missing from " + (bundle.path() / kSDKFolder).string()
                                  : "the SDK's Info.plist " + sdkPlist.string() + " " + stateText(startCase.sdk);
    EXPECT_EQ(result.err, "QuorvelAds: Fatal error: " + fault + "\n");
    return;
  }
  expectedOut.insert(expectedOut.end(),
                     {"sdkVersion gave 9.8.7", threw("initWithAPIKey", appPlist), "initWithAPIKey returned",
                      "biddingToken gave a token", "initInterstitialAdUnitFor gave a unit"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(linesOf(result.out), expectedOut);
  if (startCase.app != Kind::whole && startCase.app != Kind::missing) {
    expectedLog.push_back("The app's Info.plist " + appPlist.string() + " " + stateText(startCase.app) +
                          ": the SDK goes on without it");
  }
  if (startCase.app != Kind::whole) expectedLog.push_back("Quorvel SKAN ID not found in plist");
  EXPECT_EQ(logMessages(result.err), expectedLog) << result.err;
}

INSTANTIATE_TEST_SUITE_P(InfoPlists, InfoPlistStartTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StartCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace QuorvelApp::Testing
