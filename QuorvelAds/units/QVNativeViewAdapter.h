// QVNativeViewAdapter: the host's views of a native ad, which the unit watches
// for visibility and taps and into which it may render the ad. A host
// overrides the getters of the views it has; every other getter gives no view.
// The SDK keeps none of these views: it asks again whenever it needs them, on
// the main thread.
#pragma once

#include <memory>

#include "QuorvelAds/QuorvelExport.h"

namespace QuorvelAds {

class ImageView;
class Label;

class QUORVEL_EXPORT QVNativeViewAdapter {
 public:
  virtual ~QVNativeViewAdapter() = default;

  virtual std::shared_ptr<ImageView> getQVNativeMainImageView() { return nullptr; }
  virtual std::shared_ptr<ImageView> getQVNativeIconImageView() { return nullptr; }
  virtual std::shared_ptr<Label> getQVNativeTitleTextLabel() { return nullptr; }
  virtual std::shared_ptr<Label> getQVNativeDescriptionTextLabel() { return nullptr; }
  virtual std::shared_ptr<Label> getQVNativeCTATextLabel() { return nullptr; }
};

}  // namespace QuorvelAds
