// AlertController (headless): an alert with a title, a message and actions,
// presented like any view controller (ViewController.h); nothing is drawn.
// Tests play the user's choice with `pressAction`: as on the platform, the
// alert is dismissed (animated) and the action's handler runs once the
// dismissal has completed, as the code of the alert's maker (the SDK's for an
// alert it marked as its own, ViewController.h). A dismissal that someone
// else asks for runs no action. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/platform/ui/ViewController.h"

namespace QuorvelAds {

class AlertController : public ViewController {
 public:
  enum class Style { alert, actionSheet };

  struct Action {
    enum class Style { normal, cancel, destructive };
    std::string title;
    Style style = Style::normal;
    std::function<void()> handler;
  };

  AlertController(std::string title, std::string message, Style style)
      : title_(std::move(title)), message_(std::move(message)), style_(style) {}

  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  Style preferredStyle() const { return style_; }

  void addAction(Action action) { actions_.push_back(std::move(action)); }
  const std::vector<Action>& actions() const { return actions_; }

  // The user presses the first action titled `title`. Only while the alert
  // is presented and not being dismissed; says whether an action was pressed.
  bool pressAction(std::string_view title);
  // Whether an action was pressed (its handler runs once the alert is gone).
  bool actionPressed() const { return actionPressed_; }

 private:
  std::string title_;
  std::string message_;
  Style style_;
  std::vector<Action> actions_;
  bool actionPressed_ = false;
};

}  // namespace QuorvelAds
