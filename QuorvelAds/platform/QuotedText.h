// The one rule by which a log line, an error message or a report quotes a
// text that came from outside the SDK (an ad-server answer, a creative's
// page): at most its first kQuotedTextByteLimit bytes, so that no sender
// can make a log line or a report as large as what it sent.
#pragma once

#include <string_view>

namespace QuorvelAds {

// `text` whole when it fits; otherwise its first kQuotedTextByteLimit bytes,
// cut before a UTF-8 character that would not fit whole (a valid text stays
// valid). A view into `text`: nothing is copied.
std::string_view quotedText(std::string_view text);

}  // namespace QuorvelAds
