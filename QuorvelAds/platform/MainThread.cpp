#include "QuorvelAds/platform/MainThread.h"

#include <unistd.h>

#include <string>

#include "QuorvelAds/platform/FatalError.h"

namespace QuorvelAds {

bool isMainThread() {
  // On Linux the initial thread's id equals the process id.
  return gettid() == getpid();
}

void mainThreadCheckFailed(const char* file, int line, const char* function) {
  fatalError(std::string("main thread only: ") + function + " called on another thread (" + file + ":" +
             std::to_string(line) + ")");
}

}  // namespace QuorvelAds
