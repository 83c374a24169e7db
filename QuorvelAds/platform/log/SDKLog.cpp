#include "QuorvelAds/platform/log/SDKLog.h"

#include <cstdlib>
#include <cstring>

namespace QuorvelAds {

// The static initializer runs once, even when first calls race. The handle is never deleted.
LogHandle& sdkLog() {
  static auto* const log = [] {
    auto* handle = new LogHandle(kSDKLogSubsystem, kSDKLogCategory, std::make_shared<StderrLogSink>());
    const char* showPrivate = std::getenv("QUORVEL_LOG_PRIVATE_DATA");
    // Only the exact value "1" shows private data; any other value, or none, hides it.
    handle->setShowsPrivateData(showPrivate != nullptr && std::strcmp(showPrivate, "1") == 0);
    return handle;
  }();
  return *log;
}

}  // namespace QuorvelAds
