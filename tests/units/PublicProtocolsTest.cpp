// A host implements only the required methods of each protocol: that must be
// enough to make an object of it, and the rest must answer "nothing".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

#include "QuorvelAds/units/QVBannerDelegate.h"
#include "QuorvelAds/units/QVInterstitialDelegate.h"
#include "QuorvelAds/units/QVNativeAdAdapter.h"
#include "QuorvelAds/units/QVNativeDelegate.h"
#include "QuorvelAds/units/QVNativeViewAdapter.h"

namespace QuorvelAds {
namespace {

// Empty bodies and a null return are enough, since only whether the class can be instantiated is
// tested; the static_assert below checks it at compile time.
class RequiredBannerDelegate : public QVBannerDelegate {
 public:
  void qvBannerDidLoad(QVBanner&, std::shared_ptr<BannerView>) override {}
  void qvBannerDidFailToLoad(QVBanner&) override {}
  std::shared_ptr<ViewController> qvBannerViewControllerForPresentingModalView(QVBanner&) override { return nullptr; }
  void qvBannerModalWillShow(QVBanner&) override {}
  void qvBannerModalDidShow(QVBanner&) override {}
  void qvBannerModalWillHide(QVBanner&) override {}
  void qvBannerModalDidHide(QVBanner&) override {}
  void qvBannerImpressionDidTrigger(QVBanner&) override {}
  void qvBannerClickDidTrigger(QVBanner&) override {}
};

class RequiredInterstitialDelegate : public QVInterstitialDelegate {
 public:
  void qvInterstitialDidLoad(QVInterstitial&) override {}
  void qvInterstitialDidFailToLoad(QVInterstitial&) override {}
  void qvInterstitialWillShow(QVInterstitial&) override {}
  void qvInterstitialDidShow(QVInterstitial&) override {}
  void qvInterstitialWillHide(QVInterstitial&) override {}
  void qvInterstitialDidHide(QVInterstitial&) override {}
  void qvInterstitialImpressionDidTrigger(QVInterstitial&) override {}
  void qvInterstitialClickDidTrigger(QVInterstitial&) override {}
  void qvInterstitialWillRewardUser(QVInterstitial&) override {}
};

class RequiredNativeDelegate : public QVNativeDelegate {
 public:
  void qvNativeDidLoad(QVNative&) override {}
  void qvNativeDidFailToLoad(QVNative&) override {}
  void qvNativeModalWillShow(QVNative&) override {}
  void qvNativeModalDidShow(QVNative&) override {}
  void qvNativeModalWillHide(QVNative&) override {}
  void qvNativeModalDidHide(QVNative&) override {}
  void qvNativeImpressionDidTrigger(QVNative&) override {}
  void qvNativeClickDidTrigger(QVNative&) override {}
};

class TextAdapter : public QVNativeAdAdapter {
 public:
  void setTitle(const std::string&) override {}
  void setDescription(const std::string&) override {}
  void setCallToAction(const std::string&) override {}
  void setIconURL(const std::string&) override {}
  void setMainImageURL(const std::string&) override {}
};

// Overrides only the title getter; the test below checks that the other four getters answer null
// through the base.
class TitleOnlyViewAdapter : public QVNativeViewAdapter {
 public:
  std::shared_ptr<Label> getQVNativeTitleTextLabel() override { return title; }
  // Left null; nothing in the test reads it.
  std::shared_ptr<Label> title;
};

// Each pair holds both ways: the protocol stays abstract, and overriding the listed methods makes
// a concrete class. Should a protocol gain a method its required class lacks, the build fails here
// rather than a test at run time.
static_assert(std::is_abstract_v<QVBannerDelegate> && !std::is_abstract_v<RequiredBannerDelegate>);
static_assert(std::is_abstract_v<QVInterstitialDelegate> && !std::is_abstract_v<RequiredInterstitialDelegate>);
static_assert(std::is_abstract_v<QVNativeDelegate> && !std::is_abstract_v<RequiredNativeDelegate>);
static_assert(std::is_abstract_v<QVNativeAdAdapter> && !std::is_abstract_v<TextAdapter>);
// The view adapter has no method a subclass must override: it is not abstract at all.
static_assert(!std::is_abstract_v<QVNativeViewAdapter>);

// Called through a QVNativeViewAdapter pointer, so what is reached for the four getters
// TitleOnlyViewAdapter leaves alone is the base's own behaviour.
TEST(PublicProtocolsTest, ViewAdapterGettersNotOverriddenGiveNoView) {
  std::shared_ptr<QVNativeViewAdapter> adapter = std::make_shared<TitleOnlyViewAdapter>();
  EXPECT_EQ(adapter->getQVNativeMainImageView(), nullptr);
  EXPECT_EQ(adapter->getQVNativeIconImageView(), nullptr);
  EXPECT_EQ(adapter->getQVNativeDescriptionTextLabel(), nullptr);
  EXPECT_EQ(adapter->getQVNativeCTATextLabel(), nullptr);
}

}  // namespace
}  // namespace QuorvelAds
