/*
 * Scans the application's windows in order and returns the first that reports key status, or null
 * when none does.
 */
#include "QuorvelAds/core/KeyWindow.h"

namespace QuorvelAds {

std::shared_ptr<Window> keyWindow(const Application& application) {
  for (std::shared_ptr<Window>& window : application.windows()) {
    if (window->isKeyWindow()) return std::move(window);
  }
  return nullptr;
}

}  // namespace QuorvelAds
