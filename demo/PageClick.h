// clickThroughThePage: the user taps an ad's page, and the page's script asks
// to open its first link, which lies on the ad's click host; each step goes to
// the transcript.
//
// Main thread only.
#pragma once

#include <optional>
#include <string>

#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/ui/View.h"
#include "demo/PlatformPlayer.h"
#include "demo/Transcript.h"

namespace QuorvelDemo {

// Plays the tap and the link's opening on the page in `container` (or, with
// none, the page on top of the window); `page` names it in the transcript
// ("the ad's page"). Gives what went wrong, or nothing.
inline std::optional<std::string> clickThroughThePage(PlatformPlayer& platform, QuorvelAds::View* container,
                                                      const std::string& page) {
  if (!(container ? platform.tapPage(*container) : platform.tapPage())) {
    return page + " could not be tapped";
  }
  say("platform: the user taps %s", page.c_str());
  std::optional<QuorvelAds::URL> link = container ? platform.pageLink(*container) : platform.pageLink();
  if (!link) {
    return page + " has no link to open";
  }
  say("platform: the page asks to open %s", link->absoluteString().c_str());
  if (!(container ? platform.pageOpens(*container, *link) : platform.pageOpens(*link))) {
    return page + " is gone before its link opens";
  }
  return std::nullopt;
}

}  // namespace QuorvelDemo
