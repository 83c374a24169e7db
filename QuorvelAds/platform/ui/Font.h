// Font (headless): the system font at a point size and weight. Nothing is
// rendered; text is measured by a fixed rule so that sizes are the same on
// every machine: each character (Unicode code point) is 0.6 point sizes wide
// and a line 1.2 point sizes high. Text is one line; nothing wraps.
#pragma once

#include <cstddef>
#include <string_view>

#include "QuorvelAds/platform/ui/Geometry.h"

namespace QuorvelAds {

struct Font {
  enum class Weight { regular, bold };

  double pointSize = 17;
  Weight weight = Weight::regular;

  static Font systemFont(double size) { return Font{size, Weight::regular}; }
  static Font boldSystemFont(double size) { return Font{size, Weight::bold}; }

  // The size `text` (UTF-8) takes on one line.
  Size sizeOfText(std::string_view text) const {
    if (text.empty()) return {};
    std::size_t characters = 0;
    for (const char c : text) {
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;  // not a continuation byte
    }
    return Size{static_cast<double>(characters) * pointSize * 0.6, pointSize * 1.2};
  }

  bool operator==(const Font&) const = default;
};

}  // namespace QuorvelAds
