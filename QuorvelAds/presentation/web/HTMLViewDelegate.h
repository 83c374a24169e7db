// HTMLViewDelegate: what an HTMLView tells its owner (HTMLView.h), in the
// owner's terms. The view holds its delegate weakly and calls it on the main
// thread; once the delegate is gone, events are dropped without a trace.
//
// Every owner handles click-throughs, errors and tracking requests, so those
// three are pure; the others do nothing unless an owner has a use for them.
#pragma once

#include <string>
#include <vector>

#include "QuorvelAds/platform/DynamicValue.h"
#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/store/StoreOverlayConfiguration.h"
#include "QuorvelAds/presentation/web/MRAIDVocabulary.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

class HTMLViewDelegate {
 public:
  virtual ~HTMLViewDelegate() = default;

  // The page's first navigation finished or failed (once per view).
  virtual void loadFinished() {}
  // The page sent the wrapper event "loaded".
  virtual void loaded() {}
  // The page sent the wrapper event "impression".
  virtual void impression() {}
  // The user tapped the view (every tap).
  virtual void userTapped() {}
  // A navigation or an "open" request reached one of the view's click hosts
  // right after a tap.
  virtual void clickThrough(const URL& url) = 0;
  // The page sent the command "close".
  virtual void close() {}
  // The page sent the command "setOrientationProperties" with valid values.
  virtual void setOrientationProperties(bool /*allowOrientationChange*/, ForceOrientation /*forceOrientation*/) {}
  // The page sent the wrapper event "adFailed".
  virtual void adFailed(const Tolvar_Error& /*error*/) {}
  // The view or the bridge met a fault: a refused navigation, a malformed
  // message, an unknown command or event, a bad URL or position, a metric
  // that is not finite, or the page's wrapper event "error".
  virtual void logError(const Tolvar_Error& error) = 0;
  // The page sent the wrapper event "metric" with a finite value, or none.
  virtual void logMetric(const Tolvar_SDKMetric& /*metric*/) {}
  // The page asked for a tracking request ("quorvelTrackOpen" or the wrapper
  // event "requestTracker"); only an http or https URL comes here.
  virtual void fireTrackingURL(const URL& url) = 0;
  // The page sent the wrapper event "reward".
  virtual void reward() {}
  // The page sent "prepareStoreOverlayView" with valid values: whether the
  // user may dismiss the overlay, where it stands, the URLs to request once
  // it has been up a while (at most kTrackingURLListLimit, none of a scheme
  // other than http and https), and the App Store parameters.
  virtual void prepareStoreOverlay(bool /*dismissible*/, StoreOverlayPosition /*position*/,
                                   std::vector<std::string> /*eventTrackers*/,
                                   const DynamicValue::Dictionary& /*skParams*/) {}
  // The page sent "presentStoreOverlayView".
  virtual void presentStoreOverlay() {}
  // The page sent "dismissStoreOverlayView".
  virtual void dismissStoreOverlay() {}
};

}  // namespace QuorvelAds
