// The integration guide (docs/integrating.md) and its example game
// (tests/package/example, which the package test builds against the
// installed SDK and runs) say the same: every C++ and CMake snippet of the
// guide is a region of the example's files, word for word, and every region
// is in the guide; the guide shows the example's Info.plist whole, and its example
// of the SDK's Info.plist has the keys of the SDK's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << path;
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return line;
}

// The regions of a source file by name: the lines between "<comment> guide:
// <name>" and "<comment> end guide: <name>", without the marker lines of
// regions nested in them.
std::map<std::string, std::string> regionsOf(const std::string& text, std::string_view comment) {
  const std::string opening = std::string(comment) + " guide: ";
  const std::string closing = std::string(comment) + " end guide: ";
  std::map<std::string, std::string> regions;
  std::set<std::string> open;
  for (const std::string& line : linesOf(text)) {
    const std::string_view content = trimmed(line);
    if (content.starts_with(opening)) {
      open.emplace(content.substr(opening.size()));
      continue;
    }
    if (content.starts_with(closing)) {
      EXPECT_EQ(open.erase(std::string(content.substr(closing.size()))), 1u) << line;
      continue;
    }
    for (const std::string& name : open) regions[name] += line + "\n";
  }
  EXPECT_TRUE(open.empty()) << "a region is not closed";
  return regions;
}

// The guide's fenced code blocks in `language`, in order.
std::vector<std::string> codeBlocks(const std::string& guide, std::string_view language) {
  std::vector<std::string> blocks;
  const std::string fence = "```" + std::string(language);
  std::string* block = nullptr;
  for (const std::string& line : linesOf(guide)) {
    if (block == nullptr) {
      if (line == fence) block = &blocks.emplace_back();
    } else if (line == "```") {
      block = nullptr;
    } else {
      *block += line + "\n";
    }
  }
  return blocks;
}

// The <key> names of a property list's text, in order.
std::vector<std::string> keysOf(const std::string& plist) {
  std::vector<std::string> keys;
  for (std::size_t at = plist.find("<key>"); at != std::string::npos; at = plist.find("<key>", at + 1)) {
    const std::size_t start = at + 5;
    keys.push_back(plist.substr(start, plist.find("</key>", start) - start));
  }
  return keys;
}

class IntegrationGuideTest : public ::testing::Test {
 protected:
  const fs::path example = fs::path(QUORVEL_SOURCE_DIR) / "tests/package/example";
  const std::string guide = readFile(fs::path(QUORVEL_SOURCE_DIR) / "docs/integrating.md");
};

TEST_F(IntegrationGuideTest, QuotesEveryRegionOfTheExampleWordForWord) {
  using Files = std::vector<std::string>;
  for (const auto& [language, files, comment] : {std::tuple{"cpp", Files{"main.cpp", "InterstitialHost.h"}, "//"},
                                                 std::tuple{"cmake", Files{"CMakeLists.txt"}, "#"}}) {
    SCOPED_TRACE(language);
    std::map<std::string, std::string> regions;
    for (const std::string& file : files) {
      for (auto& [name, text] : regionsOf(readFile(example / file), comment)) {
        EXPECT_TRUE(regions.emplace(name, std::move(text)).second) << "two regions named " << name;
      }
    }
    EXPECT_FALSE(regions.empty());
    std::set<std::string> quoted;
    for (const std::string& block : codeBlocks(guide, language)) {
      const auto region = std::find_if(regions.begin(), regions.end(),
                                       [&](const auto& named) { return named.second == block; });
      if (region == regions.end()) {
        ADD_FAILURE() << "a " << language << " snippet of the guide is no region of the example:\n" << block;
      } else {
        quoted.insert(region->first);
      }
    }
    for (const auto& [name, text] : regions) {
      EXPECT_TRUE(quoted.contains(name)) << "the guide does not quote the region \"" << name << "\":\n" << text;
    }
  }
}

TEST_F(IntegrationGuideTest, ShowsTheGamesInfoPlistAndTheKeysOfTheSDKs) {
  const std::vector<std::string> plists = codeBlocks(guide, "xml");
  const std::string game = readFile(example / "Info.plist");
  EXPECT_NE(std::find(plists.begin(), plists.end(), game), plists.end()) << "the guide does not show:\n" << game;

  const std::string sdk = readFile(fs::path(QUORVEL_SOURCE_DIR) / "QuorvelAds/core/bundle/Info.plist.in");
  const auto shown = std::find_if(plists.begin(), plists.end(), [](const std::string& plist) {
    return plist.find("<key>TOLVAR_ADDRESS</key>") != std::string::npos;
  });
  ASSERT_NE(shown, plists.end()) << "the guide shows no SDK Info.plist";
  EXPECT_EQ(keysOf(*shown), keysOf(sdk));
}

}  // namespace
