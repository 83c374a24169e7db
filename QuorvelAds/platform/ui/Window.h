// Window (headless): a top-level window of the application. Only what the SDK
// asks of it so far: whether it is the key window. Making a window key takes
// the key status from every other window of its application.
#pragma once

#include <memory>

namespace QuorvelAds {

class Application;

class Window : public std::enable_shared_from_this<Window> {
 public:
  // A new window, listed in `application`'s windows (which hold it weakly).
  static std::shared_ptr<Window> create(Application& application);

  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window() = default;

  bool isKeyWindow() const { return isKey_; }
  void makeKeyWindow();
  void resignKeyWindow() { isKey_ = false; }

 private:
  friend class Application;
  explicit Window(Application& application) : application_(application) {}

  Application& application_;
  bool isKey_ = false;
};

}  // namespace QuorvelAds
