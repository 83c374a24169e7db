// The launcher's bundle layer over the dynamic loader: which folders make a
// bundle, where its executable is, and how loading and already-loaded
// executables are told apart.
#include "launcher/Bundle.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace QuorvelApp {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh scratch directory under the launcher scratch root, removed again in
// TearDown, so bundles from different tests never share folders.
class LauncherBundleTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(QUORVEL_LAUNCHER_SCRATCH_DIR);
        std::string pattern = (fs::path(QUORVEL_LAUNCHER_SCRATCH_DIR) / "bundle-test-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in pattern in place, so pattern holds the created path
        // afterwards; a failure stops the test before any bundle is made.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        scratch_ = pattern;
    }
    void TearDown() override { fs::remove_all(scratch_); }

    // A bundle folder named `name`, holding a copy of `executable` as its executable.
    fs::path makeBundle(const std::string& name, const fs::path& executable) const
    {
        fs::path folder = scratch_ / name;
        fs::create_directories(folder);
        // An empty executable path makes a bundle folder with no executable inside it.
        if (!executable.empty()) {
            // The copy is named after the folder's stem, so Probe.framework holds Probe.
            fs::copy_file(executable, folder / fs::path(name).stem());
        }
        return folder;
    }

    fs::path scratch_;
};

TEST_F(LauncherBundleTest, IsMadeOnlyForAFolder)
{
    fs::path folder = makeBundle("Empty.framework", {});
    std::ofstream(scratch_ / "file") << "x";

    EXPECT_EQ(Bundle::bundleWithPath((scratch_ / "missing").string()), nullptr);
    // Only an existing directory becomes a bundle; a missing path and a plain file both give null.
    EXPECT_EQ(Bundle::bundleWithPath((scratch_ / "file").string()), nullptr);
    std::unique_ptr<Bundle> bundle = Bundle::bundleWithPath(folder.string());
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->bundlePath(), folder.string());
    // The executable path is derived from the folder name even though nothing exists at
    // folder/Empty.
    EXPECT_EQ(bundle->executablePath(), (folder / "Empty").string());
}

TEST_F(LauncherBundleTest, WithoutALoadableExecutableYieldsNoPrincipalClass)
{
    fs::path noExecutable = makeBundle("Empty.framework", {});
    fs::path noEntryPoint = makeBundle("NoEntry.framework", QUORVEL_MODULE_WITHOUT_ENTRY_POINT_PATH);

    std::unique_ptr<Bundle> empty = Bundle::bundleWithPath(noExecutable.string());
    EXPECT_FALSE(empty->isLoaded());
    EXPECT_FALSE(empty->load());
    EXPECT_EQ(empty->principalClass(), nullptr);

    std::unique_ptr<Bundle> withoutEntryPoint = Bundle::bundleWithPath(noEntryPoint.string());
    // Loading succeeds for a module without the entry point; only principalClass reveals that the
    // entry point is absent.
    EXPECT_TRUE(withoutEntryPoint->load());
    EXPECT_EQ(withoutEntryPoint->principalClass(), nullptr);
}

TEST_F(LauncherBundleTest, AnExecutableAlreadyInTheProcessCountsAsLoaded)
{
    fs::path folder = makeBundle("Probe.framework", QUORVEL_PROBE_ENGINE_PATH);

    std::unique_ptr<Bundle> first = Bundle::bundleWithPath(folder.string());
    EXPECT_FALSE(first->isLoaded());
    EXPECT_EQ(first->principalClass(), nullptr);
    ASSERT_TRUE(first->load());
    EXPECT_TRUE(first->isLoaded());
    const void* principalClass = first->principalClass();
    EXPECT_NE(principalClass, nullptr);

    // A second Bundle for the same folder reports loaded without calling load and returns the same
    // class pointer, so loaded state follows the executable in the process rather than the Bundle
    // object.
    std::unique_ptr<Bundle> second = Bundle::bundleWithPath(folder.string());
    EXPECT_TRUE(second->isLoaded());
    EXPECT_EQ(second->principalClass(), principalClass);
}

}  // namespace
}  // namespace QuorvelApp
