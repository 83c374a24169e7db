// A file read whole without streams: one open, reads until the end, one
// close, however the read ends. Small files of procfs and sysfs are read at
// every ad request, where a stream's set-up costs more than the read itself;
// bundles' property lists are read once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace QuorvelAds {

// The whole contents of `file`; none when it cannot be opened or read.
// Memory that runs out, the process's or the system's (ENOMEM) while the
// file is opened or read, throws std::bad_alloc and leaves no descriptor
// open.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

}  // namespace QuorvelAds
