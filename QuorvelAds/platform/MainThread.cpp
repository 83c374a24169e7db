#include "QuorvelAds/platform/MainThread.h"

#include <pthread.h>
#include <unistd.h>

#include <string>

#include "QuorvelAds/platform/FatalError.h"

namespace QuorvelAds {
namespace {

// This thread's answer, once asked: -1 until then. Asking the kernel takes
// two system calls, a microsecond or more each, and the question comes
// several times a load (the device snapshot, the main-loop hops).
thread_local signed char mainThreadAnswer = -1;

// In a child of fork() the one thread is the forking one, which may not
// have been the parent's main thread but is the child's: it asks again.
void forgetTheAnswer() { mainThreadAnswer = -1; }

}  // namespace

bool isMainThread() {
  if (mainThreadAnswer < 0) {
    static const bool forgottenInChildren = pthread_atfork(nullptr, nullptr, &forgetTheAnswer) == 0;
    static_cast<void>(forgottenInChildren);
    // On Linux the initial thread's id equals the process id.
    mainThreadAnswer = gettid() == getpid() ? 1 : 0;
  }
  return mainThreadAnswer == 1;
}

void mainThreadCheckFailed(const char* file, int line, const char* function) {
  fatalError(std::string("main thread only: ") + function + " called on another thread (" + file + ":" +
             std::to_string(line) + ")");
}

}  // namespace QuorvelAds
