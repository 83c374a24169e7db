#include "QuorvelAds/platform/ModuleThreadStorage.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <type_traits>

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

// The SDK's dependencies whose thread-locals the C library allocates on a
// thread's first touch: their module ids and the bytes a thread's copy of
// them takes (a handful; what does not fit is left to the C library). Found
// once; from then on only read.
struct Dependencies {
  std::array<unsigned long, 32> modules{};
  std::size_t count = 0;
  std::size_t bytes = 0;
  ThreadLocalAddress address = nullptr;
};
static_assert(std::is_trivially_destructible_v<Dependencies>);

constinit Dependencies gDependencies{};
constinit std::atomic<bool> gFound{false};
constinit std::mutex gFinding{};

using DynamicEntry = ElfW(Dyn);
using ProgramHeader = ElfW(Phdr);
using Address = ElfW(Addr);

// A module's dynamic section, read where the C library mapped it: the names
// of the modules it needs and its flags.
class DynamicSection {
 public:
  explicit DynamicSection(const link_map& module) : entries_(module.l_ld) {
    if (entries_ == nullptr) return;
    for (const DynamicEntry* entry = entries_; entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_STRTAB) {
        // The C library turns the addresses in a writable dynamic section
        // into the module's run-time ones (on x86-64 and AArch64, as most
        // targets); where it does not, they are the file's, below the
        // address the module was loaded at.
        Address address = entry->d_un.d_ptr;
        if (address < module.l_addr) address += module.l_addr;
        strings_ = reinterpret_cast<const char*>(address);
      } else if (entry->d_tag == DT_FLAGS) {
        flags_ = entry->d_un.d_val;
      }
    }
  }

  // Calls `visit` with the name of each module it needs, until it gives false.
  template <class Visit>
  bool forEachNeeded(Visit&& visit) const {
    if (strings_ == nullptr) return true;
    for (const DynamicEntry* entry = entries_; entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_NEEDED && !visit(strings_ + entry->d_un.d_val)) return false;
    }
    return true;
  }
  // Whether the C library places its thread-locals when it loads the module
  // (the initial-exec model), for every thread at once.
  bool placesThreadLocalsAtLoad() const { return (flags_ & DF_STATIC_TLS) != 0; }

 private:
  const DynamicEntry* entries_;
  const char* strings_ = nullptr;
  std::uint64_t flags_ = 0;
};

// The bytes a thread's copy of a module's thread-locals takes, aligned.
std::size_t threadLocalBytes(void* handle) {
  const ProgramHeader* headers = nullptr;
  const int count = dlinfo(handle, RTLD_DI_PHDR, &headers);
  for (int i = 0; i < count; ++i) {
    if (headers[i].p_type == PT_TLS) return headers[i].p_memsz + headers[i].p_align;
  }
  return 0;
}

// What the C library's lookup of a loaded module by name may take: a
// handle's list of the modules it needs.
constexpr std::size_t kLookupMemory = 4096;

// What a walk of the SDK's dependencies has seen: each module once, in a
// fixed table, since finding them must take no memory of the SDK's.
struct Walk {
  std::array<const link_map*, 256> seen{};
  std::size_t count = 0;

  bool add(const link_map* module) {
    for (std::size_t i = 0; i < count; ++i) {
      if (seen[i] == module) return false;
    }
    if (count == seen.size()) return false;
    seen[count++] = module;
    return true;
  }
};

// Whether memory for `bytes` was just there, and given back.
bool memoryIsThere(std::size_t bytes) {
  void* probe = std::malloc(bytes);
  std::free(probe);
  return probe != nullptr;
}

// Notes the module the SDK needs by `name`; false when the C library could
// not say which it is for want of memory. The lookup takes a handle, given
// back at once: the module stays loaded for as long as the SDK is, which
// needs it.
bool noteNeeded(const char* name, Walk& walk, Dependencies& found) {
  void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) {
    // The C library's message (freed here) does not tell a module loaded by
    // no such name from a lookup that memory failed; memory that is there
    // does: then there is nothing of it to place.
    dlerror();
    return memoryIsThere(kLookupMemory);
  }
  link_map* module = nullptr;
  std::size_t id = 0;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &module) == 0 && walk.add(module) &&
      !DynamicSection(*module).placesThreadLocalsAtLoad() && dlinfo(handle, RTLD_DI_TLS_MODID, &id) == 0 && id != 0 &&
      found.count < found.modules.size()) {
    found.modules[found.count++] = id;
    found.bytes += threadLocalBytes(handle);
  }
  dlclose(handle);
  return true;
}

// Walks the modules the SDK's own module needs, and the ones they need, from
// its own link map. False when it could not finish (memory ran out in the
// C library's lookups): a later call walks again.
bool findDependencies(Dependencies& found) {
  link_map* sdk = nullptr;
  Dl_info info;
  if (dladdr1(reinterpret_cast<void*>(&placeModuleThreadStorage), &info, reinterpret_cast<void**>(&sdk),
              RTLD_DL_LINKMAP) == 0 ||
      sdk == nullptr) {
    return true;
  }
  Walk walk;
  walk.add(sdk);
  for (std::size_t i = 0; i < walk.count; ++i) {
    if (!DynamicSection(*walk.seen[i]).forEachNeeded([&](const char* name) { return noteNeeded(name, walk, found); })) {
      return false;
    }
  }
  return true;
}

// The SDK's dependencies, found by the first call that could; null while
// none could.
const Dependencies* dependencies() {
  if (gFound.load(std::memory_order_acquire)) return &gDependencies;
  const std::lock_guard lock(gFinding);
  if (gFound.load(std::memory_order_relaxed)) return &gDependencies;
  Dependencies found;
  if (!findDependencies(found)) return nullptr;
  // The C library's own entry, which allocates a module's thread-locals on
  // the calling thread when they are not there yet: the one that the code
  // of those modules calls as it touches them. Looked up rather than
  // linked: the SDK's own code never calls it. A C library without it
  // leaves nothing to place from here.
  found.address = reinterpret_cast<ThreadLocalAddress>(dlsym(RTLD_DEFAULT, "__tls_get_addr"));
  if (found.address == nullptr) found.count = 0;
  gDependencies = found;
  gFound.store(true, std::memory_order_release);
  return &gDependencies;
}

// Room for the thread's table of modules, which grows with the modules
// loaded in the process, and for the allocator's own bookkeeping.
constexpr std::size_t kProbeMargin = 4096;

}  // namespace

bool placeModuleThreadStorage() noexcept {
  if (!kPlacesModuleThreadStorage || tPlaced) return true;
  const Dependencies* found = dependencies();
  if (found == nullptr) return false;
  if (found->count > 0) {
    // The C library ends the process when the allocation fails: make it only
    // once memory was just there for all of it, and given back.
    if (!memoryIsThere(found->bytes + kProbeMargin)) return false;
    for (std::size_t i = 0; i < found->count; ++i) {
      ThreadLocalIndex index{found->modules[i], 0};
      found->address(&index);
    }
  }
  tPlaced = true;
  return true;
}

}  // namespace QuorvelAds
