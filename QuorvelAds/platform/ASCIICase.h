// Case rules for the protocol texts the SDK compares: URL schemes and hosts,
// HTTP header field names. Only the ASCII letters A-Z and a-z have a case
// here; every other byte, UTF-8 and Latin-1 letters included, stands for
// itself, whatever the process's locale.
#pragma once

#include <string>
#include <string_view>

namespace QuorvelAds {

// `c` with A-Z made a-z; any other byte unchanged.
constexpr char asciiLowercase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` with A-Z made a-z.
std::string asciiLowercased(std::string_view text);

// Whether two texts are equal when ASCII letters are compared without case.
bool equalIgnoringASCIICase(std::string_view a, std::string_view b);

}  // namespace QuorvelAds
