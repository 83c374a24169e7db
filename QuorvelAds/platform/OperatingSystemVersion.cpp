/*
 * Parses dotted text into three numbers, stopping at a part without leading digits or a non-dot
 * after a part.
 */
#include "QuorvelAds/platform/OperatingSystemVersion.h"

#include <charconv>

namespace QuorvelAds {

OperatingSystemVersion OperatingSystemVersion::parse(std::string_view text) {
  int parts[3] = {0, 0, 0};
  for (int& part : parts) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), part);
    if (error != std::errc()) {
      // "14.x" gives 14, 0, 0: this part and every later one stay 0.
      part = 0;
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (text.empty() || text.front() != '.') break;
    text.remove_prefix(1);
  }
  return {parts[0], parts[1], parts[2]};
}

}  // namespace QuorvelAds
