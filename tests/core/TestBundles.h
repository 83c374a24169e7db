// Bundles for the core tests: a temporary folder with an Info.plist made
// from the given <dict> entries, and optionally image files.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/platform/Bundle.h"
#include "platform/support/TemporaryDirectory.h"

namespace QuorvelAds::testing {

// An XML property list whose top-level dictionary holds `entries`
// (for example "<key>A</key><string>b</string>").
inline std::string infoPlist(std::string_view entries) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>)") +
         std::string(entries) + "</dict></plist>\n";
}

class TestBundle {
 public:
  explicit TestBundle(std::string_view dictionaryEntries, const std::vector<std::string>& files = {}) {
    directory_.write("Info.plist", infoPlist(dictionaryEntries));
    for (const std::string& file : files) directory_.write(file, "image");
    bundle_ = Bundle::atPath(directory_.path());
  }

  const Bundle& operator*() const { return *bundle_; }
  const std::shared_ptr<const Bundle>& shared() const { return bundle_; }

 private:
  TemporaryDirectory directory_;
  std::shared_ptr<const Bundle> bundle_;
};

}  // namespace QuorvelAds::testing
