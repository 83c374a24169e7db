// The small text files of procfs and sysfs, read without streams: one open,
// reads until the end, one close. Some are read at every ad request, where a
// stream's set-up costs more than the read itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace QuorvelAds {

// The whole contents of `file`; none when it cannot be opened.
std::optional<std::string> readSystemFile(const std::filesystem::path& file);

// Whether `file` can be opened for reading.
bool canOpenSystemFile(const std::filesystem::path& file);

}  // namespace QuorvelAds
