// The values of a web view's navigations: a navigation (one load of a page
// into the main frame), and a navigation action (what the page or the user
// asks to load, where), with the decision the navigation delegate makes on
// it.
#pragma once

#include <cstdint>
#include <optional>

#include "QuorvelAds/platform/URL.h"

namespace QuorvelAds {

// One load of the main frame, as the navigation delegate hears of it.
struct Navigation {
  std::uint64_t id = 0;
  bool operator==(const Navigation&) const = default;
};

struct FrameInfo {
  bool isMainFrame = true;
};

struct NavigationAction {
  // The requested URL; none for a request without one.
  std::optional<URL> requestURL;
  // The frame to load into: the main frame, a sub-frame, or none (a new
  // window).
  std::optional<FrameInfo> targetFrame;
};

enum class NavigationActionPolicy { cancel, allow };

}  // namespace QuorvelAds
