#include "QuorvelAds/platform/ui/Application.h"

#include <algorithm>

namespace QuorvelAds {

Application& Application::shared() {
  static auto* const application = new Application;
  return *application;
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
  std::erase_if(windows_, [](const std::weak_ptr<Window>& window) { return window.expired(); });
  std::vector<std::shared_ptr<Window>> alive;
  for (const auto& window : windows_) {
    if (auto strong = window.lock()) alive.push_back(std::move(strong));
  }
  return alive;
}

void Application::addWindow(const std::shared_ptr<Window>& window) { windows_.push_back(window); }

}  // namespace QuorvelAds
