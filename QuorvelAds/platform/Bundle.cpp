#include "QuorvelAds/platform/Bundle.h"

#include <dlfcn.h>
#include <link.h>

#include <array>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>

namespace QuorvelAds {
namespace {

// An object of the SDK's own image, to find the file it was loaded from.
const char kSDKAnchor = 0;

// Memory that the system lacked is memory that ran out: a path found
// without it would be a wrong bundle, kept for good.
void throwIfOutOfMemory(const std::error_code& error) {
  if (error == std::errc::not_enough_memory) throw std::bad_alloc();
}

std::filesystem::path mainBundleDirectory() {
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  throwIfOutOfMemory(error);
  return executable.parent_path();
}

// `file`, its symbolic links followed (as many as the system follows);
// nothing when one cannot be read. Read with lstat and readlink alone:
// realpath, which would do the same, fails with EINVAL when its own
// allocation fails, and memory that runs out must not pass for a broken link.
std::optional<std::filesystem::path> linkedFile(std::filesystem::path file) {
  constexpr int kLinkLimit = 40;
  for (int links = 0; links <= kLinkLimit; ++links) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(file, error);
    throwIfOutOfMemory(error);
    if (error) return std::nullopt;
    if (!std::filesystem::is_symlink(status)) return file;
    std::filesystem::path target = std::filesystem::read_symlink(file, error);
    throwIfOutOfMemory(error);
    if (error) return std::nullopt;
    file = target.is_absolute() ? std::move(target) : file.parent_path() / target;
  }
  return std::nullopt;
}

// Only the folder of the SDK's own code: the bundle names the ad server, so
// nothing from outside (such as the environment) may point it elsewhere.
// That is the folder of the module the loader loaded it from, or of the
// program when it is linked in (the loader names no file of its own for
// the program).
std::filesystem::path sdkBundleDirectory() {
  Dl_info info{};
  link_map* module = nullptr;
  if (dladdr1(&kSDKAnchor, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 || module == nullptr ||
      module->l_name == nullptr || module->l_name[0] == '\0') {
    return mainBundleDirectory();
  }
  std::error_code error;
  const std::filesystem::path loaded = std::filesystem::absolute(module->l_name, error);
  throwIfOutOfMemory(error);
  const std::optional<std::filesystem::path> file = error ? std::nullopt : linkedFile(loaded);
  return file ? file->parent_path() : mainBundleDirectory();
}

// The two process-wide bundles; never destroyed.
struct BundleSlots {
  std::mutex mutex;
  std::shared_ptr<const Bundle> sdk;
  std::shared_ptr<const Bundle> main;
};

BundleSlots& slots() {
  static auto* const instance = new BundleSlots;
  return *instance;
}

// The bundle kept in `slot`, or the one read from `directory()` now, and
// kept. The read holds no lock: a FIFO or a slow disk holds up only the
// thread that reads. Of two reads at once the first kept wins; the other's
// bundle goes after the lock is released, as the replaced one of an
// override does.
std::shared_ptr<const Bundle> keptOrRead(std::shared_ptr<const Bundle> BundleSlots::*slot,
                                         std::filesystem::path (*directory)()) {
  BundleSlots& bundles = slots();
  {
    std::lock_guard lock(bundles.mutex);
    if (bundles.*slot) return bundles.*slot;
  }
  const std::shared_ptr<const Bundle> read = Bundle::atPath(directory());
  std::lock_guard lock(bundles.mutex);
  if (!(bundles.*slot)) bundles.*slot = read;
  return bundles.*slot;
}

// Puts `bundle` in `slot`; what it held goes with `bundle`, after the lock
// is released.
void replace(std::shared_ptr<const Bundle> BundleSlots::*slot, std::shared_ptr<const Bundle>& bundle) {
  BundleSlots& bundles = slots();
  std::lock_guard lock(bundles.mutex);
  (bundles.*slot).swap(bundle);
}

}  // namespace

std::shared_ptr<const Bundle> Bundle::atPath(std::filesystem::path directory) {
  PlistFile file = readPropertyListFile(directory / "Info.plist");
  if (file.state != PlistFileState::read) return std::make_shared<const Bundle>(std::move(directory), file.state);
  PlistDictionary* dictionary = file.root->asDictionary();
  if (dictionary == nullptr) return std::make_shared<const Bundle>(std::move(directory), PlistFileState::malformed);
  return std::make_shared<const Bundle>(std::move(directory), std::optional<PlistDictionary>(std::move(*dictionary)));
}

Bundle::Bundle(std::filesystem::path directory, std::optional<PlistDictionary> infoDictionary)
    : path_(std::move(directory)),
      info_(std::move(infoDictionary)),
      state_(info_ ? PlistFileState::read : PlistFileState::missing) {}

Bundle::Bundle(std::filesystem::path directory, PlistFileState state) : path_(std::move(directory)), state_(state) {}

std::shared_ptr<const Bundle> Bundle::sdk() { return keptOrRead(&BundleSlots::sdk, &sdkBundleDirectory); }

std::shared_ptr<const Bundle> Bundle::main() { return keptOrRead(&BundleSlots::main, &mainBundleDirectory); }

void Bundle::overrideSDKBundle(std::shared_ptr<const Bundle> bundle) { replace(&BundleSlots::sdk, bundle); }

void Bundle::overrideMainBundle(std::shared_ptr<const Bundle> bundle) { replace(&BundleSlots::main, bundle); }

std::optional<std::string> Bundle::infoString(std::string_view key) const {
  return info_ ? info_->string(key) : std::nullopt;
}

std::optional<std::filesystem::path> Bundle::pathForImageResource(std::string_view name) const {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  constexpr std::array<std::string_view, 4> kSuffixes = {"", ".png", ".svg", ".pdf"};
  for (const std::string_view suffix : kSuffixes) {
    std::filesystem::path candidate = path_ / (std::string(name) + std::string(suffix));
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    throwIfOutOfMemory(error);
  }
  return std::nullopt;
}

}  // namespace QuorvelAds
