/*
 * Tells whether a path opens read-only, by opening it and closing the descriptor at once.
 */
#include "QuorvelAds/platform/device/SystemFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace QuorvelAds {

bool canOpenSystemFile(const std::filesystem::path& file) {
  const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  close(descriptor);
  return true;
}

}  // namespace QuorvelAds
