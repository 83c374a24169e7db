// Which thread is the process's main thread: the one the process started on,
// where the host runs the main run loop and calls the SDK's public interface.
//
// The main-thread rule, checked: what belongs to the main thread (the ad
// units and their public interface, the full-screen controllers, the banner
// views, the native renderer, the web and video views and the services they
// hold) states it at its entry points with QUORVEL_ASSERT_MAIN_THREAD(). In
// builds with the check (QUORVEL_MAIN_THREAD_CHECKS, which CMake defines for
// Debug and sanitizer builds) a call from any other thread stops the process
// at once with the file, line and function of the check (FatalError.h), so
// that the sanitizer passes of CI find a hop to the main run loop that is
// missing; in other builds the check compiles to nothing.
//
// The entry points of the public interface check with
// QUORVEL_ASSERT_MAIN_THREAD_CALL("QVInterstitial::showAdWith"): the stop
// names the call the host made, not the SDK's class behind it
// ("main thread only: QVInterstitial::showAdWith called on another thread").
#pragma once

namespace QuorvelAds {

bool isMainThread();

// Whether QUORVEL_ASSERT_MAIN_THREAD() checks in this build.
#if defined(QUORVEL_MAIN_THREAD_CHECKS) && QUORVEL_MAIN_THREAD_CHECKS
inline constexpr bool kMainThreadChecks = true;
#else
inline constexpr bool kMainThreadChecks = false;
#endif

// Stops the process: a check at `file`:`line` in `function` (the public call
// it guards, at an entry point) ran off the main thread.
[[noreturn]] void mainThreadCheckFailed(const char* file, int line, const char* function);

}  // namespace QuorvelAds

#if defined(QUORVEL_MAIN_THREAD_CHECKS) && QUORVEL_MAIN_THREAD_CHECKS
#define QUORVEL_ASSERT_MAIN_THREAD_CALL(publicCall)    \
  (::QuorvelAds::isMainThread() ? static_cast<void>(0) \
                                : ::QuorvelAds::mainThreadCheckFailed(__FILE__, __LINE__, publicCall))
#else
#define QUORVEL_ASSERT_MAIN_THREAD_CALL(publicCall) static_cast<void>(0)
#endif
#define QUORVEL_ASSERT_MAIN_THREAD() QUORVEL_ASSERT_MAIN_THREAD_CALL(__func__)
