// Bundle: a folder of code and resources with an Info.plist describing it.
//   - The SDK's own bundle is the folder that holds the module with the SDK's
//     code: the shared library, or the program or module that links the SDK
//     statically.
//   - The main bundle is the folder that holds the running executable.
// Info.plist is read once, when the Bundle is made, in XML or binary form,
// and only from a regular file of at most kPropertyListFileByteLimit bytes
// (PropertyList.h: readPropertyListFile). The bundle knows what became of
// it: read whole, with its dictionary; missing (no such file); or refused,
// and why (not a regular file, larger than the limit, or malformed: its
// top level not a dictionary included), so that none but a missing file is
// ever called missing. A read that the system failed otherwise (a process
// at its descriptor limit, no permission, an I/O error) or that memory
// failed makes no bundle: atPath throws std::system_error or
// std::bad_alloc, sdk() and main() keep nothing, and their next call reads
// again. So a bundle never stands for a failure that may pass.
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
  // std::system_error when the system fails the read, other than with "no
  // such file" (what() names the call and the file), and std::bad_alloc
  // when memory runs out.
  static std::shared_ptr<const Bundle> atPath(std::filesystem::path directory);

  // A bundle whose Info.plist was read (a dictionary) or is missing (none).
  Bundle(std::filesystem::path directory, std::optional<PlistDictionary> infoDictionary);
  // A bundle whose Info.plist was not read: `state` (other than `read`) says
  // why.
  Bundle(std::filesystem::path directory, PlistFileState state);

  // Read on first use, and kept; thread-safe. The file is read with no lock
  // held, so that a slow read holds up no other thread's call for the other
  // bundle; of two threads that read at once, the first to finish keeps its
  // bundle. Throw as atPath does, keeping nothing: the next call reads again.
  static std::shared_ptr<const Bundle> sdk();
  static std::shared_ptr<const Bundle> main();

  // Replaces the process-wide bundle for later calls of sdk() or main().
  static void overrideSDKBundle(std::shared_ptr<const Bundle> bundle);
  static void overrideMainBundle(std::shared_ptr<const Bundle> bundle);

  const std::filesystem::path& bundlePath() const { return path_; }
  std::filesystem::path infoPlistPath() const { return path_ / "Info.plist"; }

  // What became of the Info.plist: `read` when the bundle has its dictionary.
  PlistFileState infoPlistState() const { return state_; }

  // Nothing when the bundle has no Info.plist read whole.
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
  PlistFileState state_;
};

}  // namespace QuorvelAds
