// What the native ad tests share: a native ad response, the host's views
// with the adapters over them, and recording delegates.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QuorvelAds/platform/ui/ImageView.h"
#include "QuorvelAds/platform/ui/Label.h"
#include "QuorvelAds/platform/ui/ViewController.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "QuorvelAds/units/QVNative.h"
#include "support/NativeFixtures.h"
#include "units/AdUnitTestSupport.h"

namespace QuorvelAds::testing {

inline constexpr const char* kImpressionURL = "https://tracking.example/impression/native-1";
inline constexpr const char* kClickthroughURL = "https://advertiser.example/landing";
inline constexpr const char* kMainImageURL = "https://cdn.example/main.png";
inline constexpr const char* kIconURL = "https://cdn.example/icon.jpg";

// A native ad with every asset, an hour to live and no App Store item.
inline Tolvar_AdResponse nativeResponse() {
  Tolvar_AdResponse response;
  response.setId("native-1");
  response.setPublisherCreativeType(Tolvar_PublisherCreativeType::native);
  response.setImpressionURL(kImpressionURL);
  response.setExpirationSeconds(3600);
  const Tolvar_Native native = sampleNative(kMainImageURL, kIconURL, kClickthroughURL);
  response.setNative(native);
  return response;
}

// The host's five views of a native ad, each of which may be missing.
struct HostViews {
  // All five, at their places in a 390 x 844 screen.
  static HostViews all() {
    return HostViews{std::make_shared<ImageView>(Rect(20, 100, 350, 180)),
                     std::make_shared<ImageView>(Rect(20, 300, 48, 48)),
                     std::make_shared<Label>(Rect(80, 300, 290, 20)),
                     std::make_shared<Label>(Rect(80, 324, 290, 40)),
                     std::make_shared<Label>(Rect(20, 380, 120, 30))};
  }

  std::vector<std::shared_ptr<View>> list() const { return {mainImage, icon, title, description, callToAction}; }

  // Puts the views that exist into `container`.
  void addTo(View& container) const {
    for (const std::shared_ptr<View>& view : list()) {
      if (view) container.addSubview(view);
    }
  }

  std::shared_ptr<ImageView> mainImage;
  std::shared_ptr<ImageView> icon;
  std::shared_ptr<Label> title;
  std::shared_ptr<Label> description;
  std::shared_ptr<Label> callToAction;
};

// The host's view adapter over its views; counts how often the SDK asks for
// the title label (once per render and once per poll tick).
class HostViewAdapter final : public QVNativeViewAdapter {
 public:
  explicit HostViewAdapter(HostViews views) : views(std::move(views)) {}

  std::shared_ptr<ImageView> getQVNativeMainImageView() override { return views.mainImage; }
  std::shared_ptr<ImageView> getQVNativeIconImageView() override { return views.icon; }
  std::shared_ptr<Label> getQVNativeTitleTextLabel() override {
    ++titleRequests;
    return views.title;
  }
  std::shared_ptr<Label> getQVNativeDescriptionTextLabel() override { return views.description; }
  std::shared_ptr<Label> getQVNativeCTATextLabel() override { return views.callToAction; }

  HostViews views;
  int titleRequests = 0;
};

// An adapter of the host's that overrides only the icon getter.
class IconOnlyAdapter final : public QVNativeViewAdapter {
 public:
  explicit IconOnlyAdapter(std::shared_ptr<ImageView> icon) : icon(std::move(icon)) {}
  std::shared_ptr<ImageView> getQVNativeIconImageView() override { return icon; }
  std::shared_ptr<ImageView> icon;
};

// The host's populate adapter: notes each call in order.
class RecordingAdAdapter final : public QVNativeAdAdapter {
 public:
  void setTitle(const std::string& title) override { calls.push_back("title: " + title); }
  void setDescription(const std::string& description) override { calls.push_back("description: " + description); }
  void setCallToAction(const std::string& callToAction) override { calls.push_back("callToAction: " + callToAction); }
  void setIconURL(const std::string& iconURL) override { calls.push_back("iconURL: " + iconURL); }
  void setMainImageURL(const std::string& mainImageURL) override { calls.push_back("mainImageURL: " + mainImageURL); }
  std::vector<std::string> calls;
};

// A host delegate that implements the required callbacks only, noting each
// into a log that outlives it.
class RequiredOnlyDelegate : public QVNativeDelegate {
 public:
  explicit RequiredOnlyDelegate(Events& events) : events(events) {}
  void qvNativeDidLoad(QVNative&) override { events.push_back("didLoad"); }
  void qvNativeDidFailToLoad(QVNative&) override { events.push_back("didFailToLoad"); }
  void qvNativeModalWillShow(QVNative&) override { events.push_back("modalWillShow"); }
  void qvNativeModalDidShow(QVNative&) override { events.push_back("modalDidShow"); }
  void qvNativeModalWillHide(QVNative&) override { events.push_back("modalWillHide"); }
  void qvNativeModalDidHide(QVNative&) override { events.push_back("modalDidHide"); }
  void qvNativeImpressionDidTrigger(QVNative&) override { events.push_back("impression"); }
  void qvNativeClickDidTrigger(QVNative&) override { events.push_back("didClick"); }

  Events& events;
};

// A host delegate that implements every callback and presents the App Store
// sheet from `presenter`.
class FullDelegate final : public RequiredOnlyDelegate {
 public:
  FullDelegate(Events& events, std::shared_ptr<ViewController> presenter)
      : RequiredOnlyDelegate(events), presenter(std::move(presenter)) {}
  void qvNativeWillLeaveApplication(QVNative&) override { events.push_back("willLeaveApplication"); }
  void qvNativeDidFailToDisplay(QVNative&) override { events.push_back("didFailToDisplay"); }
  std::shared_ptr<ViewController> qvNativeViewControllerForPresentingModalView(QVNative&) override {
    events.push_back("presenter asked");
    return presenter;
  }

  std::shared_ptr<ViewController> presenter;
};

}  // namespace QuorvelAds::testing
