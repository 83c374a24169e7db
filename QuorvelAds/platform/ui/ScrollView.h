// ScrollView (headless): a view whose content could be scrolled, such as a
// web view's page. Nothing scrolls here; it keeps whether scrolling past the
// content's edge bounces back. Main thread only.
#pragma once

#include "QuorvelAds/platform/ui/View.h"

namespace QuorvelAds {

class ScrollView : public View {
 public:
  using View::View;

  bool bounces() const { return bounces_; }
  void setBounces(bool bounces) { bounces_ = bounces; }

 private:
  bool bounces_ = true;
};

}  // namespace QuorvelAds
