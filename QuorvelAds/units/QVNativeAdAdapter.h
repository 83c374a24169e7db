// QVNativeAdAdapter: an object of the host's that a native unit fills with
// its ad's texts and image URLs when the host asks it to populate the adapter.
// The host then draws the ad in its own way. Called on the main thread.
#pragma once

#include <string>

#include "QuorvelAds/QuorvelExport.h"

namespace QuorvelAds {

class QUORVEL_EXPORT QVNativeAdAdapter {
 public:
  virtual ~QVNativeAdAdapter() = default;

  virtual void setTitle(const std::string& title) = 0;
  virtual void setDescription(const std::string& description) = 0;
  virtual void setCallToAction(const std::string& callToAction) = 0;
  virtual void setIconURL(const std::string& iconURL) = 0;
  virtual void setMainImageURL(const std::string& mainImageURL) = 0;
};

}  // namespace QuorvelAds
