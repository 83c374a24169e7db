#include "QuorvelAds/platform/ModuleThreadStorage.h"

#include <dlfcn.h>
#include <link.h>

#include <array>
#include <cstddef>
#include <cstdlib>

namespace QuorvelAds {
namespace {

// Whether this thread has placed them all; plain and constant-initialised,
// so that its own touch takes nothing (the SDK's thread-locals are placed at
// load).
thread_local constinit bool tPlaced = false;

// The C library's index of a thread-local: its module and its offset there.
struct ThreadLocalIndex {
  unsigned long module;
  unsigned long offset;
};
using ThreadLocalAddress = void* (*)(ThreadLocalIndex*);

// The modules whose thread-locals this thread lacks, as one pass over the
// loaded modules finds them: a fixed table, since finding them must take no
// memory; what does not fit waits for the next pass.
struct Unplaced {
  std::array<unsigned long, 32> modules{};
  std::size_t count = 0;
  std::size_t bytes = 0;
  bool more = false;
};

int noteUnplaced(dl_phdr_info* info, std::size_t, void* data) {
  auto& unplaced = *static_cast<Unplaced*>(data);
  // No thread-locals, or this thread's are there already.
  if (info->dlpi_tls_modid == 0 || info->dlpi_tls_data != nullptr) return 0;
  if (unplaced.count == unplaced.modules.size()) {
    unplaced.more = true;
    return 1;
  }
  unplaced.modules[unplaced.count++] = info->dlpi_tls_modid;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type == PT_TLS) unplaced.bytes += header.p_memsz + header.p_align;
  }
  return 0;
}

// Room for the thread's table of modules, which grows with them, and for
// the allocator's own bookkeeping.
constexpr std::size_t kProbeMargin = 4096;
constexpr int kPassLimit = 16;

}  // namespace

bool placeModuleThreadStorage() noexcept {
  if (!kPlacesModuleThreadStorage || tPlaced) return true;
  // The C library's own entry, which allocates a module's thread-locals on
  // the calling thread when they are not there yet. Looked up rather than
  // linked: the SDK's own code never calls it.
  const auto address = reinterpret_cast<ThreadLocalAddress>(dlsym(RTLD_DEFAULT, "__tls_get_addr"));
  if (address == nullptr) {
    // A C library without that entry: there is nothing to place from here,
    // and what touches a module's thread-locals goes on as it would.
    tPlaced = true;
    return true;
  }
  // A pass places up to a table of modules; a process holds far fewer.
  for (int pass = 0; pass < kPassLimit; ++pass) {
    Unplaced unplaced;
    dl_iterate_phdr(noteUnplaced, &unplaced);
    if (unplaced.count == 0) break;
    // The C library ends the process when the allocation fails: make it only
    // once memory was just there for all of it, and given back.
    void* probe = std::malloc(unplaced.bytes + kProbeMargin);
    if (probe == nullptr) return false;
    std::free(probe);
    for (std::size_t i = 0; i < unplaced.count; ++i) {
      ThreadLocalIndex index{unplaced.modules[i], 0};
      address(&index);
    }
    if (!unplaced.more) break;
  }
  tPlaced = true;
  return true;
}

}  // namespace QuorvelAds
