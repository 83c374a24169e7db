// The SDK's folders are its layers: a file includes headers of its own
// folder and of the floors below it, never of a floor above or beside it.
// The floors, from the ground up:
//
//   platform/              (with QuorvelExport.h, the export macro, which includes nothing)
//   schema/                the generated message code
//   core/
//   services/
//   presentation/web/
//   presentation/video/
//   presentation/fullscreen/, presentation/banner/, presentation/native/   side by side
//   units/
//   the root folder        the umbrella header and HeadlessPlatform
//
// The one include that may run up: a presentation file including a public
// protocol of the host's that it calls (a unit's QV*Delegate.h, the native
// ad's QVNativeViewAdapter.h). The check reads the sources and headers under
// QuorvelAds/ in the source tree; the generated code lives in the build tree.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Floor {
  std::string_view folder;  // from the repository root
  int level;
};

constexpr std::string_view kSDK = "QuorvelAds/";
constexpr std::array kFloors{
    Floor{"QuorvelAds/platform/", 0},
    Floor{"QuorvelAds/schema/", 1},
    Floor{"QuorvelAds/core/", 2},
    Floor{"QuorvelAds/services/", 3},
    Floor{"QuorvelAds/presentation/web/", 4},
    Floor{"QuorvelAds/presentation/video/", 5},
    Floor{"QuorvelAds/presentation/fullscreen/", 6},
    Floor{"QuorvelAds/presentation/banner/", 6},
    Floor{"QuorvelAds/presentation/native/", 6},
    Floor{"QuorvelAds/units/", 7},
    Floor{kSDK, 8},
};

// The floor of `path` (from the repository root); none for a file outside
// the SDK or in a folder that is no floor.
std::optional<Floor> floorOf(std::string_view path) {
  if (path == "QuorvelAds/QuorvelExport.h") return kFloors.front();
  for (const Floor& floor : kFloors) {
    if (!path.starts_with(floor.folder)) continue;
    const bool inSubfolder = path.find('/', floor.folder.size()) != std::string_view::npos;
    if (floor.folder != kSDK || !inSubfolder) return floor;
  }
  return std::nullopt;
}

// A public protocol of the host's that the presentation calls.
bool isHostProtocol(std::string_view header) {
  constexpr std::string_view units = "QuorvelAds/units/QV";
  if (header == "QuorvelAds/units/QVNativeViewAdapter.h") return true;
  return header.starts_with(units) && header.ends_with("Delegate.h") &&
         header.find('/', units.size()) == std::string_view::npos;
}

// Why `file` may not include `header` (both as named from the repository
// root); none when it may.
std::optional<std::string> includeFault(std::string_view file, std::string_view header) {
  const std::optional<Floor> from = floorOf(file);
  if (!from) return "lies in a folder that is no floor";
  if (!header.starts_with(kSDK)) return "names an SDK header otherwise than from the repository root";
  const std::optional<Floor> to = floorOf(header);
  if (!to) return "includes a header in a folder that is no floor";
  if (file.starts_with("QuorvelAds/presentation/") && isHostProtocol(header)) return std::nullopt;
  if (to->level > from->level) {
    return "includes a header of a higher floor (" + std::string(to->folder) + " above " + std::string(from->folder) +
           ")";
  }
  if (to->level == from->level && to->folder != from->folder) {
    return "includes a header of the floor beside its own (" + std::string(to->folder) + ")";
  }
  return std::nullopt;
}

struct Include {
  std::string file;  // from the repository root
  int line;
  std::string header;  // as written
};

// The name a line includes: what stands between the quotes, or between the
// angle brackets when it names an SDK header; none for every other line.
std::optional<std::string> includedName(std::string_view line) {
  const auto skipBlanks = [&line] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  skipBlanks();
  if (!line.starts_with('#')) return std::nullopt;
  line.remove_prefix(1);
  skipBlanks();
  if (!line.starts_with("include")) return std::nullopt;
  line.remove_prefix(7);
  skipBlanks();
  if (line.empty() || (line.front() != '"' && line.front() != '<')) return std::nullopt;
  const char closing = line.front() == '"' ? '"' : '>';
  const std::size_t end = line.find(closing, 1);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view name = line.substr(1, end - 1);
  if (closing == '>' && !name.starts_with(kSDK)) return std::nullopt;
  return std::string(name);
}

// Every include of a header by quotes, or of an SDK header by angle
// brackets, in the sources and headers under QuorvelAds/ of `sourceDir`.
std::vector<Include> includesOfTheSDK(const fs::path& sourceDir) {
  std::vector<Include> includes;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(sourceDir / kSDK)) {
    const fs::path& path = entry.path();
    if (!entry.is_regular_file() || (path.extension() != ".h" && path.extension() != ".cpp")) continue;
    const std::string file = path.lexically_relative(sourceDir).generic_string();
    std::ifstream in(path);
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
      ++lineNumber;
      if (std::optional<std::string> header = includedName(line)) includes.push_back({file, lineNumber, *header});
    }
  }
  return includes;
}

TEST(SDKFloors, AFileIncludesItsOwnFloorAndTheFloorsBelow) {
  struct Case {
    std::string_view file;
    std::string_view header;
    bool allowed;
  };
  constexpr Case cases[] = {
      {"QuorvelAds/core/AdLoad.h", "QuorvelAds/core/Ad.h", true},
      {"QuorvelAds/core/AdLoad.h", "QuorvelAds/schema/tolvar/tolvar.qv.h", true},
      {"QuorvelAds/platform/ui/View.h", "QuorvelAds/QuorvelExport.h", true},
      {"QuorvelAds/platform/ui/View.h", "QuorvelAds/platform/media/Player.h", true},
      {"QuorvelAds/services/ClickHandler.h", "QuorvelAds/core/HTTPClient.h", true},
      {"QuorvelAds/presentation/video/VASTPlayback.h", "QuorvelAds/presentation/web/HTMLView.h", true},
      {"QuorvelAds/presentation/banner/BannerVASTView.h", "QuorvelAds/presentation/video/VASTTracking.h", true},
      {"QuorvelAds/presentation/banner/BannerViewDelegate.h", "QuorvelAds/services/ImpressionTracker.h", true},
      {"QuorvelAds/units/QVBanner.h", "QuorvelAds/presentation/banner/BannerView.h", true},
      {"QuorvelAds/QuorvelAds.h", "QuorvelAds/units/Quorvel.h", true},
      {"QuorvelAds/HeadlessPlatform.cpp", "QuorvelAds/presentation/fullscreen/InterstitialViewController.h", true},
      // Up a floor.
      {"QuorvelAds/platform/protobuf/message.h", "QuorvelAds/schema/tolvar/tolvar.qv.h", false},
      {"QuorvelAds/core/AdLoad.h", "QuorvelAds/units/QVBanner.h", false},
      {"QuorvelAds/services/ClickHandler.h", "QuorvelAds/presentation/web/HTMLView.h", false},
      {"QuorvelAds/presentation/web/HTMLView.h", "QuorvelAds/presentation/video/VideoPlayerView.h", false},
      {"QuorvelAds/presentation/video/VASTTracking.h", "QuorvelAds/presentation/banner/BannerView.h", false},
      {"QuorvelAds/units/BannerAdUnit.h", "QuorvelAds/HeadlessPlatform.h", false},
      // Beside.
      {"QuorvelAds/presentation/banner/BannerVASTView.h", "QuorvelAds/presentation/fullscreen/StoreOverlayRelay.h",
       false},
      {"QuorvelAds/presentation/native/NativeRenderer.h", "QuorvelAds/presentation/banner/BannerView.h", false},
      // The host's protocols that the presentation calls, and only those.
      {"QuorvelAds/presentation/fullscreen/InterstitialViewControllerDelegate.h",
       "QuorvelAds/units/QVInterstitialDelegate.h", true},
      {"QuorvelAds/presentation/native/NativeRenderer.h", "QuorvelAds/units/QVNativeViewAdapter.h", true},
      {"QuorvelAds/presentation/banner/BannerViewBase.h", "QuorvelAds/units/QVBanner.h", false},
      {"QuorvelAds/presentation/banner/BannerViewBase.h", "QuorvelAds/units/AdUnitLifecycleDelegate.h", false},
      {"QuorvelAds/services/ClickHandler.h", "QuorvelAds/units/QVBannerDelegate.h", false},
      // Outside every floor, or named so that no floor is known.
      {"QuorvelAds/widgets/Widget.h", "QuorvelAds/core/Ad.h", false},
      {"QuorvelAds/presentation/Loose.h", "QuorvelAds/core/Ad.h", false},
      {"QuorvelAds/core/AdLoad.h", "QuorvelAds/presentation/Loose.h", false},
      {"QuorvelAds/core/AdLoad.h", "Ad.h", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!includeFault(c.file, c.header).has_value(), c.allowed) << c.file << " includes " << c.header;
  }
}

TEST(SDKFloors, ReadsTheIncludesOfAFile) {
  struct Case {
    std::string_view line;
    std::optional<std::string> header;
  };
  const Case cases[] = {
      {R"(#include "QuorvelAds/core/Ad.h")", "QuorvelAds/core/Ad.h"},
      {R"(  #  include "QuorvelAds/core/Ad.h"  // why)", "QuorvelAds/core/Ad.h"},
      {"#include <QuorvelAds/units/QVBanner.h>", "QuorvelAds/units/QVBanner.h"},
      {R"(#include "Ad.h")", "Ad.h"},
      {"#include <memory>", std::nullopt},
      {R"(// #include "QuorvelAds/units/QVBanner.h")", std::nullopt},
      {"#pragma once", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(includedName(c.line), c.header) << c.line;
}

TEST(SDKFloors, NoFileOfTheSDKIncludesAHeaderOfAHigherFloor) {
  const std::vector<Include> includes = includesOfTheSDK(QUORVEL_SOURCE_DIR);
  std::set<std::string_view> floorsRead;
  std::string faults;
  for (const Include& include : includes) {
    if (const std::optional<Floor> floor = floorOf(include.header)) floorsRead.insert(floor->folder);
    if (const std::optional<std::string> fault = includeFault(include.file, include.header)) {
      faults += include.file + ":" + std::to_string(include.line) + ": #include \"" + include.header + "\" " +
                *fault + "\n";
    }
  }
  EXPECT_TRUE(faults.empty()) << faults;
  // The walk read includes of every floor.
  for (const Floor& floor : kFloors) EXPECT_TRUE(floorsRead.contains(floor.folder)) << floor.folder;
}

}  // namespace
