#include "QuorvelAds/platform/http/HTTPTypes.h"

#include <algorithm>
#include <cctype>

namespace QuorvelAds {

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool isValidHeaderValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
}

void HTTPRequest::setValue(std::string value, std::string_view field) {
  for (auto& [name, existing] : headerFields) {
    if (sameHeaderField(name, field)) {
      existing = std::move(value);
      return;
    }
  }
  headerFields.emplace_back(std::string(field), std::move(value));
}

std::optional<std::string> HTTPResponse::valueForHeaderField(std::string_view field) const {
  for (const auto& [name, value] : headerFields) {
    if (sameHeaderField(name, field)) return value;
  }
  return std::nullopt;
}

}  // namespace QuorvelAds
