#include "demo/HomeScreenNativeAd.h"

#include <chrono>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "demo/Later.h"
#include "demo/Transcript.h"

namespace QuorvelDemo {

namespace {

using QuorvelAds::ImageView;
using QuorvelAds::Label;
using QuorvelAds::QVNative;
using QuorvelAds::Rect;
using QuorvelAds::URL;
using QuorvelAds::View;

// The ad unit of the home screen's native ad: scripts/demo's sample ads have
// a native ad for it, whose images the fake ad server serves.
constexpr const char* kNativeAdUnitID = "demo-native";

// How often the host looks whether the images have come, after how many
// looks without them it calls renderAd again (a second), and after how many
// seconds it goes on without them (far beyond a loopback GET on a busy
// machine); how long the user looks at the ad before tapping it.
constexpr auto kLookForTheImages = std::chrono::milliseconds(50);
constexpr int kLooksBeforeAskingAgain = 20;
constexpr int kSecondsForTheImages = 10;
constexpr auto kLookAtTheAd = std::chrono::milliseconds(300);

// The card between the banners, and the ad's parts in it.
constexpr Rect kCardFrame(20, 330, 350, 200);
constexpr Rect kIconFrame(10, 10, 40, 40);
constexpr Rect kTitleFrame(60, 10, 280, 20);
constexpr Rect kDescriptionFrame(60, 32, 280, 18);
constexpr Rect kMainImageFrame(10, 60, 330, 100);
constexpr Rect kCallToActionFrame(10, 168, 330, 24);

// The path of an image's URL, for the transcript (the server's address
// changes from run to run).
std::string pathOf(const std::string& url) {
  std::optional<URL> parsed = URL::parse(url);
  return parsed ? std::string(parsed->path()) : url;
}

}  // namespace

HomeScreenNativeAd::HomeScreenNativeAd(PlatformPlayer& platform, Ended ended, MakeUnit makeUnit)
    : HomeScreenPart(platform, std::move(ended)),
      makeUnit_(std::move(makeUnit)),
      card_(std::make_shared<View>(kCardFrame)),
      icon_(std::make_shared<ImageView>(kIconFrame)),
      title_(std::make_shared<Label>(kTitleFrame)),
      description_(std::make_shared<Label>(kDescriptionFrame)),
      mainImage_(std::make_shared<ImageView>(kMainImageFrame)),
      callToAction_(std::make_shared<Label>(kCallToActionFrame)) {
  for (const std::shared_ptr<View>& part :
       std::initializer_list<std::shared_ptr<View>>{icon_, title_, description_, mainImage_, callToAction_}) {
    card_->addSubview(part);
  }
}

void HomeScreenNativeAd::open() {
  say("native %s: requestAd", kNativeAdUnitID);
  try {
    native_ = makeUnit_(kNativeAdUnitID);
    native_->setDelegate(weak_from_this());
    native_->setViewAdapter(std::static_pointer_cast<QuorvelAds::QVNativeViewAdapter>(shared_from_this()));
    native_->requestAd(std::nullopt);
  } catch (const std::bad_alloc&) {
    say("native %s: memory ran out before the load started (its unit, or requestAd): the host takes it as a failed "
        "load",
        kNativeAdUnitID);
    end(false, "no native ad was loaded");
  }
}

void HomeScreenNativeAd::heard(const char* callback) { say("native %s: %s", kNativeAdUnitID, callback); }

void HomeScreenNativeAd::adapterHeard(const char* call, const std::string& value) {
  say("native %s: adapter %s \"%s\"", kNativeAdUnitID, call, value.c_str());
}

void HomeScreenNativeAd::qvNativeDidLoad(QVNative&) {
  heard("qvNativeDidLoad");
  showTheAd();
}

void HomeScreenNativeAd::qvNativeDidFailToLoad(QVNative&) {
  heard("qvNativeDidFailToLoad");
  end(false, "no native ad was loaded");
}

void HomeScreenNativeAd::setTitle(const std::string& title) {
  adapterHeard("setTitle", title);
  populatedTitle_ = title;
}

void HomeScreenNativeAd::setDescription(const std::string& description) {
  adapterHeard("setDescription", description);
  populatedDescription_ = description;
}

void HomeScreenNativeAd::setCallToAction(const std::string& callToAction) {
  adapterHeard("setCallToAction", callToAction);
  populatedCallToAction_ = callToAction;
}

void HomeScreenNativeAd::setIconURL(const std::string& iconURL) {
  adapterHeard("setIconURL", pathOf(iconURL));
  populatedIconURL_ = iconURL;
}

void HomeScreenNativeAd::setMainImageURL(const std::string& mainImageURL) {
  adapterHeard("setMainImageURL", pathOf(mainImageURL));
  populatedMainImageURL_ = mainImageURL;
}

void HomeScreenNativeAd::showTheAd() {
  say("native %s: populateWithAdapter", kNativeAdUnitID);
  native_->populateWithAdapter(*this);
  platform_.rootViewController()->view()->addSubview(card_);
  say("native %s: the host's views are in the window, between the banners", kNativeAdUnitID);
  say("native %s: prepareWithViewAdapter: the views become tappable and watched", kNativeAdUnitID);
  try {
    native_->prepareWithViewAdapter(*this);
    prepared_ = true;
  } catch (const std::bad_alloc&) {
    say("native %s: prepareWithViewAdapter ran out of memory: nothing changed; renderAd prepares the views",
        kNativeAdUnitID);
  }
  drawTheAd();
}

void HomeScreenNativeAd::drawTheAd() {
  say("native %s: renderAd", kNativeAdUnitID);
  try {
    native_->renderAd();
  } catch (const std::bad_alloc&) {
    if (++renderTries_ < kMostTriesWithoutMemory) {
      say("native %s: renderAd ran out of memory: nothing drawn; the host calls it again in a moment", kNativeAdUnitID);
      later(shared_from_this(), kTryAgainWithoutMemory, &HomeScreenNativeAd::drawTheAd);
      return;
    }
    say("native %s: renderAd ran out of memory %d times: the host leaves it out", kNativeAdUnitID, renderTries_);
    drawTheTextsOnly();
    return;
  }
  prepared_ = true;
  if (title_->text() != populatedTitle_ || populatedTitle_.empty()) {
    end(false, "renderAd did not write the ad's title");
    return;
  }
  say("native %s: the views show the title \"%s\", the description \"%s\" and the call to action \"%s\"",
      kNativeAdUnitID, title_->text().c_str(), description_->text().c_str(), callToAction_->text().c_str());
  later(shared_from_this(), kLookForTheImages, &HomeScreenNativeAd::waitForTheImages);
}

// Taps on the views are clicks, and their sight the impression, only once
// the unit has prepared them.
void HomeScreenNativeAd::drawTheTextsOnly() {
  if (!prepared_) {
    end(false, "memory did not suffice to draw the native ad");
    return;
  }
  title_->setText(populatedTitle_);
  description_->setText(populatedDescription_);
  callToAction_->setText(populatedCallToAction_);
  say("native %s: the host writes the ad's texts into its views itself; the ad shows without its images",
      kNativeAdUnitID);
  imagesLeftOut_ = true;
  clickOnceSeen();
}

// The SDK downloads and decodes both images and sets them on the image views.
// An image that memory ran out for on its way is asked for again by the next
// renderAd.
void HomeScreenNativeAd::waitForTheImages() {
  const std::optional<QuorvelAds::Image>& main = mainImage_->image();
  const std::optional<QuorvelAds::Image>& icon = icon_->image();
  if (!main || !icon) {
    if (++looksForTheImages_ == kLooksBeforeAskingAgain) {
      looksForTheImages_ = 0;
      if (++imageAsks_ == kSecondsForTheImages) {
        say("native %s: the images have not come in %d seconds: the ad shows without them", kNativeAdUnitID,
            imageAsks_);
        imagesLeftOut_ = true;
        clickOnceSeen();
        return;
      }
      say("native %s: the images have not come yet: renderAd again, which asks again for those lost for want of "
          "memory",
          kNativeAdUnitID);
      try {
        native_->renderAd();
      } catch (const std::bad_alloc&) {
        say("native %s: renderAd ran out of memory: the host looks again in a moment", kNativeAdUnitID);
      }
    }
    later(shared_from_this(), kLookForTheImages, &HomeScreenNativeAd::waitForTheImages);
    return;
  }
  for (const auto& [name, image, url] :
       {std::tuple{"main image", &*main, &populatedMainImageURL_}, std::tuple{"icon", &*icon, &populatedIconURL_}}) {
    const QuorvelAds::Size pixels = image->pixelSize().value_or(QuorvelAds::Size{});
    say("native %s: the %s shows, %g x %g pixels (%s)", kNativeAdUnitID, name, pixels.width, pixels.height,
        pathOf(*url).c_str());
  }
  imagesShown_ = true;
  clickOnceSeen();
}

void HomeScreenNativeAd::qvNativeImpressionDidTrigger(QVNative&) {
  heard("qvNativeImpressionDidTrigger");
  impression_ = true;
  clickOnceSeen();
}

void HomeScreenNativeAd::clickOnceSeen() {
  if (!(imagesShown_ || imagesLeftOut_) || !impression_ || clickPlanned_) {
    return;
  }
  clickPlanned_ = true;
  later(shared_from_this(), kLookAtTheAd, &HomeScreenNativeAd::clickTheAd);
}

// A banner's App Store sheet may be up over the home screen: the user taps
// once it has gone.
void HomeScreenNativeAd::clickTheAd() {
  if (platform_.screenCovered()) {
    later(shared_from_this(), kLookAtTheAd, &HomeScreenNativeAd::clickTheAd);
    return;
  }
  say("platform: the user taps the native ad's call to action");
  if (!platform_.tap(*callToAction_) || !clicked_) {
    end(false, "the tap on the native ad's call to action did not become its click");
  }
}

void HomeScreenNativeAd::qvNativeWillLeaveApplication(QVNative&) { heard("qvNativeWillLeaveApplication"); }

// Without a controller to present from, the click opened its URL outside
// the app.
void HomeScreenNativeAd::qvNativeClickDidTrigger(QVNative&) {
  heard("qvNativeClickDidTrigger");
  clicked_ = true;
  std::optional<URL> opened = platform_.lastURLOpenedOutside();
  if (!opened) {
    end(false, "the native ad's click opened nothing");
    return;
  }
  say("platform: the system opens %s outside the app", opened->absoluteString().c_str());
  if (imagesLeftOut_) {
    end(false, "the native ad showed without its images");
    return;
  }
  end(true, "");
}

void HomeScreenNativeAd::qvNativeModalWillShow(QVNative&) {
  heard("qvNativeModalWillShow");
  end(false, "the native ad showed an App Store sheet though the host gives no controller to present it from");
}

void HomeScreenNativeAd::qvNativeModalDidShow(QVNative&) { heard("qvNativeModalDidShow"); }

void HomeScreenNativeAd::qvNativeModalWillHide(QVNative&) { heard("qvNativeModalWillHide"); }

void HomeScreenNativeAd::qvNativeModalDidHide(QVNative&) { heard("qvNativeModalDidHide"); }

void HomeScreenNativeAd::qvNativeDidFailToDisplay(QVNative&) {
  heard("qvNativeDidFailToDisplay");
  end(false, "the native ad could not be shown");
}

void HomeScreenNativeAd::close() {
  card_->removeFromSuperview();
  native_.reset();
}

}  // namespace QuorvelDemo
