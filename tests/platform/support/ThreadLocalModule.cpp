// A module that a test loads by dlopen, with a thread-local in the default
// model, as the SDK's dependencies have when a host loads the SDK so: the C
// library allocates it on each thread's first touch.
namespace {
thread_local int touches = 0;
}  // namespace

extern "C" __attribute__((visibility("default"))) int quorvel_test_touch_thread_local() { return ++touches; }
