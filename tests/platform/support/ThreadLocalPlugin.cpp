// A host's plugin, which a test loads and unloads by dlopen while the SDK
// works: 64 MiB of thread-locals in the default model, which the C library
// allocates, and fills, for each thread that touches them. The SDK's
// threads never use it.
#include <cstddef>

namespace {
thread_local char block[std::size_t{64} << 20];
}  // namespace

extern "C" __attribute__((visibility("default"))) char* quorvel_test_plugin_thread_local() { return block; }
