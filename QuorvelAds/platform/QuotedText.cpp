#include "QuorvelAds/platform/QuotedText.h"

#include "QuorvelAds/platform/InputLimits.h"

namespace QuorvelAds {
namespace {

bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string_view quotedText(std::string_view text) {
  if (text.size() <= kQuotedTextByteLimit) return text;
  // The byte after the cut starts the first character left out, unless it
  // continues one that began before the cut: that one is left out too. A
  // character has at most three continuation bytes, so a text that is not
  // UTF-8 cannot move the cut further back.
  std::size_t end = kQuotedTextByteLimit;
  for (int steps = 0; steps < 3 && isContinuationByte(text[end]); ++steps) --end;
  if (isContinuationByte(text[end])) end = kQuotedTextByteLimit;
  return text.substr(0, end);
}

}  // namespace QuorvelAds
