#include "QuorvelAds/platform/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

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

}  // namespace

std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
  int opened = -1;
  do {
    opened = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    if (errno == ENOMEM) throw std::bad_alloc();
    return std::nullopt;
  }
  const ClosingDescriptor descriptor(opened);
  // Room for a regular file as it is now and a byte more, so that the read
  // that finds its end needs no more; procfs and sysfs files give no size.
  std::size_t room = 4096;
  struct stat status {};
  if (fstat(descriptor.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    room = static_cast<std::size_t>(status.st_size) + 1;
  }
  std::string contents;
  std::size_t filled = 0;
  while (true) {
    if (filled == contents.size()) contents.resize(filled + std::max(room, filled));
    const ssize_t got = read(descriptor.get(), contents.data() + filled, contents.size() - filled);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got == 0) {
      contents.resize(filled);
      return contents;
    } else if (errno == ENOMEM) {
      throw std::bad_alloc();
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
}

}  // namespace QuorvelAds
