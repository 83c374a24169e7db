// The platform's text for an HTTP status code, as logs show it: the
// standard reason phrase of the code ("OK", "Not Found"), or for a code
// without one the name of its class ("Client Error"), or "Unknown" outside
// 100-599.
#pragma once

#include <string_view>

namespace QuorvelAds {

std::string_view httpStatusText(int statusCode);

}  // namespace QuorvelAds
