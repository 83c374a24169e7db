// A library that the SDK's module in a test program needs, with a
// thread-local in the default model, as the SDK's own dependencies have (the
// JPEG library, the TLS library behind curl's): when that module is loaded
// by dlopen, the library comes with it, and the C library allocates its
// thread-local on each thread's first touch, ending the process when that
// fails.
namespace {
thread_local int touches = 0;
}  // namespace

extern "C" __attribute__((visibility("default"))) int quorvel_test_touch_dependency_thread_local() { return ++touches; }
