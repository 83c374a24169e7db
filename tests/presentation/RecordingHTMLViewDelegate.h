// An HTMLViewDelegate that writes every call down as one line of text, so
// tests compare what the owner heard, in order, with a list of lines.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/presentation/web/HTMLViewDelegate.h"

namespace QuorvelAds::testing {

// Writes an error as its reason's display text, a comma, and the message in double quotes, for
// example mraidOpenInvalidURL, "<empty URL>". The message goes in unescaped.
inline std::string describe(const Tolvar_Error& error) {
  return protobuf::enumDisplayText(error.sdkError().reason()) + ", \"" + error.sdkError().message() + "\"";
}

// Each overridden call appends exactly one line to `calls`, so the list's order is the order in
// which the owner was called.
class RecordingHTMLViewDelegate final : public HTMLViewDelegate {
 public:
  std::vector<std::string> calls;
  // Runs inside loadFinished, before it is written down.
  std::function<void()> onLoadFinished;

  // Lines that the hook's own calls cause end up ahead of the "loadFinished" line.
  void loadFinished() override {
    if (onLoadFinished) onLoadFinished();
    calls.push_back("loadFinished");
  }
  void loaded() override { calls.push_back("loaded"); }
  void impression() override { calls.push_back("impression"); }
  void userTapped() override { calls.push_back("userTapped"); }
  void clickThrough(const URL& url) override { calls.push_back("clickThrough " + url.absoluteString()); }
  void close() override { calls.push_back("close"); }
  void setOrientationProperties(bool allowOrientationChange, ForceOrientation forceOrientation) override {
    // The name is looked up by the enum's integer value, so this relies on none, landscape and
    // portrait being 0, 1 and 2.
    static constexpr const char* kNames[] = {"none", "landscape", "portrait"};
    calls.push_back(std::string("setOrientationProperties ") + (allowOrientationChange ? "true " : "false ") +
                    kNames[static_cast<int>(forceOrientation)]);
  }
  void adFailed(const Tolvar_Error& error) override { calls.push_back("adFailed " + describe(error)); }
  void logError(const Tolvar_Error& error) override { calls.push_back("logError " + describe(error)); }
  void logMetric(const Tolvar_SDKMetric& metric) override {
    std::string value = "no value";
    // An int64 value prints through to_string. A double prints through DynamicValue's description,
    // which the metric cases expect as "1.0", "2.5" or "nan". A metric with no value prints "no
    // value".
    switch (metric.value().currentCase()) {
      case Tolvar_SDKMetric::OneOf_Value::Case::valueInt64:
        value = "int64 " + std::to_string(metric.valueInt64());
        break;
      case Tolvar_SDKMetric::OneOf_Value::Case::valueDouble:
        value = "double " + DynamicValue(metric.valueDouble()).debugDescription();
        break;
      case Tolvar_SDKMetric::OneOf_Value::Case::none: break;
    }
    calls.push_back("logMetric " + protobuf::enumDisplayText(metric.type()) + ", " + value);
  }
  void fireTrackingURL(const URL& url) override { calls.push_back("fireTrackingURL " + url.absoluteString()); }
  void reward() override { calls.push_back("reward"); }
  void prepareStoreOverlay(bool dismissible, StoreOverlayPosition position, std::vector<std::string> eventTrackers,
                           const DynamicValue::Dictionary& skParams) override {
    // The trackers are wrapped as a DynamicValue list so that they print in the same quoted,
    // bracketed form as skParams.
    DynamicValue::List trackers(eventTrackers.begin(), eventTrackers.end());
    // Any position other than bottom is written as bottomRaised.
    calls.push_back(std::string("prepareStoreOverlay ") + (dismissible ? "true " : "false ") +
                    (position == StoreOverlayPosition::bottom ? "bottom " : "bottomRaised ") +
                    DynamicValue(trackers).debugDescription() + " " + DynamicValue(skParams).debugDescription());
  }
  void presentStoreOverlay() override { calls.push_back("presentStoreOverlay"); }
  void dismissStoreOverlay() override { calls.push_back("dismissStoreOverlay"); }
};

}  // namespace QuorvelAds::testing
