// Files read whole without streams: one open, reads until the end, one
// close, however the read ends. One reader serves two kinds of file:
//   - small files of procfs and sysfs (device facts), read at every ad
//     request, where a stream's set-up costs more than the read itself;
//     they give no size, and what cannot be read is simply not there;
//   - files the SDK is given (bundles' property lists), read once: only a
//     regular file of a stated size, opened without blocking, and only "no
//     such file" means that it is missing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace QuorvelAds {

// The whole contents of `file`; none when it cannot be opened or read.
// Memory that runs out, the process's or the system's (ENOMEM) while the
// file is opened or read, throws std::bad_alloc and leaves no descriptor
// open.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

// How a read of a regular file of bounded size ended, the system willing.
enum class BoundedFileRead {
  read,            // read whole
  missing,         // no such file (ENOENT, ENOTDIR)
  notRegularFile,  // a FIFO, a directory, a device, a socket
  tooLarge,        // more bytes than the limit
};

struct BoundedFile {
  BoundedFileRead outcome = BoundedFileRead::missing;
  std::string contents;  // the file's bytes, when read
};

// `file` read whole when it is a regular file of at most `byteLimit` bytes.
// It is opened without blocking and looked at with fstat before a byte is
// read, so that a FIFO (which would wait for a writer) or a device such as
// /dev/zero (which never ends) is refused at once, through a symbolic link
// too; a file past the limit, by its size or by what it gives when it grew
// meanwhile, is refused with no more than the limit and a byte read. Every
// other failure of the system (open, fstat or read: no descriptor left,
// no permission, an I/O error) throws std::system_error with its errno,
// whose what() names the call and the file ("open /x/Info.plist: Too many
// open files"); ENOMEM and memory that runs out throw std::bad_alloc. No
// descriptor stays open, however the read ends.
BoundedFile readBoundedRegularFile(const std::filesystem::path& file, std::size_t byteLimit);

}  // namespace QuorvelAds
