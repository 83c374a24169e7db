/*
 * Lowercases text and compares two texts, changing only the ASCII letters A-Z.
 */
#include "QuorvelAds/platform/ASCIICase.h"

#include <algorithm>

namespace QuorvelAds {

std::string asciiLowercased(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), asciiLowercase);
  return lowered;
}

// Texts of different lengths are never equal, since std::equal is given both ends.
bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return asciiLowercase(x) == asciiLowercase(y); });
}

}  // namespace QuorvelAds
