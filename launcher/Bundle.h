// A bundle: a folder holding a loadable executable, loaded with the dynamic
// loader. This is the launcher's own small stand-in for the platform's bundle
// class, with just the operations the launcher uses.
//
// Conventions of the stand-in:
// - the main bundle is the folder that holds the running executable;
// - a bundle's executable is the file inside it named after the folder
//   without its extension ("X.framework/X");
// - the principal class is what the executable's exported C entry point
//   (BundleEntryPoint.h) returns.
// A call that makes a path or a bundle object throws std::bad_alloc when
// memory runs out; the launcher catches it around its whole work.
#pragma once

#include <memory>
#include <string>

namespace QuorvelApp {

class Bundle {
 public:
  // The bundle of the running program; null when the program's own path
  // cannot be read.
  static std::unique_ptr<Bundle> mainBundle();

  // A bundle for the folder at `path`; null when there is no folder there.
  static std::unique_ptr<Bundle> bundleWithPath(std::string path);

  const std::string& bundlePath() const { return path_; }

  // Where the bundle's executable is expected.
  std::string executablePath() const;

  // Whether the executable is already in the process (loaded by this
  // object, by another bundle object, or by the system loader).
  bool isLoaded();

  // Loads the executable; false when it is missing or is not a loadable
  // module (or one of its dependencies cannot be found).
  bool load();

  // The principal class; null when the executable is not loaded or exports
  // no entry point, or when the entry point returns null.
  const void* principalClass() const;

 private:
  explicit Bundle(std::string path) : path_(std::move(path)) {}

  std::string path_;
  // Never closed: like a loaded framework, loaded code stays for the life of
  // the process, since objects it made may outlive this bundle object.
  void* handle_ = nullptr;
};

}  // namespace QuorvelApp
