// Whether a file of procfs or sysfs is there to be read; its contents are
// read whole with readWholeFile (WholeFile.h).
#pragma once

#include <filesystem>

namespace QuorvelAds {

// Whether `file` can be opened for reading.
bool canOpenSystemFile(const std::filesystem::path& file);

}  // namespace QuorvelAds
