// Application (headless): the app object of the process, which knows its
// windows in the order they were made. Main thread only, like the platform's.
#pragma once

#include <memory>
#include <vector>

#include "QuorvelAds/platform/ui/Window.h"

namespace QuorvelAds {

class Application {
 public:
  // The process's application, created on first use and never destroyed.
  static Application& shared();

  Application() = default;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The windows that still exist, in the order they were made.
  std::vector<std::shared_ptr<Window>> windows() const;

 private:
  friend class Window;
  void addWindow(const std::shared_ptr<Window>& window);

  mutable std::vector<std::weak_ptr<Window>> windows_;
};

}  // namespace QuorvelAds
