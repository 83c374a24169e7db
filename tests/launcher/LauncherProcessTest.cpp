// The launcher run as a process from a throw-away app bundle, against the
// engine frameworks it may meet: none at all, broken ones, and a probe engine
// that reports every call it receives. In every case the launcher ends with
// status 0 and writes nothing. Where memory runs out, it says so and ends
// with status 1.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuorvelAds/platform/SanitizerRuntime.h"
#include "TemporaryAppBundle.h"

namespace QuorvelApp::Testing {
namespace {

namespace fs = std::filesystem;

const std::string kEngine = "Frameworks/UnityFramework.framework/UnityFramework";

enum class Framework {
    absent,                   // no Frameworks folder at all
    emptyFolder,              // the framework folder without an executable
    notALoadableModule,       // a text file where the executable should be
    noEntryPoint,             // a module that exports no principal class
    engineWithoutItsLibrary,  // a probe engine, with a library it links missing
    engineWithItsLibrary,     // the same probe engine, with that library beside it
    engineWithoutItsSdk,      // the demo engine, with the SDK it links missing
    probe,                    // the probe engine, as QUORVEL_PROBE_ENGINE says
};

struct LaunchCase {
    const char* name;
    Framework framework;
    const char* probeBehaviour;
    // The calls the probe engine reports; none when it is never called.
    std::optional<std::vector<std::string>> calls;
};

void PrintTo(const LaunchCase& launchCase, std::ostream* out)
{
    *out << launchCase.name;
}

class LauncherProcessTest : public testing::TestWithParam<LaunchCase> {
};

const std::string kRun = "runUIApplicationMainWithArgc: argc=2, the process's own vector";
const std::string kHeader = "setExecuteHeader: the main executable's ELF header";

const LaunchCase kCases[] = {
    {"NoFrameworksFolder", Framework::absent, "", std::nullopt},
    {"EmptyFrameworkFolder", Framework::emptyFolder, "", std::nullopt},
    {"NotALoadableModule", Framework::notALoadableModule, "", std::nullopt},
    {"ModuleWithoutEntryPoint", Framework::noEntryPoint, "", std::nullopt},
    {"EngineWhoseLibraryIsMissing", Framework::engineWithoutItsLibrary, "", std::nullopt},
    {"EngineWithItsLibrary", Framework::engineWithItsLibrary, "",
     std::vector<std::string>{"BundlePrincipalClass", "getInstance", "appController", kHeader, kRun}},
    {"EngineWhoseSdkIsMissing", Framework::engineWithoutItsSdk, "", std::nullopt},
    {"NoPrincipalClass", Framework::probe, "no-class", std::vector<std::string>{"BundlePrincipalClass"}},
    {"NoInstance", Framework::probe, "no-instance", std::vector<std::string>{"BundlePrincipalClass", "getInstance"}},
    {"NoAppControllerGetsTheHeader", Framework::probe, "",
     std::vector<std::string>{"BundlePrincipalClass", "getInstance", "appController", kHeader, kRun}},
    {"ExistingAppControllerGetsNoHeader", Framework::probe, "app-controller",
     std::vector<std::string>{"BundlePrincipalClass", "getInstance", "appController", kRun}},
};

TEST_P(LauncherProcessTest, EndsWithStatusZeroAndNoOutput)
{
    const LaunchCase& launchCase = GetParam();
    TemporaryAppBundle bundle;
    switch (launchCase.framework) {
    case Framework::absent:
        break;
    case Framework::emptyFolder:
        bundle.makeFrameworkFolder();
        break;
    case Framework::notALoadableModule:
        bundle.writeEngineExecutable("not a loadable module\n");
        break;
    case Framework::noEntryPoint:
        bundle.install(QUORVEL_MODULE_WITHOUT_ENTRY_POINT_PATH, kEngine);
        break;
    case Framework::engineWithoutItsLibrary:
        bundle.install(QUORVEL_PROBE_ENGINE_NEEDING_A_LIBRARY_PATH, kEngine);
        break;
    case Framework::engineWithItsLibrary:
        bundle.install(QUORVEL_PROBE_ENGINE_NEEDING_A_LIBRARY_PATH, kEngine);
        bundle.install(QUORVEL_PROBE_ENGINE_LIBRARY_PATH,
                       fs::path(kEngine).parent_path() / fs::path(QUORVEL_PROBE_ENGINE_LIBRARY_PATH).filename());
        break;
    case Framework::engineWithoutItsSdk:
        // Without Frameworks/QuorvelAds.framework the engine does not load:
        // it finds the SDK through its run path in the bundle, nowhere else.
        bundle.install(QUORVEL_DEMO_ENGINE_PATH, kEngine);
        break;
    case Framework::probe:
        bundle.install(QUORVEL_PROBE_ENGINE_PATH, kEngine);
        break;
    }

    ProcessResult result = bundle.runLauncher({"--level=1"}, {"QUORVEL_PROBE_REPORT=" + bundle.reportPath().string(),
                                                              std::string("QUORVEL_PROBE_ENGINE=") + launchCase.probeBehaviour});

    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    if (!launchCase.calls) {
        EXPECT_FALSE(fs::exists(bundle.reportPath())) << readFile(bundle.reportPath());
        return;
    }
    std::string expected;
    for (const std::string& call : *launchCase.calls) {
        expected += call + "\n";
        if (call == kRun) {
            expected += "argv[0]=" + bundle.launcherPath().string() + "\nargv[1]=--level=1\n";
        }
    }
    EXPECT_EQ(readFile(bundle.reportPath()), expected);
}

INSTANTIATE_TEST_SUITE_P(Frameworks, LauncherProcessTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LaunchCase>& param) { return std::string(param.param.name); });

TEST(LauncherArguments, ReachTheMainLoopAsTheProcessReceivedThem)
{
    TemporaryAppBundle bundle;
    bundle.install(QUORVEL_PROBE_ENGINE_PATH, kEngine);

    ProcessResult result = bundle.runLauncher({"", "two words", "-x", "--", "caf\xc3\xa9\t\\"},
                                              {"QUORVEL_PROBE_REPORT=" + bundle.reportPath().string()});

    EXPECT_EQ(result.exitStatus, 0);
    std::string report = readFile(bundle.reportPath());
    std::string runLine = "runUIApplicationMainWithArgc: argc=6, the process's own vector\n"
                          "argv[0]=" + bundle.launcherPath().string() + "\n"
                          "argv[1]=\n"
                          "argv[2]=two words\n"
                          "argv[3]=-x\n"
                          "argv[4]=--\n"
                          "argv[5]=caf\\xc3\\xa9\\x09\\x5c\n";
    EXPECT_NE(report.find(runLine), std::string::npos) << report;
}

// Memory that runs out as the app starts: the launcher's allocations fail
// from the first on, then from the second on, and so on (an operator new
// preloaded into it), through its own steps and the engine's calls, until
// they go through. Each run that memory failed says so in one line and ends
// with status 1, never by a signal or terminate.
TEST(LauncherWithoutMemory, SaysSoAndEndsWithStatusOne)
{
#ifdef QUORVEL_SANITIZER_RUNTIME
    GTEST_SKIP() << "a sanitizer's runtime in the launcher comes before a preloaded operator new";
#else
    TemporaryAppBundle bundle;
    bundle.install(QUORVEL_PROBE_ENGINE_PATH, kEngine);
    constexpr int kMostRuns = 500;
    int failedRuns = 0;
    for (;; ++failedRuns) {
        ASSERT_LT(failedRuns, kMostRuns) << "the launcher did not get through";
        ProcessResult result = bundle.runLauncher(
            {}, {std::string("LD_PRELOAD=") + QUORVEL_FAILING_ALLOCATOR_PRELOAD_PATH,
                 "QUORVEL_FAIL_ALLOCATIONS_FROM=" + std::to_string(failedRuns),
                 "QUORVEL_PROBE_REPORT=" + bundle.reportPath().string()});
        if (result.exitStatus == 0) {
            EXPECT_EQ(result.err, "");
            break;
        }
        SCOPED_TRACE("allocations failing from number " + std::to_string(failedRuns));
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "launcher: out of memory\n");
        EXPECT_EQ(result.out, "");
    }
    // Its own first steps take memory: the bundle's path, the framework's.
    EXPECT_GT(failedRuns, 1);
    EXPECT_NE(readFile(bundle.reportPath()).find("runUIApplicationMainWithArgc"), std::string::npos);
#endif
}

}  // namespace
}  // namespace QuorvelApp::Testing
