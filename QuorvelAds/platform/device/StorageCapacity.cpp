#include "QuorvelAds/platform/device/StorageCapacity.h"

#include <sys/statvfs.h>

#include <cstdlib>
#include <limits>

namespace QuorvelAds {

std::optional<std::int64_t> availableBytes(const std::filesystem::path& path) {
  struct statvfs info {};
  if (statvfs(path.c_str(), &info) != 0) return std::nullopt;
  const std::uint64_t blocks = info.f_bavail;
  const std::uint64_t blockSize = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  constexpr auto kMaximum = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (blockSize != 0 && blocks > kMaximum / blockSize) return std::nullopt;
  return static_cast<std::int64_t>(blocks * blockSize);
}

std::optional<std::filesystem::path> homeDirectory() {
  // HOME alone: the password database's answer would come through the
  // C library's name services, which may load modules of their own (with
  // thread-locals nobody placed on an SDK thread) or ask a directory server
  // over the network, from whatever thread reads the device's facts.
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return std::nullopt;
  return std::filesystem::path(home);
}

}  // namespace QuorvelAds
