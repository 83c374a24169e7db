#include "QuorvelAds/platform/ui/Window.h"

#include "QuorvelAds/platform/ui/Application.h"

namespace QuorvelAds {

std::shared_ptr<Window> Window::create(Application& application) {
  std::shared_ptr<Window> window(new Window(application));
  application.addWindow(window);
  return window;
}

void Window::makeKeyWindow() {
  for (const auto& other : application_.windows()) other->isKey_ = false;
  isKey_ = true;
}

}  // namespace QuorvelAds
