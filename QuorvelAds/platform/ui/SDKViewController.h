// The SDK's own view controllers: their transitions (appearance calls,
// completions) are the SDK's code, not the host's (ViewController.h).
#pragma once

#include "QuorvelAds/platform/ui/ViewController.h"

namespace QuorvelAds {

// Marks `controller`, made by the SDK, as its own; once, before it is shown.
void markAsSDKController(ViewController& controller) noexcept;

}  // namespace QuorvelAds
