// Application (headless): the app object of the process. It knows its
// windows in the order they were made, whether it is active or in the
// background, and opens URLs outside the app. Nothing leaves the process: the
// system's side (the URLs the app asked to open, the outcome, the moves to
// the background and back) is played through HeadlessPlatform. Main thread
// only, like the platform's.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvelAds/QuorvelExport.h"
#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/ui/Window.h"

namespace QuorvelAds {

// The notifications posted when the app goes to the background and when it
// is about to come back (NotificationCenter.h).
inline constexpr std::string_view kApplicationDidEnterBackgroundNotification = "ApplicationDidEnterBackground";
inline constexpr std::string_view kApplicationWillEnterForegroundNotification = "ApplicationWillEnterForeground";

class QUORVEL_EXPORT Application {
 public:
  // Where the app is: in the foreground, where what it shows can be seen, or
  // in the background, where nothing of it is seen.
  enum class State { active, background };

  // The process's application, created on first use and never destroyed. A
  // first call that memory does not suffice for throws std::bad_alloc, and
  // the next one makes it.
  static Application& shared();

  Application() = default;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The windows that still exist, in the order they were made. A list that
  // memory does not suffice for throws std::bad_alloc.
  std::vector<std::shared_ptr<Window>> windows() const;

  // Active until the app goes to the background. Each move changes the
  // state first and then posts its notification, so that an observer of
  // either reads the state the app is moving to: active from the
  // will-enter-foreground notification on.
  State state() const { return state_; }
  bool isActive() const { return state_ == State::active; }

  // Asks the system to open `url` outside the app. The URL is recorded;
  // `completion` (if any) gets the outcome on a later turn of the main run
  // loop: whether the system opened it (HeadlessPlatform::setOpensURLs; true
  // unless set otherwise). One that memory does not suffice for throws
  // std::bad_alloc having changed nothing.
  void open(const URL& url, std::function<void(bool opened)> completion = nullptr);

  // The same in two steps, for a caller with a step of its own that must
  // come only with the open, right before it (a click's will-leave):
  // prepareOpen makes all that the open takes, or throws std::bad_alloc
  // having changed nothing; open(PreparedOpen) then asks for it and takes no
  // memory. An open prepared and never made does nothing.
  class PreparedOpen {
   private:
    friend class Application;
    struct Outcome {
      std::function<void(bool opened)> completion;
      // Set when the open is made.
      std::optional<bool> opened;
    };
    PreparedOpen(URL url, std::shared_ptr<Outcome> outcome) : url_(std::move(url)), outcome_(std::move(outcome)) {}
    URL url_;
    // None without a completion.
    std::shared_ptr<Outcome> outcome_;
  };
  PreparedOpen prepareOpen(const URL& url, std::function<void(bool opened)> completion = nullptr);
  void open(PreparedOpen prepared) noexcept;

 private:
  friend class HeadlessPlatform;
  friend class Window;
  QUORVEL_HIDDEN void addWindow(const std::shared_ptr<Window>& window);
  // The system's moves (HeadlessPlatform::enterBackground, enterForeground).
  QUORVEL_HIDDEN void moveTo(State state);

  mutable std::vector<std::weak_ptr<Window>> windows_;
  std::vector<URL> openedURLs_;
  // Opens prepared and not made yet, each with its room kept in openedURLs_.
  std::size_t preparedOpens_ = 0;
  bool opensURLs_ = true;
  State state_ = State::active;
};

}  // namespace QuorvelAds
