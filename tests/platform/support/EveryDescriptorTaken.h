// Every descriptor of the process taken while it lives, as in a host that
// holds every one under its limit: the soft limit of open files is lowered
// to the lowest free descriptor, so that every call that would make a
// descriptor (open among them) fails with EMFILE. Only the soft limit, which
// it puts back. The process's other threads are held to it too: take it
// where they make no descriptor meanwhile.
//
// UBSan checks an object's dynamic type at the first virtual call through
// its type, probing the object's vtable through a pipe first: with every
// descriptor taken the probe fails, and the check reports a fault that is
// none. So the calls of that kind that the SDK's way to a refused read
// makes (comparing an error code with an error condition, which the
// bundles' path lookups do) and the types it throws and is read through
// (std::system_error, its category) are checked first, while descriptors
// are free; the check keeps what it found.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace QuorvelAds::testing {

class EveryDescriptorTaken {
 public:
  EveryDescriptorTaken() {
    static_cast<void>(std::error_code() == std::errc::not_enough_memory);
    try {
      throw std::system_error(EMFILE, std::generic_category(), "");
    } catch (const std::system_error& error) {
      static_cast<void>(error.code().value());
      static_cast<void>(error.what());
    }
    if (getrlimit(RLIMIT_NOFILE, &original_) != 0) throw std::system_error(errno, std::generic_category(), "getrlimit");
    const int lowestFree = open("/", O_PATH | O_CLOEXEC);
    if (lowestFree < 0) throw std::system_error(errno, std::generic_category(), "open /");
    close(lowestFree);
    rlimit lowered = original_;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) throw std::system_error(errno, std::generic_category(), "setrlimit");
  }
  ~EveryDescriptorTaken() { setrlimit(RLIMIT_NOFILE, &original_); }
  EveryDescriptorTaken(const EveryDescriptorTaken&) = delete;
  EveryDescriptorTaken& operator=(const EveryDescriptorTaken&) = delete;

 private:
  rlimit original_{};
};

}  // namespace QuorvelAds::testing
