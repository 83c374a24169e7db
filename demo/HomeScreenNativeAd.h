// The native ad of the host app's home screen, through the SDK's public
// interface (QVNative), drawn in the host's own views between the banners.
// This object is the unit's delegate and both of its adapters: the native ad
// adapter that populateWithAdapter fills with the ad's texts and image URLs,
// and the view adapter that gives the unit the host's labels and image views.
// Each step and callback goes to the transcript:
// - once the ad has loaded, the host reads its texts and image URLs
//   (populateWithAdapter), puts its views in the window, hands them to the
//   unit (prepareWithViewAdapter: they become tappable and watched) and has
//   the SDK draw the ad into them (renderAd: the texts set, the main image
//   and the icon downloaded from the ad server and decoded);
// - the views are seen, so the impression comes; once both images show, the
//   host writes their sizes, and a moment later the user taps the call to
//   action: the click. The host gives no controller to present the App Store
//   sheet from, so the click opens its URL outside the app.
//
// Memory that runs out, as the integration guide says a host handles it,
// each said in the transcript:
// - renderAd that throws std::bad_alloc has drawn nothing: the host calls it
//   again a moment later; when memory does not suffice after a few tries,
//   it leaves renderAd out, writes the texts populateWithAdapter gave into
//   its views itself and goes on without the images;
// - images that have not come a second after renderAd (memory may have run
//   out on their way) are asked for again with renderAd, which asks again
//   for those lost for want of memory, each second; after ten the host goes
//   on without them;
// - requestAd that throws it (the load did not start) is a failed load.
// The ad shown without its images is clicked all the same, and the story
// then ends as not expected.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "QuorvelAds/QuorvelAds.h"
#include "QuorvelAds/platform/ui/ImageView.h"
#include "QuorvelAds/platform/ui/Label.h"
#include "demo/HomeScreenPart.h"

namespace QuorvelDemo {

class HomeScreenNativeAd final : public HomeScreenPart,
                                 public QuorvelAds::QVNativeDelegate,
                                 public QuorvelAds::QVNativeAdAdapter,
                                 public QuorvelAds::QVNativeViewAdapter,
                                 public std::enable_shared_from_this<HomeScreenNativeAd> {
 public:
  // Makes the ad unit for an ad unit identifier.
  using MakeUnit = std::function<std::shared_ptr<QuorvelAds::QVNative>(std::string_view adUnitID)>;

  // The story goes as expected once the images show, the impression has
  // been counted and the click made. `makeUnit`: the SDK's, unless a test
  // gives a stand-in.
  HomeScreenNativeAd(PlatformPlayer& platform, Ended ended,
                     MakeUnit makeUnit = &QuorvelAds::Quorvel::initNativeAdUnitFor);

  // Asks for the native ad.
  void open() override;
  // Takes the ad's views off the screen and lets the unit go.
  void close() override;

  // QVNativeDelegate: each callback goes to the transcript first.
  void qvNativeDidLoad(QuorvelAds::QVNative& native) override;
  void qvNativeDidFailToLoad(QuorvelAds::QVNative& native) override;
  void qvNativeModalWillShow(QuorvelAds::QVNative& native) override;
  void qvNativeModalDidShow(QuorvelAds::QVNative& native) override;
  void qvNativeModalWillHide(QuorvelAds::QVNative& native) override;
  void qvNativeModalDidHide(QuorvelAds::QVNative& native) override;
  void qvNativeImpressionDidTrigger(QuorvelAds::QVNative& native) override;
  void qvNativeClickDidTrigger(QuorvelAds::QVNative& native) override;
  void qvNativeWillLeaveApplication(QuorvelAds::QVNative& native) override;
  void qvNativeDidFailToDisplay(QuorvelAds::QVNative& native) override;

  // QVNativeAdAdapter: each text and URL goes to the transcript.
  void setTitle(const std::string& title) override;
  void setDescription(const std::string& description) override;
  void setCallToAction(const std::string& callToAction) override;
  void setIconURL(const std::string& iconURL) override;
  void setMainImageURL(const std::string& mainImageURL) override;

  // QVNativeViewAdapter: the host's views.
  std::shared_ptr<QuorvelAds::ImageView> getQVNativeMainImageView() override { return mainImage_; }
  std::shared_ptr<QuorvelAds::ImageView> getQVNativeIconImageView() override { return icon_; }
  std::shared_ptr<QuorvelAds::Label> getQVNativeTitleTextLabel() override { return title_; }
  std::shared_ptr<QuorvelAds::Label> getQVNativeDescriptionTextLabel() override { return description_; }
  std::shared_ptr<QuorvelAds::Label> getQVNativeCTATextLabel() override { return callToAction_; }

 private:
  void heard(const char* callback);
  void adapterHeard(const char* call, const std::string& value);
  void showTheAd();
  // renderAd, called again a moment later while memory does not suffice.
  void drawTheAd();
  // Without renderAd: the texts written by the host, no images.
  void drawTheTextsOnly();
  void waitForTheImages();
  void clickOnceSeen();
  void clickTheAd();

  const MakeUnit makeUnit_;
  std::shared_ptr<QuorvelAds::QVNative> native_;
  // The host's views: a card holding the ad's parts.
  const std::shared_ptr<QuorvelAds::View> card_;
  const std::shared_ptr<QuorvelAds::ImageView> icon_;
  const std::shared_ptr<QuorvelAds::Label> title_;
  const std::shared_ptr<QuorvelAds::Label> description_;
  const std::shared_ptr<QuorvelAds::ImageView> mainImage_;
  const std::shared_ptr<QuorvelAds::Label> callToAction_;
  // What populateWithAdapter gave.
  std::string populatedTitle_;
  std::string populatedDescription_;
  std::string populatedCallToAction_;
  std::string populatedIconURL_;
  std::string populatedMainImageURL_;
  // The views are tappable and watched.
  bool prepared_ = false;
  int renderTries_ = 0;
  // Looks for the images since renderAd was last called, and the seconds
  // without them since it drew the ad.
  int looksForTheImages_ = 0;
  int imageAsks_ = 0;
  bool imagesShown_ = false;
  // The ad goes on without its images.
  bool imagesLeftOut_ = false;
  bool impression_ = false;
  bool clickPlanned_ = false;
  bool clicked_ = false;
};

}  // namespace QuorvelDemo
