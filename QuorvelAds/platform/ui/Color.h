// A colour as red, green, blue and alpha components from 0 to 1 (headless:
// nothing draws it; views keep it and tests read it back).
#pragma once

namespace QuorvelAds {

struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  bool operator==(const Color&) const = default;
};

}  // namespace QuorvelAds
