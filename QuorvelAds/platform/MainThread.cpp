#include "QuorvelAds/platform/MainThread.h"

#include <unistd.h>

namespace QuorvelAds {

bool isMainThread() {
  // On Linux the initial thread's id equals the process id.
  return gettid() == getpid();
}

}  // namespace QuorvelAds
