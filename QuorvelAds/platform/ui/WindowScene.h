// WindowScene (headless): a scene of the application, the part of its
// interface that windows belong to and in which App Store overlays are
// presented. It knows the windows attached to it (Window::setWindowScene),
// holding them weakly. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "QuorvelAds/QuorvelExport.h"

namespace QuorvelAds {

class Window;

class QUORVEL_EXPORT WindowScene {
 public:
  WindowScene() = default;
  WindowScene(const WindowScene&) = delete;
  WindowScene& operator=(const WindowScene&) = delete;

  // The windows attached to the scene that still exist, in the order they
  // came. A list that memory does not suffice for throws std::bad_alloc.
  std::vector<std::shared_ptr<Window>> windows() const;

 private:
  friend class Window;
  mutable std::vector<std::weak_ptr<Window>> windows_;
};

}  // namespace QuorvelAds
