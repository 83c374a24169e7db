/*
 * Maps a status code to the text logs show. It first searches a fixed table of standard reason
 * phrases, and for a code not in the table it names the code's hundreds class.
 */
#include "QuorvelAds/platform/http/HTTPStatusText.h"

#include <algorithm>
#include <array>
#include <utility>

namespace QuorvelAds {
namespace {

// The reason phrases of the HTTP standard, by code.
constexpr std::array<std::pair<int, std::string_view>, 39> kReasonPhrases = {{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {429, "Too Many Requests"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
}};

}  // namespace

// The returned view points into string literals, so it stays valid after the call.
std::string_view httpStatusText(int statusCode) {
  const auto found = std::find_if(kReasonPhrases.begin(), kReasonPhrases.end(),
                                  [statusCode](const auto& entry) { return entry.first == statusCode; });
  if (found != kReasonPhrases.end()) return found->second;
  // Integer division picks the class: 418 is not in the table, and 418 / 100 is 4, so it gives
  // "Client Error". A response's default code of 0, or 600, or -50 all divide to something outside
  // 1-5 and give "Unknown".
  switch (statusCode / 100) {
    case 1: return "Informational";
    case 2: return "Success";
    case 3: return "Redirection";
    case 4: return "Client Error";
    case 5: return "Server Error";
    default: return "Unknown";
  }
}

}  // namespace QuorvelAds
