#include "QuorvelAds/platform/ui/Application.h"

#include <algorithm>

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
  open(prepareOpen(url, std::move(completion)));
}

Application::PreparedOpen Application::prepareOpen(const URL& url, std::function<void(bool opened)> completion) {
  PreparedOpen prepared(url, nullptr);
  // Room for the record of each open prepared, so that recording takes no
  // memory (also one made inside the step before another's).
  const std::size_t room = openedURLs_.size() + preparedOpens_ + 1;
  if (openedURLs_.capacity() < room) openedURLs_.reserve(std::max(room, 2 * openedURLs_.size()));
  if (completion) {
    prepared.outcome_ = std::make_shared<PreparedOpen::Outcome>(PreparedOpen::Outcome{std::move(completion), {}});
    // Posted now, when memory may still fail, and told the outcome by the
    // open: an open never made tells its completion nothing.
    EventLoop::main().post([outcome = prepared.outcome_] {
      if (outcome->opened) outcome->completion(*outcome->opened);
    });
  }
  ++preparedOpens_;
  return prepared;
}

void Application::open(PreparedOpen prepared) noexcept {
  if (preparedOpens_ > 0) --preparedOpens_;
  openedURLs_.push_back(std::move(prepared.url_));
  if (prepared.outcome_) prepared.outcome_->opened = opensURLs_;
}

}  // namespace QuorvelAds
