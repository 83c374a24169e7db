// TapGestureRecognizer (headless): calls its action when the user taps the
// view it is attached to, or a view inside it (a single tap with one
// finger). The target is held weakly (TargetAction.h): once it is gone the
// recogniser does nothing. Several recognisers may sit on one view and on
// its superviews: a tap fires every enabled one, deepest view first, as when
// each recognises together with the others (a recogniser beside a web
// page's own touch handling). Taps are played by HeadlessPlatform::tap.
// Main thread only.
#pragma once

#include <memory>

#include "QuorvelAds/QuorvelExport.h"
#include "QuorvelAds/platform/ui/TargetAction.h"

namespace QuorvelAds {

class View;

class QUORVEL_EXPORT TapGestureRecognizer {
 public:
  template <class Target>
  TapGestureRecognizer(const std::shared_ptr<Target>& target, void (Target::*action)(TapGestureRecognizer&))
      : action_(target, action) {}
  TapGestureRecognizer(const TapGestureRecognizer&) = delete;
  TapGestureRecognizer& operator=(const TapGestureRecognizer&) = delete;

  // The view it is attached to; none before it is added to one.
  View* view() const { return view_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

 private:
  friend class HeadlessPlatform;
  friend class View;

  // A recognised tap: sends the action when enabled and the target exists.
  QUORVEL_HIDDEN void recognizeTap();

  TargetAction<TapGestureRecognizer> action_;
  View* view_ = nullptr;
  bool enabled_ = true;
};

}  // namespace QuorvelAds
