// The tests' temporary directories: a death test's child, which dies without
// running destructors, leaves what it made in the folder of the program that
// started it, which goes when that program exits, not beside it in the
// system's temporary directory.
#include "platform/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <iterator>

namespace QuorvelAds::testing {
namespace {

namespace fs = std::filesystem;

std::ptrdiff_t entriesOf(const fs::path& folder) {
  return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
}

TEST(TemporaryDirectoryTest, ADeathTestsChildLeavesItsDirectoriesInTheProgramsFolder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const TemporaryDirectory kept;
  const fs::path folder = kept.path().parent_path();
  EXPECT_TRUE(fs::equivalent(folder.parent_path(), fs::temp_directory_path()));
  EXPECT_TRUE(folder.filename().string().starts_with("quorvel-test-"));
  const std::ptrdiff_t before = entriesOf(folder);

  // The child runs this test anew: its `kept`, and `made`, stay behind.
  EXPECT_DEATH(
      {
        const TemporaryDirectory made;
        made.write("left", "behind");
        std::abort();
      },
      "");
  EXPECT_EQ(entriesOf(folder), before + 2);
}

}  // namespace
}  // namespace QuorvelAds::testing
