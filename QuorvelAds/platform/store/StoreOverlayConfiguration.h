// StoreOverlayConfiguration: what an App Store overlay shows: the app (its
// App Store identifier, as text), where the card sits, whether the user may
// swipe it away, and additional values by product-parameter key
// (ProductParameterKeys.h), such as the attribution data of the ad. A plain
// value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "QuorvelAds/platform/DynamicValue.h"

namespace QuorvelAds {

// Where the overlay's card sits: at the bottom of the screen, or raised above
// the bottom (over a tab bar).
enum class StoreOverlayPosition { bottom, bottomRaised };

class StoreOverlayAppConfiguration {
 public:
  StoreOverlayAppConfiguration(std::string appIdentifier, StoreOverlayPosition position)
      : appIdentifier_(std::move(appIdentifier)), position_(position) {}

  const std::string& appIdentifier() const { return appIdentifier_; }
  StoreOverlayPosition position() const { return position_; }

  // True unless set otherwise.
  bool userDismissible() const { return userDismissible_; }
  void setUserDismissible(bool dismissible) { userDismissible_ = dismissible; }

  // Sets the value of `key`; none removes it.
  void setAdditionalValue(std::optional<DynamicValue> value, std::string_view key) {
    if (value) {
      additionalValues_.set(std::string(key), std::move(*value));
    } else {
      additionalValues_.remove(key);
    }
  }
  // The value of `key`; null when there is none.
  const DynamicValue* additionalValue(std::string_view key) const { return additionalValues_.find(key); }
  const DynamicValue::Dictionary& additionalValues() const { return additionalValues_; }

 private:
  std::string appIdentifier_;
  StoreOverlayPosition position_;
  bool userDismissible_ = true;
  DynamicValue::Dictionary additionalValues_;
};

}  // namespace QuorvelAds
