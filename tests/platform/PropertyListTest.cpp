// Info.plist files and the bundles that hold them.
#include <gtest/gtest.h>

#include <plist/plist.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "QuorvelAds/platform/Bundle.h"
#include "QuorvelAds/platform/PropertyList.h"
#include "platform/support/TemporaryDirectory.h"

namespace QuorvelAds {
namespace {

const std::string kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>com.example.game</string>
  <key>CFBundleShortVersionString</key><string>2.3.1</string>
  <key>AD_DISPLAY_TIMEOUT_SECS</key><string>15</string>
  <key>Count</key><integer>-3</integer>
  <key>Ratio</key><real>0.25</real>
  <key>Enabled</key><true/>
  <key>Blob</key><data>AP8A</data>
  <key>SKAdNetworkItems</key>
  <array>
    <dict><key>SKAdNetworkIdentifier</key><string>k2m8tq4xpn.skadnetwork</string></dict>
  </array>
</dict>
</plist>
)";

TEST(PropertyListTest, TypedLookUpsGiveValuesOnlyOfTheirType) {
  const std::optional<PlistValue> root =
      parsePropertyList(std::span(reinterpret_cast<const std::uint8_t*>(kInfoPlist.data()), kInfoPlist.size()));
  ASSERT_TRUE(root && root->asDictionary());
  const PlistDictionary& info = *root->asDictionary();

  EXPECT_EQ(info.string("CFBundleShortVersionString"), "2.3.1");
  EXPECT_EQ(info.string("Count"), std::nullopt);  // a number, not a string
  EXPECT_EQ(info.string("Missing"), std::nullopt);
  EXPECT_EQ(info.integer("Count"), -3);
  EXPECT_EQ(info.number("Count"), -3.0);
  EXPECT_EQ(info.number("Ratio"), 0.25);
  EXPECT_EQ(info.integer("Ratio"), std::nullopt);
  EXPECT_EQ(info.number("AD_DISPLAY_TIMEOUT_SECS"), std::nullopt);  // text stays text
  EXPECT_EQ(info.boolean("Enabled"), true);
  EXPECT_EQ(info.find("Blob")->asData()->size(), 3u);
  EXPECT_EQ(info.array("CFBundleIdentifier"), nullptr);
  EXPECT_EQ(info.dictionary("SKAdNetworkItems"), nullptr);
  ASSERT_NE(info.array("SKAdNetworkItems"), nullptr);
  ASSERT_EQ(info.array("SKAdNetworkItems")->size(), 1u);
  const PlistDictionary* item = info.array("SKAdNetworkItems")->front().asDictionary();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->string("SKAdNetworkIdentifier"), "k2m8tq4xpn.skadnetwork");
}

TEST(PropertyListTest, MalformedInputGivesNothing) {
  for (const std::string& text : {std::string(""), std::string("<plist><dict><key>a</key>"), std::string("bplist00\x01\x02", 10),
                                 std::string("not a plist at all")}) {
    EXPECT_FALSE(parsePropertyList(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())))
        << text;
  }
}

TEST(BundleTest, ReadsXMLAndBinaryInfoPlistAndFindsImageResources) {
  testing::TemporaryDirectory xmlBundle;
  xmlBundle.write("Info.plist", kInfoPlist);
  xmlBundle.write("xmark.svg", "<svg/>");
  xmlBundle.write("arrow.clockwise.png", "png");

  // The same dictionary in binary form.
  testing::TemporaryDirectory binaryBundle;
  plist_t root = nullptr;
  plist_from_xml(kInfoPlist.data(), static_cast<std::uint32_t>(kInfoPlist.size()), &root);
  ASSERT_NE(root, nullptr);
  char* binary = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(root, &binary, &length);
  binaryBundle.write("Info.plist", std::string(binary, length));
  plist_to_bin_free(binary);
  plist_free(root);

  for (const auto* directory : {&xmlBundle, &binaryBundle}) {
    const auto bundle = Bundle::atPath(directory->path());
    ASSERT_NE(bundle->infoDictionary(), nullptr);
    EXPECT_EQ(bundle->bundleIdentifier(), "com.example.game");
    EXPECT_EQ(bundle->infoString("CFBundleShortVersionString"), "2.3.1");
    EXPECT_EQ(bundle->infoDictionary()->integer("Count"), -3);
  }

  const auto bundle = Bundle::atPath(xmlBundle.path());
  EXPECT_EQ(bundle->pathForImageResource("xmark"), xmlBundle.path() / "xmark.svg");
  EXPECT_EQ(bundle->pathForImageResource("arrow.clockwise"), xmlBundle.path() / "arrow.clockwise.png");
  EXPECT_EQ(bundle->pathForImageResource("missing"), std::nullopt);
  EXPECT_EQ(bundle->pathForImageResource("../xmark"), std::nullopt);
}

TEST(BundleTest, MissingOrBrokenInfoPlistLeavesNoDictionary) {
  testing::TemporaryDirectory empty;
  EXPECT_EQ(Bundle::atPath(empty.path())->infoDictionary(), nullptr);
  EXPECT_EQ(Bundle::atPath(empty.path())->bundleIdentifier(), std::nullopt);

  testing::TemporaryDirectory broken;
  broken.write("Info.plist", "<plist><dict><key>unfinished");
  EXPECT_EQ(Bundle::atPath(broken.path())->infoDictionary(), nullptr);

  testing::TemporaryDirectory notADictionary;
  notADictionary.write("Info.plist", R"(<?xml version="1.0"?><plist version="1.0"><array/></plist>)");
  EXPECT_EQ(Bundle::atPath(notADictionary.path())->infoDictionary(), nullptr);
}

TEST(BundleTest, StringsAreMadeValidUTF8) {
  testing::TemporaryDirectory bundle;
  bundle.write("Info.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Name</key><string>Caf\xC3\xA9 \xFF</string></dict></plist>");
  const auto read = Bundle::atPath(bundle.path());
  if (read->infoDictionary() == nullptr) GTEST_SKIP() << "this libplist rejects the invalid byte outright";
  EXPECT_EQ(read->infoString("Name"), "Caf\xC3\xA9 \xEF\xBF\xBD");
}

TEST(BundleTest, ProcessWideBundlesCanBeReplaced) {
  const auto original = Bundle::main();
  const auto replacement = std::make_shared<const Bundle>("/nowhere", PlistDictionary{});
  Bundle::overrideMainBundle(replacement);
  EXPECT_EQ(Bundle::main(), replacement);
  Bundle::overrideMainBundle(original);
  EXPECT_EQ(Bundle::main(), original);
}

}  // namespace
}  // namespace QuorvelAds
