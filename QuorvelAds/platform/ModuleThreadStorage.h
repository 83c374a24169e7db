// The thread-locals of other modules, placed ahead of their first touch.
//
// A module loaded by dlopen whose thread-locals are in the default model (as
// the SDK's own dependencies are when a host loads the SDK so: the JPEG
// library, the TLS library behind curl's) has them allocated by the C
// library on each thread's first touch, and the C library ends the process
// ("cannot allocate memory for thread-local data") when that allocation
// fails. The touch may come at any moment: a JPEG decode on the image queue,
// or the process's exit, where such a library's finaliser touches its own on
// the exiting thread. So each thread of the SDK, and the main thread, places
// them when its run loop starts to run (EventLoop::run), and a step that
// touches one on a thread checks first.
#pragma once

#include "QuorvelAds/platform/SanitizerRuntime.h"

namespace QuorvelAds {

// Whether this build places them: not under a sanitizer, whose runtime
// replaces the allocator and follows the blocks the C library allocates for
// thread-locals through its own entry, which its leak check at exit cannot
// do for a block placed from here. There nothing is placed, and every call
// gives true.
#ifdef QUORVEL_SANITIZER_RUNTIME
inline constexpr bool kPlacesModuleThreadStorage = false;
#else
inline constexpr bool kPlacesModuleThreadStorage = true;
#endif

// Allocates, for the calling thread, the thread-locals of every loaded module
// that has none there yet, once memory has been seen to suffice for them.
// False when it did not: the thread then has what it had, and a later call
// tries again. Once a call has placed them all on a thread, later calls there
// take nothing (modules loaded after that are not looked at).
bool placeModuleThreadStorage() noexcept;

}  // namespace QuorvelAds
