#include "QuorvelAds/platform/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <new>
#include <string_view>
#include <system_error>

namespace QuorvelAds {

namespace {

// Closes the descriptor it holds, however the read ends.
class ClosingDescriptor {
 public:
  explicit ClosingDescriptor(int descriptor) : descriptor_(descriptor) {}
  ~ClosingDescriptor() { close(descriptor_); }
  ClosingDescriptor(const ClosingDescriptor&) = delete;
  ClosingDescriptor& operator=(const ClosingDescriptor&) = delete;
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

// The descriptor of `file` opened for reading with `flags` besides; -1 with
// errno set when it cannot be.
int openForReading(const std::filesystem::path& file, int flags) {
  int opened = -1;
  do {
    opened = open(file.c_str(), O_RDONLY | O_CLOEXEC | flags);
  } while (opened < 0 && errno == EINTR);
  return opened;
}

void throwIfOutOfMemory(int error) {
  if (error == ENOMEM) throw std::bad_alloc();
}

[[noreturn]] void throwSystemError(int error, std::string_view call, const std::filesystem::path& file) {
  throwIfOutOfMemory(error);
  throw std::system_error(error, std::generic_category(), std::string(call) + " " + file.string());
}

// Reads `descriptor` to its end into `contents`, growing it by at least
// `room` bytes at a time (room for the whole of a regular file and a byte
// more, so that the read that finds its end needs no more), but to no more
// than `most` bytes: a read that fills `most` stops there. Gives 0, or the
// errno of a read that failed.
int readToEnd(int descriptor, std::size_t room, std::size_t most, std::string& contents) {
  std::size_t filled = 0;
  while (filled < most) {
    if (filled == contents.size()) contents.resize(std::min(most, filled + std::max(room, filled)));
    const ssize_t got = read(descriptor, contents.data() + filled, contents.size() - filled);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  contents.resize(filled);
  return 0;
}

}  // namespace

std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
  const int opened = openForReading(file, 0);
  if (opened < 0) {
    throwIfOutOfMemory(errno);
    return std::nullopt;
  }
  const ClosingDescriptor descriptor(opened);
  // procfs and sysfs files give no size.
  std::size_t room = 4096;
  struct stat status {};
  if (fstat(descriptor.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    room = static_cast<std::size_t>(status.st_size) + 1;
  }
  std::string contents;
  const int error = readToEnd(descriptor.get(), room, std::numeric_limits<std::size_t>::max(), contents);
  throwIfOutOfMemory(error);
  if (error != 0) return std::nullopt;
  return contents;
}

BoundedFile readBoundedRegularFile(const std::filesystem::path& file, std::size_t byteLimit) {
  // O_NONBLOCK: a FIFO opens at once, without waiting for a writer, and is
  // then refused; O_NOCTTY: a terminal never becomes the process's.
  const int opened = openForReading(file, O_NONBLOCK | O_NOCTTY);
  if (opened < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return {BoundedFileRead::missing, {}};
    // Only a special file gives these to an open for reading: a socket, or
    // a device without its driver.
    if (error == ENXIO || error == ENODEV) return {BoundedFileRead::notRegularFile, {}};
    throwSystemError(error, "open", file);
  }
  const ClosingDescriptor descriptor(opened);
  struct stat status {};
  if (fstat(descriptor.get(), &status) != 0) throwSystemError(errno, "fstat", file);
  if (!S_ISREG(status.st_mode)) return {BoundedFileRead::notRegularFile, {}};
  if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > byteLimit) {
    return {BoundedFileRead::tooLarge, {}};
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  BoundedFile read{BoundedFileRead::read, {}};
  // A byte past the limit tells a file that grew past it since fstat.
  const std::size_t most = byteLimit < std::numeric_limits<std::size_t>::max() ? byteLimit + 1 : byteLimit;
  const int error = readToEnd(descriptor.get(), size + 1, most, read.contents);
  if (error != 0) throwSystemError(error, "read", file);
  if (read.contents.size() > byteLimit) return {BoundedFileRead::tooLarge, {}};
  return read;
}

}  // namespace QuorvelAds
