// WebViewConfiguration: what a web view is built with. The flags are kept by
// the headless web view for tests to read; a real engine would apply them.
#pragma once

#include <memory>

#include "QuorvelAds/platform/web/UserContentController.h"

namespace QuorvelAds {

// Kinds of media whose playback needs a user action to start.
enum class AudiovisualMediaTypes { none, audio, video, all };

struct WebViewConfiguration {
  // Videos play inside the page rather than full screen.
  bool allowsInlineMediaPlayback = false;
  AudiovisualMediaTypes mediaTypesRequiringUserActionForPlayback = AudiovisualMediaTypes::all;
  // Shared by the web views built with this configuration.
  std::shared_ptr<UserContentController> userContentController = std::make_shared<UserContentController>();
};

}  // namespace QuorvelAds
