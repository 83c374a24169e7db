// Files read whole: regular files of any size, procfs files that give no
// size, what cannot be read, and memory that runs out at each allocation of
// a read.
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include "QuorvelAds/platform/WholeFile.h"
#include "platform/support/TemporaryDirectory.h"
#include "protobuf/failing_allocator.h"

namespace QuorvelAds {
namespace {

using testing::AllocationFailure;

long openDescriptors() {
  long count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

std::string contentsOfSize(std::size_t size) {
  std::string contents(size, '\0');
  for (std::size_t i = 0; i < size; ++i) contents[i] = static_cast<char>('a' + i % 26);
  return contents;
}

TEST(WholeFileTest, ReadsEveryByteOfWhatCanBeRead) {
  testing::TemporaryDirectory directory;
  for (const std::size_t size : {0UL, 1UL, 4095UL, 4096UL, 100'000UL}) {
    const std::string name = "file-" + std::to_string(size);
    directory.write(name, contentsOfSize(size));
    EXPECT_EQ(readWholeFile(directory.path() / name), contentsOfSize(size)) << size << " bytes";
  }
  // A procfs file gives no size, and its contents past the first read's room
  // come all the same.
  const std::optional<std::string> maps = readWholeFile("/proc/self/maps");
  ASSERT_TRUE(maps.has_value());
  EXPECT_GT(maps->size(), 4096U);
  EXPECT_EQ(maps->back(), '\n');

  EXPECT_EQ(readWholeFile(directory.path() / "missing"), std::nullopt);
  EXPECT_EQ(readWholeFile(directory.path()), std::nullopt) << "a directory";
}

// Memory that runs out while a file is read throws std::bad_alloc, and the
// descriptor is closed all the same.
TEST(WholeFileTest, OutOfMemoryAtEachAllocationThrowsAndLeavesNoDescriptorOpen) {
  testing::TemporaryDirectory directory;
  directory.write("regular", contentsOfSize(10'000));
  for (const std::filesystem::path& file : {directory.path() / "regular", std::filesystem::path("/proc/self/maps")}) {
    const long failedRuns = testing::sweepAllocationFailures(100, [&](long n) {
      const long descriptorsBefore = openDescriptors();
      std::optional<std::string> read;
      bool threw = false;
      testing::armAllocationFailure(AllocationFailure::once, n);
      try {
        read = readWholeFile(file);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      const bool failed = testing::disarmAllocationFailure();
      EXPECT_EQ(threw, failed) << file << ", allocation " << n;
      EXPECT_EQ(read.has_value(), !failed) << file << ", allocation " << n;
      EXPECT_EQ(openDescriptors(), descriptorsBefore) << file << ", allocation " << n;
      return failed;
    });
    EXPECT_GE(failedRuns, 1) << file;
  }
}

}  // namespace
}  // namespace QuorvelAds
