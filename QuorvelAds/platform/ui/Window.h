// Window (headless): a top-level view of the application, the root of a
// view tree, as big as the main screen (DevicePlatform::current() when it is
// made). Main thread only.
//
// - Key window: making a window key takes the key status from every other
//   window of its application; a window loses it only so.
// - Root view controller: the window owns it and shows its view, which fills
//   the window; controllers presented from it put their views in the window
//   too (ViewController.h).
// - Scene: a new window belongs to a scene of its own; it may move to
//   another (several windows may share one) or to none
//   (setWindowScene(nullptr)).
// - Safe-area insets: the parts of the window that bars, rounded corners or
//   the home indicator may cover; zero unless set.
// - Layout: views in the window that need layout get one pass on a later
//   turn of the main run loop (View.h).
// - Touches: the user's taps are played through HeadlessPlatform::tap.
// - Memory: `create`, `setRootViewController` and `setWindowScene` throw
//   std::bad_alloc when memory runs out, having changed nothing (no window
//   made; the window as it was, but for the new root's view, which may have
//   been loaded); `makeKeyWindow`, `setSafeAreaInsets` and the getters take
//   no memory and never throw.
#pragma once

#include <memory>

#include "QuorvelAds/QuorvelExport.h"
#include "QuorvelAds/platform/ui/View.h"
#include "QuorvelAds/platform/ui/WindowScene.h"

namespace QuorvelAds {

class Timer;

class Application;
class ViewController;

class QUORVEL_EXPORT Window : public View {
 public:
  // A new window, listed in `application`'s windows (which hold it weakly).
  static std::shared_ptr<Window> create(Application& application);

  ~Window() override;

  bool isKeyWindow() const { return isKey_; }
  void makeKeyWindow();

  const std::shared_ptr<ViewController>& rootViewController() const { return rootViewController_; }
  void setRootViewController(std::shared_ptr<ViewController> controller);

  const std::shared_ptr<WindowScene>& windowScene() const { return scene_; }
  void setWindowScene(std::shared_ptr<WindowScene> scene);

  EdgeInsets safeAreaInsets() const override { return safeAreaInsets_; }
  void setSafeAreaInsets(EdgeInsets insets);

  Window* window() const override { return const_cast<Window*>(this); }

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  Window(PassKey, Application& application);

 private:
  friend class View;

  // Asks for one layout pass at the main run loop's next turn, unless one is
  // pending. Never throws.
  QUORVEL_HIDDEN void scheduleLayoutPass();

  Application& application_;
  bool isKey_ = false;
  bool layoutPassScheduled_ = false;
  // The layout pass's timer, made with the window at no date: asking for a
  // pass moves it to now, which takes no memory, as the system's layout
  // takes none of the app's.
  std::unique_ptr<Timer> layoutTimer_;
  std::shared_ptr<ViewController> rootViewController_;
  std::shared_ptr<WindowScene> scene_;
  EdgeInsets safeAreaInsets_;
};

}  // namespace QuorvelAds
