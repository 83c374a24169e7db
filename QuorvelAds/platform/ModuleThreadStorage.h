// The thread-locals of the SDK's dependencies, placed ahead of their first
// touch.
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
//
// Only the SDK's own: the modules its library needs, and the ones they need,
// found once from its own link map and kept in a fixed table. They stay
// loaded for as long as the SDK does, so placing them races no unloading;
// and placing touches them as the SDK's calls into them would, through the
// same entry of the C library. A host's other modules (its plugins, which it
// may load and unload at any moment) are never looked at: an SDK thread
// takes no memory for them, and touches nothing of them. What the SDK's
// dependencies load by dlopen themselves is left to the C library.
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

// Allocates, for the calling thread, the thread-locals of the SDK's
// dependencies (finding them first, the first time), once memory has been
// seen to suffice for them. False when it did not: the thread then has what
// it had, and a later call tries again. Once a call has placed them on a
// thread, later calls there take nothing.
bool placeModuleThreadStorage() noexcept;

}  // namespace QuorvelAds
