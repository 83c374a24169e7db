#include "QuorvelAds/platform/ModuleThreadStorage.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <string_view>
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

using DynamicEntry = ElfW(Dyn);
using ProgramHeader = ElfW(Phdr);
using Address = ElfW(Addr);

// The SDK's dependencies that have thread-locals: their module ids and the
// bytes a thread's copy of each takes (a handful; what does not fit is left
// to the C library). Found once; from then on only read.
struct Dependencies {
  struct ThreadLocals {
    std::size_t module = 0;
    std::size_t bytes = 0;
  };
  std::array<ThreadLocals, 32> modules{};
  std::size_t count = 0;
  ThreadLocalAddress address = nullptr;

  const ThreadLocals* find(std::size_t module) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (modules[i].module == module) return &modules[i];
    }
    return nullptr;
  }
};
static_assert(std::is_trivially_destructible_v<Dependencies>);

// A loaded module as the C library's list of them describes it, read while
// that list is locked (dl_iterate_phdr): its names and, from its dynamic
// section where the C library mapped it, the names of the modules it needs.
class LoadedModule {
 public:
  explicit LoadedModule(const dl_phdr_info& info) : info_(info) {
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
      const ProgramHeader& header = info.dlpi_phdr[i];
      if (header.p_type == PT_DYNAMIC) {
        dynamic_ = reinterpret_cast<const DynamicEntry*>(info.dlpi_addr + header.p_vaddr);
      } else if (header.p_type == PT_TLS) {
        threadLocalBytes_ = header.p_memsz + header.p_align;
      }
    }
    if (dynamic_ == nullptr) return;
    const DynamicEntry* ownName = nullptr;
    for (const DynamicEntry* entry = dynamic_; entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_STRTAB) {
        // The C library turns the addresses in a writable dynamic section
        // into the module's run-time ones (on x86-64 and AArch64, as most
        // targets); where it does not, they are the file's, below the
        // address the module was loaded at.
        Address address = entry->d_un.d_ptr;
        if (address < info.dlpi_addr) address += info.dlpi_addr;
        strings_ = reinterpret_cast<const char*>(address);
      } else if (entry->d_tag == DT_SONAME) {
        ownName = entry;
      }
    }
    if (ownName != nullptr && strings_ != nullptr) ownName_ = strings_ + ownName->d_un.d_val;
    if (info.dlpi_name != nullptr) {
      path_ = info.dlpi_name;
      fileName_ = path_.substr(path_.rfind('/') + 1);
    }
  }

  // What a walk keeps of it: where its dynamic section and the strings it
  // names are (the module's identity, while it stays loaded).
  struct Needs {
    const DynamicEntry* dynamic = nullptr;
    const char* strings = nullptr;

    // Calls `visit` with the name of each module it needs, until it gives true.
    template <class Visit>
    bool any(Visit&& visit) const {
      if (dynamic == nullptr || strings == nullptr) return false;
      for (const DynamicEntry* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_NEEDED && visit(std::string_view(strings + entry->d_un.d_val))) return true;
      }
      return false;
    }
  };
  Needs needs() const { return Needs{dynamic_, strings_}; }

  bool contains(Address address) const {
    for (ElfW(Half) i = 0; i < info_.dlpi_phnum; ++i) {
      const ProgramHeader& header = info_.dlpi_phdr[i];
      const Address start = info_.dlpi_addr + header.p_vaddr;
      if (header.p_type == PT_LOAD && address >= start && address - start < header.p_memsz) return true;
    }
    return false;
  }

  // Whether a module's need of `name` means this one, as the dynamic
  // loader matches them: by the module's own name (DT_SONAME) or its file's
  // (the whole path, for a need named by one).
  bool answersTo(std::string_view name) const {
    if (!ownName_.empty() && name == ownName_) return true;
    if (fileName_.empty()) return false;  // the program, whose name is empty
    return name == (name.find('/') == std::string_view::npos ? fileName_ : path_);
  }

  std::size_t threadLocalModule() const { return info_.dlpi_tls_modid; }
  std::size_t threadLocalBytes() const { return threadLocalBytes_; }
  // Whether the calling thread has this module's thread-locals: placed at
  // load for every thread (the modules loaded with the program, and those
  // in the initial-exec model), or on this thread already.
  bool threadLocalsPlacedHere() const { return info_.dlpi_tls_data != nullptr; }

 private:
  const dl_phdr_info& info_;
  const DynamicEntry* dynamic_ = nullptr;
  const char* strings_ = nullptr;
  std::string_view ownName_;
  std::string_view path_;
  std::string_view fileName_;
  std::size_t threadLocalBytes_ = 0;
};

// Calls `visit` with each loaded module of the caller's namespace, under the
// C library's lock of their list; the C library takes no memory for it, and
// neither does `visit`. A module that a host thread loads or unloads
// meanwhile waits for the lock.
template <class Visit>
void forEachLoadedModule(Visit&& visit) {
  using Visitor = std::remove_reference_t<Visit>;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        (*static_cast<Visitor*>(data))(LoadedModule(*info));
        return 0;
      },
      &visit);
}

// A walk of the SDK's dependencies: each module once, in a fixed table
// (what does not fit is left to the C library). A module the walk reaches
// stays loaded for as long as the SDK does, which needs it, so what it keeps
// of one can be read between passes.
struct Walk {
  std::array<LoadedModule::Needs, 256> reached{};
  std::size_t count = 0;

  bool has(const LoadedModule& module) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (reached[i].dynamic == module.needs().dynamic) return true;
    }
    return false;
  }
  // Adds `module`, and its thread-locals to `found`; false when it was there.
  bool add(const LoadedModule& module, Dependencies& found) {
    if (has(module) || count == reached.size()) return false;
    reached[count++] = module.needs();
    if (module.threadLocalModule() != 0 && found.count < found.modules.size()) {
      found.modules[found.count++] = {module.threadLocalModule(), module.threadLocalBytes()};
    }
    return true;
  }
};

// The SDK's own module, the modules it needs and the ones they need, matched
// by name in the C library's list of loaded modules, as the dynamic loader
// matched them: one pass over the list for the SDK's module, then one for
// each module reached. Takes no memory, so nothing cuts it short: what it
// finds is whole.
Dependencies findDependencies() {
  Dependencies found;
  Walk walk;
  const auto sdk = reinterpret_cast<Address>(&placeModuleThreadStorage);
  forEachLoadedModule([&](const LoadedModule& module) {
    if (walk.count == 0 && module.contains(sdk)) walk.add(module, found);
  });
  for (std::size_t i = 0; i < walk.count; ++i) {
    const LoadedModule::Needs needing = walk.reached[i];
    forEachLoadedModule([&](const LoadedModule& module) {
      if (!walk.has(module) && needing.any([&](std::string_view name) { return module.answersTo(name); })) {
        walk.add(module, found);
      }
    });
  }
  // The C library's own entry, which allocates a module's thread-locals on
  // the calling thread when they are not there yet: the one that the code
  // of those modules calls as it touches them. Looked up rather than
  // linked: the SDK's own code never calls it. A C library without it
  // leaves nothing to place from here.
  found.address = reinterpret_cast<ThreadLocalAddress>(dlsym(RTLD_DEFAULT, "__tls_get_addr"));
  if (found.address == nullptr) found.count = 0;
  return found;
}

// The SDK's dependencies, found by the first call (thread-safely: the
// guard of a local static takes no memory).
const Dependencies& dependencies() {
  static const Dependencies found = findDependencies();
  return found;
}

// The SDK's dependencies whose thread-locals the calling thread lacks, and
// the bytes they take: none at all where the C library placed them as the
// thread started (every module loaded before the thread, unless loaded by
// dlopen in the default model).
struct Unplaced {
  std::array<std::size_t, 32> modules{};
  std::size_t count = 0;
  std::size_t bytes = 0;
};

Unplaced unplacedHere(const Dependencies& found) {
  Unplaced unplaced;
  forEachLoadedModule([&](const LoadedModule& module) {
    const Dependencies::ThreadLocals* dependency = found.find(module.threadLocalModule());
    if (dependency == nullptr || module.threadLocalsPlacedHere() || unplaced.count == unplaced.modules.size()) return;
    unplaced.modules[unplaced.count++] = dependency->module;
    unplaced.bytes += dependency->bytes;
  });
  return unplaced;
}

// Whether memory for `bytes` was just there, and given back. Asked of malloc,
// whose blocks the C library places thread-locals in (the thread's first
// block gives it its arena, which the placing would do anyway).
bool memoryIsThere(std::size_t bytes) {
  void* probe = std::malloc(bytes);
  std::free(probe);
  return probe != nullptr;
}

// Room for the thread's table of modules, which grows with the modules
// loaded in the process, and for the allocator's own bookkeeping.
constexpr std::size_t kProbeMargin = 4096;

}  // namespace

bool placeModuleThreadStorage() noexcept {
  if (!kPlacesModuleThreadStorage || tPlaced) return true;
  const Dependencies& found = dependencies();
  const Unplaced unplaced = unplacedHere(found);
  if (unplaced.count > 0) {
    // The C library ends the process when the allocation fails: make it only
    // once memory was just there for all of it, and given back.
    if (!memoryIsThere(unplaced.bytes + kProbeMargin)) return false;
    for (std::size_t i = 0; i < unplaced.count; ++i) {
      ThreadLocalIndex index{unplaced.modules[i], 0};
      found.address(&index);
    }
  }
  tPlaced = true;
  return true;
}

}  // namespace QuorvelAds
