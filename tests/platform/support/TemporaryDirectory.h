// A fresh directory for a test, removed with everything in it when the
// object goes.
//
// The directories of one test program lie in one folder of its own under the
// system's temporary directory (quorvel-test-XXXXXX), which the program
// removes, with whatever is left in it, when it exits. A death test's child
// is a process that dies without running destructors: it finds that folder
// in its environment, inherited from the program that started it, and makes
// its directories there, so that what it leaves goes with its parent's
// folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace QuorvelAds::testing {

class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `contents` to the file `name` in the directory.
  void write(std::string_view name, std::string_view contents) const;

 private:
  std::filesystem::path path_;
};

}  // namespace QuorvelAds::testing
