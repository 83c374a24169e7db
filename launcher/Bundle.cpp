#include "launcher/Bundle.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "launcher/BundleEntryPoint.h"

namespace QuorvelApp {

namespace fs = std::filesystem;

std::unique_ptr<Bundle> Bundle::mainBundle() {
  std::error_code error;
  fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error || !executable.has_parent_path()) {
    return nullptr;
  }
  return std::unique_ptr<Bundle>(new Bundle(executable.parent_path().string()));
}

std::unique_ptr<Bundle> Bundle::bundleWithPath(std::string path) {
  std::error_code error;
  if (!fs::is_directory(path, error)) {
    return nullptr;
  }
  return std::unique_ptr<Bundle>(new Bundle(std::move(path)));
}

std::string Bundle::executablePath() const {
  fs::path folder(path_);
  if (!folder.has_filename()) {  // "x.framework/": name it by the folder all the same
    folder = folder.parent_path();
  }
  return (folder / folder.stem()).string();
}

bool Bundle::isLoaded() {
  if (handle_ == nullptr) {
    handle_ = dlopen(executablePath().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  }
  return handle_ != nullptr;
}

bool Bundle::load() {
  if (handle_ == nullptr) {
    // RTLD_NOW: a module with unresolved symbols fails here rather than
    // crashing on first use. RTLD_LOCAL: its symbols do not leak into the
    // modules loaded later.
    handle_ = dlopen(executablePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  return handle_ != nullptr;
}

const void* Bundle::principalClass() const {
  if (handle_ == nullptr) {
    return nullptr;
  }
  void* symbol = dlsym(handle_, kPrincipalClassEntryPoint);
  if (symbol == nullptr) {
    return nullptr;
  }
  auto entryPoint = reinterpret_cast<decltype(&BundlePrincipalClass)>(symbol);
  return entryPoint();
}

}  // namespace QuorvelApp
