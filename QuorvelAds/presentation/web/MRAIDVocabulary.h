// The words of the bridge between an HTML creative and the SDK, each with the
// exact text the page uses (case-sensitive): the parameter names of a bridge
// message, its commands, the forced orientations and the App Store overlay
// positions a page may ask for. What the SDK says to the page is in
// MRAIDPageCalls.h.
#pragma once

#include <optional>
#include <string_view>

#include "QuorvelAds/platform/store/StoreOverlayConfiguration.h"

namespace QuorvelAds {

// The keys of a bridge message; any other key is dropped. The raw value of
// each is its name.
enum class MRAIDParameterName {
  allowOrientationChange,  // bool: setOrientationProperties
  command,                 // string: every message
  forceOrientation,        // string "none", "landscape" or "portrait": setOrientationProperties
  url,                     // string holding a URL: open, quorvelTrackOpen, requestTracker
  dismissible,             // bool: prepareStoreOverlayView
  position,                // string "bottom" or "bottom-raised": prepareStoreOverlayView
  eventTrackers,           // list of strings: prepareStoreOverlayView
  skParams,                // dictionary: prepareStoreOverlayView
  event,                   // string: quorvelTrackWrapperEvent
  reason,                  // integer, an SDK error reason's wire number: adFailed, error
  message,                 // string: adFailed, error
  metric,                  // integer, a metric type's wire number: metric
  valueInt64,              // 64-bit integer: metric
  valueDouble,             // number: metric
};

enum class MRAIDCommand {
  open,                      // "open"
  close,                     // "close"
  setOrientationProperties,  // "setOrientationProperties"
  quorvelTrackOpen,          // "quorvelTrackOpen"
  prepareStoreOverlayView,   // "prepareStoreOverlayView"
  presentStoreOverlayView,   // "presentStoreOverlayView"
  dismissStoreOverlayView,   // "dismissStoreOverlayView"
  quorvelTrackWrapperEvent,  // "quorvelTrackWrapperEvent"
};

enum class ForceOrientation {
  none,       // "none"
  landscape,  // "landscape"
  portrait,   // "portrait"
};

// The word with that exact text; none for any other text.
std::optional<MRAIDParameterName> mraidParameterName(std::string_view text);
std::optional<MRAIDCommand> mraidCommand(std::string_view text);
std::optional<ForceOrientation> forceOrientation(std::string_view text);
// Where the page asks the App Store overlay to stand: "bottom" or "bottom-raised".
std::optional<StoreOverlayPosition> mraidOverlayPosition(std::string_view text);

}  // namespace QuorvelAds
