// A test program whose tests, and the SDK in them, are a module that it
// loads by dlopen, as a host loads the SDK: what the module needs comes with
// it, as the SDK's own dependencies come with the SDK. The program keeps the
// failing allocator (failing_allocator.h), which replaces the C library's
// malloc only from a program, and exports it to the module.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
  void* tests = dlopen(QUORVEL_TEST_PROGRAM_MODULE, RTLD_NOW | RTLD_LOCAL);
  if (tests == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  const auto run = reinterpret_cast<int (*)(int, char**)>(dlsym(tests, "quorvel_test_program_main"));
  if (run == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  return run(argc, argv);
}
