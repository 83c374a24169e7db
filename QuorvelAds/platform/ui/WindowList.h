// Internal to the ui stand-ins: a list of windows held weakly, as the
// application and a scene keep theirs.
#pragma once

#include <memory>
#include <vector>

namespace QuorvelAds {

class Window;

// The windows of `list` that still exist, in order; the others are dropped
// from the list.
std::vector<std::shared_ptr<Window>> aliveWindows(std::vector<std::weak_ptr<Window>>& list);

}  // namespace QuorvelAds
