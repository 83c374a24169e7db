// Bundle: a folder of code and resources with an Info.plist describing it.
//   - The SDK's own bundle is the folder that holds the module with the SDK's
//     code: the shared library, or the program or module that links the SDK
//     statically.
//   - The main bundle is the folder that holds the running executable.
// Info.plist is read once, when the Bundle is made, in XML or binary form;
// a missing or malformed file leaves the bundle without info dictionary. A
// read that memory failed makes no bundle: atPath throws std::bad_alloc,
// sdk() and main() keep nothing, and their next call reads again. So a
// bundle without info dictionary always stands for a file that is missing,
// or malformed as it was read whole.
// Tests replace either process-wide bundle with overrideSDKBundle and
// overrideMainBundle (null: read again at the next call).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvelAds/platform/PropertyList.h"

namespace QuorvelAds {

class Bundle {
 public:
  // The bundle in `directory`, reading `directory`/Info.plist now. Throws
  // std::bad_alloc when memory runs out.
  static std::shared_ptr<const Bundle> atPath(std::filesystem::path directory);

  Bundle(std::filesystem::path directory, std::optional<PlistDictionary> infoDictionary);

  // Created on first use; thread-safe. Throw std::bad_alloc, keeping
  // nothing, when memory runs out for the bundle's folder or Info.plist.
  static std::shared_ptr<const Bundle> sdk();
  static std::shared_ptr<const Bundle> main();

  // Replaces the process-wide bundle for later calls of sdk() or main().
  static void overrideSDKBundle(std::shared_ptr<const Bundle> bundle);
  static void overrideMainBundle(std::shared_ptr<const Bundle> bundle);

  const std::filesystem::path& bundlePath() const { return path_; }

  // Nothing when the bundle has no (readable) Info.plist or its top level is
  // not a dictionary.
  const PlistDictionary* infoDictionary() const { return info_ ? &*info_ : nullptr; }

  // The info dictionary's string under `key`; nothing when absent or not a string.
  std::optional<std::string> infoString(std::string_view key) const;

  // "CFBundleIdentifier".
  std::optional<std::string> bundleIdentifier() const { return infoString("CFBundleIdentifier"); }

  // The image resource called `name`: the file `name` itself, or `name`
  // with the extension png, svg or pdf, looked for in that order. Throws
  // std::bad_alloc when memory runs out, the system's own included.
  std::optional<std::filesystem::path> pathForImageResource(std::string_view name) const;

 private:
  std::filesystem::path path_;
  std::optional<PlistDictionary> info_;
};

}  // namespace QuorvelAds
