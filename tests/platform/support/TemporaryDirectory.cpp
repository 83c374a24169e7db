#include "platform/support/TemporaryDirectory.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace QuorvelAds::testing {
namespace {

// Where a death test's child finds its parent's folder.
constexpr const char* kFolderVariable = "QUORVEL_TEST_TEMPORARY_FOLDER";

std::filesystem::path makeDirectory(const std::filesystem::path& pattern) {
  std::string path = pattern.string();
  if (mkdtemp(path.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  return path;
}

// The folder of the program's temporary directories: its own, removed when
// the program exits, or its parent's.
class ProgramFolder {
 public:
  ProgramFolder() {
    if (const char* inherited = std::getenv(kFolderVariable); inherited != nullptr && *inherited != '\0') {
      path_ = inherited;
      return;
    }
    path_ = makeDirectory(std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX");
    owner_ = getpid();
    if (setenv(kFolderVariable, path_.c_str(), 1) != 0) {
      throw std::system_error(errno, std::generic_category(), "setenv");
    }
  }

  ~ProgramFolder() {
    // Not from a forked child that exits (a death test's in the fast
    // style): the folder is its parent's.
    if (owner_ != getpid()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  pid_t owner_ = 0;  // none when the folder is the parent's
};

const std::filesystem::path& programFolder() {
  static const ProgramFolder folder;
  return folder.path();
}

}  // namespace

TemporaryDirectory::TemporaryDirectory() : path_(makeDirectory(programFolder() / "XXXXXX")) {}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TemporaryDirectory::write(std::string_view name, std::string_view contents) const {
  std::ofstream file(path_ / name, std::ios::binary | std::ios::trunc);
  file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!file) throw std::runtime_error("cannot write " + std::string(name));
}

}  // namespace QuorvelAds::testing
