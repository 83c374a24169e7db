// The images of the close and replay buttons of full-screen ads, looked up
// by name in the SDK's own bundle at every call: "xmark" and
// "arrow.clockwise", used as found. An image that cannot be found is a
// packaging fault: the process stops.
#pragma once

#include <string_view>

#include "QuorvelAds/platform/Bundle.h"
#include "QuorvelAds/platform/ui/Image.h"

namespace QuorvelAds {

Image closeIconImage();
Image replayIconImage();

// The image `name` of `bundle`; stops the process when there is none.
Image buttonImage(const Bundle& bundle, std::string_view name);

}  // namespace QuorvelAds
