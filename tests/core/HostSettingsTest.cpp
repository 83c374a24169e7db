// What the SDK reads of the host: its SKAdNetwork identifiers, its key
// window, and the privacy signals it sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvelAds/core/KeyWindow.h"
#include "QuorvelAds/core/PrivacySignals.h"
#include "QuorvelAds/core/QVPrivacySettings.h"
#include "QuorvelAds/core/SKAdNetworkIdentifiers.h"
#include "TestBundles.h"

namespace QuorvelAds {
namespace {

using testing::TestBundle;

TEST(SKAdNetworkIdentifiersTest, OnlyAListOfStringDictionariesYieldsIdentifiers) {
  struct Case {
    std::string name;
    std::string entries;
    std::vector<std::string> identifiers;
  };
  auto item = [](const std::string& body) { return "<dict>" + body + "</dict>"; };
  auto id = [](const std::string& value) {
    return "<key>SKAdNetworkIdentifier</key><string>" + value + "</string>";
  };
  auto items = [](const std::string& body) { return "<key>SKAdNetworkItems</key><array>" + body + "</array>"; };
  const std::vector<Case> cases = {
      {"in order", items(item(id("a.skadnetwork")) + item(id("b.skadnetwork"))), {"a.skadnetwork", "b.skadnetwork"}},
      {"other string keys are ignored", items(item("<key>Note</key><string>x</string>" + id("a.skadnetwork"))),
       {"a.skadnetwork"}},
      {"a dictionary without the key adds nothing", items(item("") + item(id("b.skadnetwork"))), {"b.skadnetwork"}},
      {"no key", "<key>CFBundleIdentifier</key><string>com.example</string>", {}},
      {"a numeric value anywhere", items(item(id("a.skadnetwork")) + item("<key>Count</key><integer>1</integer>")),
       {}},
      {"a numeric identifier", items(item("<key>SKAdNetworkIdentifier</key><integer>7</integer>")), {}},
      {"an item that is not a dictionary", items(item(id("a.skadnetwork")) + "<string>b.skadnetwork</string>"), {}},
      {"not a list", "<key>SKAdNetworkItems</key>" + item(id("a.skadnetwork")), {}},
      {"empty list", items(""), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readSKAdNetworkIdentifiers(*TestBundle(c.entries)), c.identifiers) << c.name;
  }
  EXPECT_TRUE(readSKAdNetworkIdentifiers(Bundle("/nowhere", std::nullopt)).empty());
}

TEST(KeyWindowTest, FirstWindowThatIsKeyOrNone) {
  Application application;
  EXPECT_EQ(keyWindow(application), nullptr);

  auto first = Window::create(application);
  auto second = Window::create(application);
  EXPECT_EQ(keyWindow(application), nullptr);

  second->makeKeyWindow();
  EXPECT_EQ(keyWindow(application), second);
  first->makeKeyWindow();
  EXPECT_EQ(keyWindow(application), first);
  EXPECT_FALSE(second->isKeyWindow());

  first.reset();  // a window that goes is no longer listed
  EXPECT_EQ(keyWindow(application), nullptr);
}

TEST(PrivacySettingsTest, SettersChangeOnlyTheirFlags) {
  PrivacySignals signals;
  EXPECT_EQ(signals.read(), (PrivacyFlags{false, true, false, false}));

  signals.setHasUserConsent(false);
  EXPECT_EQ(signals.read(), (PrivacyFlags{true, false, false, false}));
  signals.setIsGDPRApplicable(true);
  signals.setIsAgeRestrictedUser(true);
  EXPECT_EQ(signals.read(), (PrivacyFlags{true, false, true, true}));
  signals.setHasUserConsent(true);
  signals.setIsGDPRApplicable(false);
  EXPECT_EQ(signals.read(), (PrivacyFlags{true, true, true, false}));
}

TEST(PrivacySettingsTest, OnlyTheSharedInstanceWritesTheSignalsTheSDKReads) {
  EXPECT_EQ(&QVPrivacySettings::shared(), &QVPrivacySettings::shared());
  const PrivacyFlags before = PrivacySignals::shared().read();

  QVPrivacySettings fresh;
  fresh.setIsGDPRApplicable(!before.isGDPRApplicable);
  fresh.setIsAgeRestrictedUser(!before.isAgeRestrictedUser);
  EXPECT_EQ(PrivacySignals::shared().read(), before);

  QVPrivacySettings::shared().setIsGDPRApplicable(!before.isGDPRApplicable);
  QVPrivacySettings::shared().setIsAgeRestrictedUser(!before.isAgeRestrictedUser);
  PrivacyFlags flipped = before;
  flipped.isGDPRApplicable = !before.isGDPRApplicable;
  flipped.isAgeRestrictedUser = !before.isAgeRestrictedUser;
  EXPECT_EQ(PrivacySignals::shared().read(), flipped);
  QVPrivacySettings::shared().setIsGDPRApplicable(before.isGDPRApplicable);
  QVPrivacySettings::shared().setIsAgeRestrictedUser(before.isAgeRestrictedUser);
}

}  // namespace
}  // namespace QuorvelAds
