// The main job as a test: scripts/demo, run against this build (--no-build),
// starts the fake ad server (which writes the bid payload of one ad unit),
// writes the two Info.plists into a copy of Demo.app and runs its launcher,
// which loads the stand-in engine, whose host app drives the SDK through its
// public interface: an HTML and a VAST interstitial from the server and a
// rewarded unified one from the bid payload, then the home screen's banners
// and native ad. The transcript must show each unit's callbacks in their
// order around the platform's steps (pages tapped and clicked through, the
// App Store sheet delivered and closed, the videos played to their end, the
// page's bridge messages and the reward warning, the close; the native ad's
// images and their sizes), the server's impression, VAST tracking and click
// hits, each unit's request and timing metrics, and both reports, carrying
// what the host's steps put in them; the header fields and the parameter
// record printed once; a run that goes wrong must end the script with a
// failure; where memory runs short, the app ends by itself all the same. Each successful run waits for the HTML ad's 5-second
// skip countdown, the 3-second video, the steps in between and the reporters'
// real sends.
//
// The app's lines come in a fixed order among themselves, and so do the
// server's; between the two processes only causality holds, so no check
// relies on the order of an app line against a server line.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "TemporaryAppBundle.h"
#include "platform/support/NoRoomForAThread.h"

namespace QuorvelApp::Testing {
namespace {

namespace fs = std::filesystem;

struct DemoRun {
    ProcessResult process;
    std::vector<std::string> lines;  // of standard output: the transcript
};

DemoRun runDemo(const std::string& name, const std::vector<std::string>& options = {})
{
    fs::path scratch = fs::path(QUORVEL_LAUNCHER_SCRATCH_DIR) / name;
    fs::create_directories(scratch);
    std::vector<std::string> argv{QUORVEL_DEMO_SCRIPT, "--no-build"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(QUORVEL_BUILD_DIR);
    // The script's scratch copy of Demo.app goes below this test's scratch.
    DemoRun run{runProcess(QUORVEL_DEMO_SCRIPT, argv, {"TMPDIR=" + scratch.string()}, scratch), {}};
    std::istringstream out(run.process.out);
    for (std::string line; std::getline(out, line);) {
        run.lines.push_back(line);
    }
    return run;
}

// Whether every one of `expected` is a line of `lines`, in this order (other
// lines may come between).
testing::AssertionResult hasLinesInOrder(const std::vector<std::string>& lines,
                                         const std::vector<std::string>& expected)
{
    auto at = lines.begin();
    for (const std::string& line : expected) {
        at = std::find(at, lines.end(), line);
        if (at == lines.end()) {
            return testing::AssertionFailure() << "missing, or out of order: \"" << line << "\"";
        }
        ++at;
    }
    return testing::AssertionSuccess();
}

// One call as the fake ad server printed it: its line and the lines indented
// below it, unlabelled.
struct ServerCall {
    std::string line;
    std::vector<std::string> details;
};

// The calls of `method` that the server printed, in order; with `adUnit`,
// only the unit's calls. The script keeps each call's lines in one piece.
std::vector<ServerCall> serverCalls(const std::vector<std::string>& lines, std::string_view method,
                                    std::string_view adUnit = {})
{
    const std::string server = "server | ";
    std::string opening = server + "POST " + std::string(method) + " ";
    if (!adUnit.empty()) {
        opening += std::string(adUnit) + ", ";
    }
    std::vector<ServerCall> found;
    for (auto at = lines.begin(); at != lines.end(); ++at) {
        if (!at->starts_with(opening)) {
            continue;
        }
        ServerCall call{at->substr(server.size()), {}};
        for (auto below = at + 1; below != lines.end() && below->starts_with(server + "  "); ++below) {
            call.details.push_back(below->substr(server.size()));
        }
        found.push_back(std::move(call));
    }
    return found;
}

// The blocks the server printed below `heading` (an indented line of its
// own), each without its indentation.
std::vector<std::vector<std::string>> serverBlocks(const std::vector<std::string>& lines, const std::string& heading)
{
    const std::string server = "server | ";
    const std::string indent = server + "    ";
    std::vector<std::vector<std::string>> blocks;
    for (auto at = std::find(lines.begin(), lines.end(), server + "  " + heading); at != lines.end();
         at = std::find(at, lines.end(), server + "  " + heading)) {
        std::vector<std::string> block;
        for (++at; at != lines.end() && at->starts_with(indent); ++at) {
            block.push_back(at->substr(indent.size()));
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// How often the server answered a GET of `path`.
long hitsOf(const std::vector<std::string>& lines, const std::string& path)
{
    const std::string hit = "server | GET " + path + ": 200";
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line == hit || line.starts_with(hit + ", ");
    });
}

// The address the fake ad server listens on (http://127.0.0.1:port); empty
// when it did not say.
std::string serverAddress(const std::vector<std::string>& lines)
{
    const std::string listening = "server | fake-adserver listening on ";
    for (const std::string& line : lines) {
        if (line.starts_with(listening)) {
            return line.substr(listening.size());
        }
    }
    return {};
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// The unit's metric reports with its ad, whichever calls carried them: the
// four lifecycle durations (load, first sight, display, click).
void expectTimingMetrics(const DemoRun& run, const std::string& unit, const std::string& ad)
{
    std::vector<std::string> metrics;
    for (const ServerCall& call : serverCalls(run.lines, "ReportMetric", unit)) {
        if (call.line.starts_with("POST ReportMetric " + unit + ", ad " + ad + ", ")) {
            metrics.insert(metrics.end(), call.details.begin(), call.details.end());
        }
    }
    std::vector<std::string> types;
    for (const std::string& metric : metrics) {
        types.push_back(metric.substr(0, metric.rfind(' ')));
    }
    EXPECT_TRUE(hasLinesInOrder(types,
                                {
                                    "  metric AD_REQUEST_TO_RESPONSE_DURATION_MS",
                                    "  metric AD_RESPONSE_TO_SHOW_DURATION_MS",
                                    "  metric AD_SHOW_TO_DISPLAY_DURATION_MS",
                                    "  metric AD_DISPLAY_TO_CLICK_DURATION_MS",
                                }))
        << unit << "\n"
        << joined(metrics);
}

// The home screen's banners and native ad, after the interstitials: each ad's
// steps in their order (the three go side by side, so only each one's own
// lines are ordered), each callback once, and the server's side of each.
void expectTheHomeScreensAds(const DemoRun& run)
{
    const std::string server = serverAddress(run.lines);
    EXPECT_TRUE(hasLinesInOrder(run.lines, {
                                               "app    | the host lets interstitial demo-rewarded-unified go; its "
                                               "reporter sends what it still holds",
                                               "app    | home screen: two banners and a native ad in the host's own "
                                               "views",
                                           }));
    // Seen while its page still loaded: counted once the page has loaded.
    EXPECT_TRUE(hasLinesInOrder(run.lines,
                                {
                                    "app    | banner demo-banner-html: requestAd",
                                    "app    | banner demo-banner-html: qvBannerDidLoad",
                                    "app    | platform: the HTML banner's page is slow to load",
                                    "app    | banner demo-banner-html: added at the bottom of the window, 390 x 50",
                                    "app    | platform: the HTML banner's page finishes loading",
                                    "app    | banner demo-banner-html: qvBannerImpressionDidTrigger",
                                    "app    | platform: the user taps the HTML banner's page",
                                    "app    | platform: the page asks to open " + server + "/click/demo-banner-html-1",
                                    "app    | banner demo-banner-html: qvBannerModalWillShow",
                                    "app    | banner demo-banner-html: qvBannerClickDidTrigger",
                                    "app    | banner demo-banner-html: qvBannerModalDidShow",
                                    "app    | banner demo-banner-html: qvBannerModalWillHide",
                                    "app    | banner demo-banner-html: qvBannerModalDidHide",
                                }));
    // Its video ready before it was seen: counted at once; clicked from its
    // end screen once the video has ended (and the other sheet has gone).
    EXPECT_TRUE(hasLinesInOrder(
        run.lines, {
                       "app    | banner demo-banner-vast: requestAd",
                       "app    | banner demo-banner-vast: qvBannerDidLoad",
                       "app    | platform: the VAST banner's video has loaded (1000 ms) and is ready for display",
                       "app    | banner demo-banner-vast: added at the top of the window, 300 x 250",
                       "app    | banner demo-banner-vast: qvBannerImpressionDidTrigger",
                       "app    | platform: the VAST banner's video has ended; the user taps its end screen",
                       "app    | banner demo-banner-vast: qvBannerModalWillShow",
                       "app    | banner demo-banner-vast: qvBannerClickDidTrigger",
                       "app    | banner demo-banner-vast: qvBannerModalDidShow",
                       "app    | banner demo-banner-vast: qvBannerModalWillHide",
                       "app    | banner demo-banner-vast: qvBannerModalDidHide",
                   }));
    EXPECT_TRUE(hasLinesInOrder(run.lines, {
                                               "app    | banner demo-banner-html: qvBannerModalDidHide",
                                               "app    | platform: the VAST banner's video has ended; the user taps "
                                               "its end screen",
                                           }));
    // The host's adapters hear the ad's parts in their order; the SDK draws
    // them into the host's views. The images arrive while the views are
    // watched: before or after the impression, and before the tap.
    const std::string native = "app    | native demo-native: ";
    EXPECT_TRUE(hasLinesInOrder(run.lines,
                                {
                                    native + "requestAd",
                                    native + "qvNativeDidLoad",
                                    native + "populateWithAdapter",
                                    native + "adapter setTitle \"Quorvel Quest\"",
                                    native + "adapter setDescription \"A sample native ad served by the fake ad "
                                             "server.\"",
                                    native + "adapter setCallToAction \"Install\"",
                                    native + "adapter setIconURL \"/images/native-icon.jpg\"",
                                    native + "adapter setMainImageURL \"/images/native-main.png\"",
                                    native + "prepareWithViewAdapter: the views become tappable and watched",
                                    native + "renderAd",
                                    native + "the views show the title \"Quorvel Quest\", the description \"A "
                                             "sample native ad served by the fake ad server.\" and the call to "
                                             "action \"Install\"",
                                    native + "the main image shows, 40 x 21 pixels (/images/native-main.png)",
                                    native + "the icon shows, 16 x 16 pixels (/images/native-icon.jpg)",
                                    "app    | platform: the user taps the native ad's call to action",
                                    native + "qvNativeWillLeaveApplication",
                                    native + "qvNativeClickDidTrigger",
                                    "app    | platform: the system opens " + server +
                                        "/landing/demo-native-1 outside the app",
                                }));
    EXPECT_TRUE(hasLinesInOrder(run.lines, {
                                               native + "renderAd",
                                               native + "qvNativeImpressionDidTrigger",
                                               "app    | platform: the user taps the native ad's call to action",
                                           }));
    EXPECT_TRUE(hasLinesInOrder(run.lines, {
                                               "app    | the host closes its home screen: it takes the ads off the "
                                               "screen and lets their units go; their reporters send what they "
                                               "still hold",
                                               "app    | the run went as expected",
                                           }));
    for (const std::string unit : {"banner demo-banner-html: ", "banner demo-banner-vast: "}) {
        for (const char* callback : {"qvBannerDidLoad", "qvBannerImpressionDidTrigger", "qvBannerModalWillShow",
                                     "qvBannerClickDidTrigger", "qvBannerModalDidShow", "qvBannerModalWillHide",
                                     "qvBannerModalDidHide"}) {
            EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "app    | " + unit + callback), 1)
                << unit << callback;
        }
    }
    for (const char* callback : {"qvNativeDidLoad", "qvNativeImpressionDidTrigger", "qvNativeWillLeaveApplication",
                                 "qvNativeClickDidTrigger"}) {
        EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), native + callback), 1) << callback;
    }

    // The server's side: the images once each; each ad's impression and
    // click once; the VAST banner's own impression and tracking once each.
    for (const char* path :
         {"/images/native-main.png", "/images/native-icon.jpg", "/impression/demo-banner-html-1",
          "/click/demo-banner-html-1", "/impression/demo-banner-vast-1", "/click/demo-banner-vast-1",
          "/vast/impression/demo-banner-vast-1", "/vast/start/demo-banner-vast-1", "/vast/midpoint/demo-banner-vast-1",
          "/vast/complete/demo-banner-vast-1", "/vast/end-screen/demo-banner-vast-1",
          "/vast/companion-click/demo-banner-vast-1", "/impression/demo-native-1", "/click/demo-native-1"}) {
        EXPECT_EQ(hitsOf(run.lines, path), 1) << path;
    }
    // Each request asks for its unit's size (0 for a flexible dimension: the
    // HTML banner's width, both of the native ad's), once.
    for (const auto& [unit, slot] : {std::pair{"demo-banner-html", "0 x 50"}, std::pair{"demo-banner-vast", "300 x 250"},
                                     std::pair{"demo-native", "0 x 0"}}) {
        const std::vector<ServerCall> requests = serverCalls(run.lines, "RequestAds", unit);
        ASSERT_EQ(requests.size(), 1u) << unit;
        EXPECT_TRUE(requests[0].line.starts_with("POST RequestAds " + std::string(unit) + ", slot " + slot + ", "))
            << requests[0].line;
    }
    for (const auto& [unit, ad] : {std::pair{"demo-banner-html", "demo-banner-html-1"},
                                   std::pair{"demo-banner-vast", "demo-banner-vast-1"},
                                   std::pair{"demo-native", "demo-native-1"}}) {
        expectTimingMetrics(run, unit, ad);
    }
}

// The transcript lines of a callback of the interstitial `unit`.
std::string heard(const std::string& unit, const std::string& callback)
{
    return "app    | interstitial " + unit + ": " + callback;
}

TEST(DemoRun, ShowsEveryKindOfAdAndDeliversTheirReports)
{
    DemoRun run = runDemo("demo-run");
    const std::string server = serverAddress(run.lines);
    const std::string html = "demo-interstitial";
    const std::string vast = "demo-vast-interstitial";
    const std::string unified = "demo-rewarded-unified";

    EXPECT_EQ(run.process.exitStatus, 0) << run.process.out;
    EXPECT_EQ(run.process.err, "");
    // The SDK came in with the engine and read its version from its bundle;
    // then the host's steps, ad after ad, up to its own verdict and the
    // script's.
    EXPECT_TRUE(hasLinesInOrder(
        run.lines,
        {
            "app    | QuorvelAds " QUORVEL_PROJECT_VERSION,
            "app    | platform: the app's key window is up, with its root view controller",
            "app    | initWithAPIKey: the key is stored",
            // The HTML interstitial, from the server.
            "app    | interstitial demo-interstitial: requestAd",
            "app    | interstitial demo-interstitial: showAdWith before the ad is ready: nothing shown, the SDK "
            "reports the mistake",
            heard(html, "qvInterstitialDidLoad"),
            "app    | interstitial demo-interstitial: showAdWith the root view controller",
            heard(html, "qvInterstitialWillShow"),
            heard(html, "qvInterstitialImpressionDidTrigger"),
            heard(html, "qvInterstitialDidShow"),
            "app    | platform: the user taps the ad's page",
            "app    | platform: the page asks to open " + server + "/click/demo-ad-1",
            heard(html, "qvInterstitialClickDidTrigger"),
            "app    | platform: the App Store delivered the sheet's product",
            "app    | platform: the user closes the App Store sheet; the ad goes on",
            "app    | platform: the user taps the ad's close button",
            heard(html, "qvInterstitialWillHide"),
            heard(html, "qvInterstitialDidHide"),
            "app    | the host lets interstitial demo-interstitial go; its reporter sends what it still holds",
            // The VAST interstitial, from the server.
            "app    | interstitial demo-vast-interstitial: requestAd",
            heard(vast, "qvInterstitialDidLoad"),
            heard(vast, "qvInterstitialWillShow"),
            heard(vast, "qvInterstitialDidShow"),
            "app    | platform: the video has loaded; it plays to its end",
            heard(vast, "qvInterstitialImpressionDidTrigger"),
            "app    | platform: the video played to its end; the end screen shows",
            "app    | platform: the user taps the ad's page",
            "app    | platform: the page asks to open " + server + "/click/demo-vast-1",
            heard(vast, "qvInterstitialClickDidTrigger"),
            "app    | platform: the App Store delivered the sheet's product",
            "app    | platform: the user closes the App Store sheet; the ad goes on",
            "app    | platform: the user taps the ad's close button",
            heard(vast, "qvInterstitialWillHide"),
            heard(vast, "qvInterstitialDidHide"),
            "app    | the host lets interstitial demo-vast-interstitial go; its reporter sends what it still holds",
            // The rewarded unified interstitial, from the bid payload.
            "app    | interstitial demo-rewarded-unified: requestAd with the bid payload",
            heard(unified, "qvInterstitialDidLoad"),
            heard(unified, "qvInterstitialWillShow"),
            heard(unified, "qvInterstitialDidShow"),
            "app    | platform: the page says it has loaded, and that it was seen",
            heard(unified, "qvInterstitialImpressionDidTrigger"),
            "app    | platform: the page asks to close before its reward",
            "app    | platform: the user chooses \"Keep playing\" in the reward warning",
            "app    | platform: the page grants the reward",
            heard(unified, "qvInterstitialWillRewardUser"),
            "app    | platform: the user taps the ad's page",
            "app    | platform: the page asks to open " + server + "/click/demo-unified-1",
            heard(unified, "qvInterstitialClickDidTrigger"),
            "app    | platform: the App Store delivered the sheet's product",
            "app    | platform: the user closes the App Store sheet; the ad goes on",
            "app    | platform: the page asks to close",
            heard(unified, "qvInterstitialWillHide"),
            heard(unified, "qvInterstitialDidHide"),
            "app    | the host lets interstitial demo-rewarded-unified go; its reporter sends what it still holds",
            "app    | the run went as expected",
            "demo   | the demo went as expected",
        }));
    // Each callback comes once, and only the rewarded ad rewards.
    for (const std::string& unit : {html, vast, unified}) {
        for (const char* callback : {"qvInterstitialDidLoad", "qvInterstitialWillShow",
                                     "qvInterstitialImpressionDidTrigger", "qvInterstitialDidShow",
                                     "qvInterstitialClickDidTrigger", "qvInterstitialWillHide",
                                     "qvInterstitialDidHide"}) {
            EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), heard(unit, callback)), 1)
                << unit << " " << callback;
        }
        EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), heard(unit, "qvInterstitialWillRewardUser")),
                  unit == unified ? 1 : 0)
            << unit;
    }
    // The impressions, the VAST tracking and the clicks, each once.
    for (const char* path :
         {"/impression/demo-ad-1", "/click/demo-ad-1", "/impression/demo-vast-1", "/vast/demo-vast-1/impression",
          "/vast/demo-vast-1/creativeView", "/vast/demo-vast-1/start", "/vast/demo-vast-1/firstQuartile",
          "/vast/demo-vast-1/midpoint", "/vast/demo-vast-1/thirdQuartile", "/vast/demo-vast-1/complete",
          "/vast/demo-vast-1/endscreen", "/click/demo-vast-1", "/vast/demo-vast-1/companion-click",
          "/vast/demo-vast-1/close", "/impression/demo-unified-1", "/click/demo-unified-1"}) {
        EXPECT_EQ(hitsOf(run.lines, path), 1) << path;
    }

    // The requests carry the host's key, its app's Info.plist and its
    // privacy signals; the server requires the key. The header fields and the
    // parameter record are the same on every call: printed once. The unified
    // ad came from the bid payload, not from a request.
    const std::vector<std::vector<std::string>> headers =
        serverBlocks(run.lines, "header fields, the same on later calls unless printed again:");
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_TRUE(hasLinesInOrder(headers[0], {"QV-SDK-Version: " QUORVEL_PROJECT_VERSION, "QV-API-Key: <redacted>",
                                             "QV-App-ID: com.quorvel.demo"}))
        << joined(headers[0]);
    const std::vector<std::vector<std::string>> parameters = serverBlocks(
        run.lines, "sdk_parameters, the same on later calls unless printed again (free storage aside):");
    ASSERT_EQ(parameters.size(), 1u);
    EXPECT_TRUE(hasLinesInOrder(parameters[0],
                                {
                                    "bundle_id: \"com.quorvel.demo\"",
                                    "  gdpr: true",
                                    "app_version: \"1.0\"",
                                    "api_key: \"<redacted>\"",
                                    "ios_skan_ids: \"K2M8TQ4XPN.skadnetwork\"",
                                }))
        << joined(parameters[0]);
    for (const std::string& unit : {html, vast}) {
        EXPECT_EQ(serverCalls(run.lines, "RequestAds", unit).size(), 1u) << unit;
    }
    EXPECT_TRUE(serverCalls(run.lines, "RequestAds", unified).empty());

    // The HTML unit's error report: the early showAdWith, with the served ad.
    const std::vector<ServerCall> errors = serverCalls(run.lines, "ReportError", html);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].line.starts_with("POST ReportError demo-interstitial, ad demo-ad-1, 1 error, "))
        << errors[0].line;
    EXPECT_EQ(errors[0].details,
              std::vector<std::string>{"  error SHOW_INTERSTITIAL_CALLED_BEFORE_READY \"state was loading\""});
    // Each unit's metric reports: the four lifecycle durations, with its ad,
    // on the unit's 5-second flush or when the host let it go. (The App Store
    // load times go to the shared reporter, whose flush may come before the
    // end of the run or not.)
    for (const auto& [unit, ad] : {std::pair{html, "demo-ad-1"}, std::pair{vast, "demo-vast-1"},
                                   std::pair{unified, "demo-unified-1"}}) {
        expectTimingMetrics(run, unit, ad);
    }

    expectTheHomeScreensAds(run);
}

TEST(DemoRun, FailsWhenTheServerHasNoAd)
{
    // An empty file is the encoding of an empty batch: no fill.
    fs::path noAds = fs::path(QUORVEL_LAUNCHER_SCRATCH_DIR) / "no-ads.binpb";
    fs::create_directories(noAds.parent_path());
    std::ofstream(noAds, std::ios::binary | std::ios::trunc).close();

    DemoRun run = runDemo("demo-run-without-ads", {"--ads", noAds.string()});

    EXPECT_EQ(run.process.exitStatus, 1) << run.process.out;
    EXPECT_FALSE(serverCalls(run.lines, "RequestAds").empty()) << run.process.out;
    EXPECT_TRUE(hasLinesInOrder(
        run.lines,
        {
            "app    | interstitial demo-interstitial: qvInterstitialDidFailToLoad",
            "app    | the run failed: no ad was loaded",
            "demo   | ok      Demo.app/launcher ended normally",
            "demo   | FAILED  the ad requests were answered with ads",
            "demo   | FAILED  the host app's run went as expected",
            "demo   | the demo did not go as expected",
        }))
        << run.process.out;
}

TEST(DemoRun, EndsByItselfWhereMemoryRunsShort)
{
#ifdef QUORVEL_SANITIZER_MAPS_THREADS
    GTEST_SKIP() << "the sanitizers map memory of their own, which a cap on the address space upsets";
#else
    // Under a cap of 75 MiB on its address space the app's SDK runs out of
    // memory on the first ad's load (the SDK's threads and libraries take
    // most of it), or further on should they take less: either way the app
    // ends normally, with the host's verdict, never by a signal or a
    // terminate.
    DemoRun run = runDemo("demo-run-short-of-memory", {"--memory-cap", "75"});

    EXPECT_EQ(run.process.exitStatus, 1) << run.process.out;
    EXPECT_TRUE(hasLinesInOrder(run.lines,
                                {
                                    "demo   | address space capped at 75 MiB (ulimit -v 76800)",
                                    "demo   | running Demo.app/launcher",
                                    "demo   | ok      Demo.app/launcher ended normally",
                                    "demo   | FAILED  the host app's run went as expected",
                                }))
        << run.process.out;
    EXPECT_TRUE(std::any_of(run.lines.begin(), run.lines.end(), [](const std::string& line) {
        return line.starts_with("app    | the run failed: ");
    })) << run.process.out;
#endif
}

}  // namespace
}  // namespace QuorvelApp::Testing
