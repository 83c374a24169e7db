#include "QuorvelAds/platform/ui/Application.h"

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/ui/NotificationCenter.h"
#include "QuorvelAds/platform/ui/WindowList.h"

namespace QuorvelAds {

Application& Application::shared() {
  static auto* const application = new Application;
  return *application;
}

std::vector<std::shared_ptr<Window>> Application::windows() const { return aliveWindows(windows_); }

void Application::addWindow(const std::shared_ptr<Window>& window) { windows_.push_back(window); }

void Application::moveTo(State state) {
  state_ = state;
  NotificationCenter::defaultCenter().post(state == State::active ? kApplicationWillEnterForegroundNotification
                                                                  : kApplicationDidEnterBackgroundNotification);
}

void Application::open(const URL& url, std::function<void(bool opened)> completion) {
  openedURLs_.push_back(url);
  if (completion) {
    EventLoop::main().post([completion = std::move(completion), opened = opensURLs_] { completion(opened); });
  }
}

}  // namespace QuorvelAds
