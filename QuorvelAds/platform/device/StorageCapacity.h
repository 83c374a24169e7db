// Free space of a file system, as statvfs reports it to an unprivileged
// user (blocks available times the fragment size).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace QuorvelAds {

// Bytes available on the file system that holds `path`; none when it cannot
// be read or does not fit in 64 signed bits.
std::optional<std::int64_t> availableBytes(const std::filesystem::path& path);

// The user's home directory, as HOME names it (the folder a session's
// processes are given); none when HOME is unset or empty. The password
// database is not asked (StorageCapacity.cpp says why).
std::optional<std::filesystem::path> homeDirectory();

}  // namespace QuorvelAds
