// The native record that the native ad tests share: every asset, a main
// image and an icon at the given URLs, and a click-through with two
// click-tracking URLs.
#pragma once

#include <string>
#include <utility>

#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds::testing {

inline Tolvar_Native sampleNative(std::string mainImageURL, std::string iconURL, std::string clickthroughURL) {
  Tolvar_Native native;
  native.setTitle("Quest of the Lanterns");
  native.setDescription_p("Light every lantern in the valley.");
  native.setCallToAction("Play now");
  Tolvar_Native_Image mainImage;
  mainImage.setUrl(std::move(mainImageURL));
  native.setMainImage(mainImage);
  Tolvar_Native_Image icon;
  icon.setUrl(std::move(iconURL));
  native.setIcon(icon);
  native.setClickthroughURL(std::move(clickthroughURL));
  native.setClickTrackingUrls({"https://tracking.example/click/1", "https://tracking.example/click/2"});
  return native;
}

}  // namespace QuorvelAds::testing
