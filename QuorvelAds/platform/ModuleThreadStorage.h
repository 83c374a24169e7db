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
// Only the SDK's own: its module, the modules it needs and the ones they
// need, matched by name (a module's own name, else its file's) in the C
// library's list of loaded modules (dl_iterate_phdr, under the loader's
// lock) as the dynamic loader matched them, found once and kept in a fixed
// table. Finding them takes no memory, so no lookup is ever cut short by
// memory that ran out and no table is kept without a module. They stay
// loaded for as long as the SDK does, so placing them races no unloading;
// and placing touches them as the SDK's calls into them would, through the
// same entry of the C library. A host's other modules (its plugins, which it
// may load and unload at any moment) are never placed: an SDK thread takes
// no memory for them, and touches nothing of them. What the SDK's
// dependencies load by dlopen themselves is left to the C library.
//
// A thread asks which of them it lacks (the same list, read without
// memory): the C library placed the thread-locals of every module loaded
// with the program as the thread started, so a thread of a host that links
// the SDK lacks none and takes no memory at all as it starts; its first
// malloc would give it an arena of its own (64 MiB of address space on a
// 64-bit machine). Where some are lacking, memory for them is asked of
// malloc first and given back (the C library places them in malloc's
// blocks, so the probe takes no arena that placing them would not).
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
// dependencies that it lacks (finding them first, the first time), once
// memory has been seen to suffice for them. False when it did not: the
// thread then has what it had, and a later call tries again. A thread that
// lacks none takes nothing; once a call has placed them on a thread, later
// calls there take nothing either.
bool placeModuleThreadStorage() noexcept;

}  // namespace QuorvelAds
