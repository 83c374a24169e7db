// Files read whole: regular files of any size, procfs files that give no
// size, what cannot be read, and memory that runs out at each allocation of
// a read; and bounded reads of regular files, which refuse every other kind
// of file at once and name every failure of the system.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "QuorvelAds/platform/WholeFile.h"
#include "platform/support/EveryDescriptorTaken.h"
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

// A socket's file at `file`, bound and left open (the file stays when it
// closes).
void makeSocketFile(const std::filesystem::path& file) {
  const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listening, 0) << std::strerror(errno);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(file.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, file.c_str());
  EXPECT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  close(listening);
}

// Only a regular file within the limit is read; every other kind is
// refused at once, unread (a FIFO without a writer, a link to a device that
// never ends), and only "no such file" is missing.
TEST(WholeFileTest, ABoundedReadTakesOnlyARegularFileWithinItsLimit) {
  constexpr std::size_t kLimit = 10;
  testing::TemporaryDirectory directory;
  const std::filesystem::path& in = directory.path();
  directory.write("at-the-limit", contentsOfSize(kLimit));
  directory.write("past-the-limit", contentsOfSize(kLimit + 1));
  directory.write("empty", "");
  std::filesystem::create_symlink("at-the-limit", in / "link-to-a-file");
  ASSERT_EQ(mkfifo((in / "fifo").c_str(), 0644), 0) << std::strerror(errno);
  std::filesystem::create_directory(in / "folder");
  std::filesystem::create_symlink("/dev/zero", in / "link-to-dev-zero");
  makeSocketFile(in / "socket");
  std::filesystem::create_symlink("nowhere", in / "dangling-link");

  struct Case {
    std::filesystem::path file;
    BoundedFileRead outcome;
    std::string contents;
  };
  const std::vector<Case> cases = {
      {in / "at-the-limit", BoundedFileRead::read, contentsOfSize(kLimit)},
      {in / "empty", BoundedFileRead::read, ""},
      {in / "link-to-a-file", BoundedFileRead::read, contentsOfSize(kLimit)},
      {in / "past-the-limit", BoundedFileRead::tooLarge, ""},
      {in / "fifo", BoundedFileRead::notRegularFile, ""},
      {in / "folder", BoundedFileRead::notRegularFile, ""},
      {in / "link-to-dev-zero", BoundedFileRead::notRegularFile, ""},
      {in / "socket", BoundedFileRead::notRegularFile, ""},
      {in / "missing", BoundedFileRead::missing, ""},
      {in / "dangling-link", BoundedFileRead::missing, ""},
      {in / "at-the-limit" / "file", BoundedFileRead::missing, ""},  // ENOTDIR
  };
  const long descriptorsBefore = openDescriptors();
  for (const Case& c : cases) {
    const BoundedFile read = readBoundedRegularFile(c.file, kLimit);
    EXPECT_EQ(read.outcome, c.outcome) << c.file;
    EXPECT_EQ(read.contents, c.contents) << c.file;
  }
  EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

// A failure of the system other than "no such file" is never taken for a
// missing file: it throws, naming the call, the file and the error.
TEST(WholeFileTest, ABoundedReadThatTheSystemFailsThrowsNamingTheCallAndTheFile) {
  testing::TemporaryDirectory directory;
  directory.write("Info.plist", "<plist/>");
  const std::filesystem::path file = directory.path() / "Info.plist";
  const auto failureOf = [&] {
    try {
      readBoundedRegularFile(file, 100);
    } catch (const std::system_error& error) {
      return std::to_string(error.code().value()) + " " + error.what();
    }
    return std::string("no failure");
  };
  const auto expected = [&](int error) {
    return std::to_string(error) + " open " + file.string() + ": " + std::generic_category().message(error);
  };
  {
    const testing::EveryDescriptorTaken taken;
    EXPECT_EQ(failureOf(), expected(EMFILE));
  }
  if (geteuid() != 0) {  // root reads whatever the permissions say
    std::filesystem::permissions(file, std::filesystem::perms::none);
    EXPECT_EQ(failureOf(), expected(EACCES));
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  }
  EXPECT_EQ(readBoundedRegularFile(file, 100).contents, "<plist/>");
}

// Memory that runs out while a file is read throws std::bad_alloc, and the
// descriptor is closed all the same.
TEST(WholeFileTest, OutOfMemoryAtEachAllocationThrowsAndLeavesNoDescriptorOpen) {
  testing::TemporaryDirectory directory;
  directory.write("regular", contentsOfSize(10'000));
  const std::filesystem::path regular = directory.path() / "regular";
  const auto readWhole = [](const std::filesystem::path& file) { return readWholeFile(file); };
  const auto readBounded = [](const std::filesystem::path& file) {
    return std::optional(readBoundedRegularFile(file, 20'000).contents);
  };
  const std::vector<
      std::pair<std::filesystem::path, std::function<std::optional<std::string>(const std::filesystem::path&)>>>
      reads = {{regular, readWhole}, {"/proc/self/maps", readWhole}, {regular, readBounded}};
  for (const auto& entry : reads) {
    const std::filesystem::path& file = entry.first;
    const auto& reader = entry.second;
    const long failedRuns = testing::sweepAllocationFailures(100, [&](long n) {
      const long descriptorsBefore = openDescriptors();
      std::optional<std::string> read;
      bool threw = false;
      testing::armAllocationFailure(AllocationFailure::once, n);
      try {
        read = reader(file);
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
