#include "QuorvelAds/platform/http/HTTPTypes.h"

#include <algorithm>
#include <cctype>

namespace QuorvelAds {

bool sameHeaderField(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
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
