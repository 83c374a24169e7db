// QVNative: a native ad unit: one ad whose parts (title, description, call
// to action, main image, icon) the host lays out in its own views.
//
// The host gets a unit from Quorvel::initNativeAdUnitFor and owns it (the SDK
// keeps none), sets its delegate, calls requestAd once and waits for
// qvNativeDidLoad. Then it fills its views in either or both of two ways:
// - populateWithAdapter: the unit hands the texts and image URLs to an
//   object of the host's (QVNativeAdAdapter), as often as asked;
// - renderAd, with the viewAdapter set: the SDK sets the labels' texts and
//   downloads the images into the image views (QVNativeViewAdapter), once.
// Either way the host hands the unit its views (prepareWithViewAdapter,
// which renderAd also does, once): taps on them become clicks, and the unit
// watches them ten times a second; the first time one of them is on screen
// with the ad loaded, the impression is counted (qvNativeImpressionDidTrigger).
// A unit loads at most one ad; the next ad needs a new unit.
//
// Release: the unit is the ad. Releasing it (inside a callback: once the
// SDK's step that made it is over, QVNativeDelegate.h) ends the ad's
// view-through impression under way and takes down the ad's App Store sheet if it is up
// (the sheet of a click, over the controller the delegate gave), without a
// callback: no one would be left to close it.
//
// Every callback comes on the main thread, where the host calls the unit.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QuorvelAds/QuorvelExport.h"
#include "QuorvelAds/units/QVNativeAdAdapter.h"
#include "QuorvelAds/units/QVNativeDelegate.h"
#include "QuorvelAds/units/QVNativeViewAdapter.h"

namespace QuorvelAds {

class QUORVEL_EXPORT QVNative {
 public:
  QVNative(const QVNative&) = delete;
  QVNative& operator=(const QVNative&) = delete;
  virtual ~QVNative() = default;

  // The host's delegate, held weakly: none once the host let it go. Neither
  // call takes memory (nor does ready): they never throw.
  virtual std::shared_ptr<QVNativeDelegate> delegate() const = 0;
  virtual void setDelegate(std::weak_ptr<QVNativeDelegate> delegate) = 0;

  // The host's views, held weakly; renderAd and the watch of the views read
  // them here. Neither call takes memory.
  virtual std::shared_ptr<QVNativeViewAdapter> viewAdapter() const = 0;
  virtual void setViewAdapter(std::weak_ptr<QVNativeViewAdapter> adapter) = 0;

  // Whether an ad is loaded and has not failed.
  virtual bool ready() const = 0;

  // Loads the unit's ad: with no payload from the ad server (an API key must
  // be set), with the bid payload won in the host's header-bidding auction
  // (base64 text) from the payload alone. The outcome comes later, always:
  // qvNativeDidLoad or qvNativeDidFailToLoad. Only the first call acts.
  //
  // When memory does not suffice even to begin the load, it throws
  // std::bad_alloc having changed nothing, so the call may be made again;
  // once it has returned, the outcome comes whatever memory does.
  virtual void requestAd(std::optional<std::string> payload) = 0;

  // The views the ad is drawn in: each view the adapter gives becomes
  // tappable, and the unit starts watching the views of its viewAdapter. The
  // adapter is not kept. Only the first call (of this and renderAd) acts.
  // When memory runs out, it throws std::bad_alloc having changed nothing,
  // neither the views nor the unit, so that the next call prepares them.
  virtual void prepareWithViewAdapter(QVNativeViewAdapter& adapter) = 0;

  // Hands the ad's title, description, call to action, icon URL and main
  // image URL to `adapter`, in that order (an absent image as an empty URL),
  // taking no memory of its own. Without an ad it fails the display, and
  // when memory does not suffice for that it throws std::bad_alloc having
  // changed nothing.
  virtual void populateWithAdapter(QVNativeAdAdapter& adapter) = 0;

  // Draws the ad into the viewAdapter's views and prepares them. Does
  // nothing while there is no viewAdapter, and after it has drawn once, but
  // for images lost for want of memory (below).
  //
  // When memory runs out: renderAd either draws the whole ad (the three
  // texts set, both images asked for, the views prepared, so that the
  // impression comes, once, when they are seen) or throws std::bad_alloc
  // having changed nothing, neither the host's views nor the unit; a later
  // call then draws the whole ad. An image that memory runs out for later,
  // on its way (its download, its decode), leaves its view as it was and is
  // reported in the SDK's log ("Error creativeMainImageDownloadFailure,
  // out of memory <URL>", the icon's likewise, or the kind's decoding
  // error); each call of renderAd after that asks for the images so lost
  // again, and only for them, until they are set.
  virtual void renderAd() = 0;

 protected:
  QVNative() = default;
};

}  // namespace QuorvelAds
