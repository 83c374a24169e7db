#include "QuorvelAds/platform/FatalError.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace QuorvelAds {

void fatalError(std::string_view message) {
  std::string line = "QuorvelAds: Fatal error: ";
  line.append(message);
  line.push_back('\n');
  // One write, so the line is not torn by other threads' output.
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  std::abort();
}

}  // namespace QuorvelAds
