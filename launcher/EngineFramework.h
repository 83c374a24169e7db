// What the launcher requires of the engine framework that it loads from the
// app bundle. The framework's principal class is this table of four plain C
// calls; the launcher relies on nothing beyond what is stated here. An entry
// left null is a call the class does not provide: the launcher skips it, as if
// it did nothing and yielded nothing.
#pragma once

namespace QuorvelApp {

// The framework's shared instance. Opaque to the launcher; the engine defines it.
struct EngineInstance;

struct EngineFrameworkClass {
  // Returns the framework's shared instance, or null.
  EngineInstance* (*getInstance)();

  // Returns the framework's application controller, or null. The launcher
  // reads only whether it is null.
  const void* (*appController)(EngineInstance* instance);

  // Hands over the ELF header of the launcher's own executable. Sent only
  // when there is no application controller yet.
  void (*setExecuteHeader)(EngineInstance* instance, const void* header);

  // Runs the application's main loop with the process's very own argument
  // count and vector. The launcher does not read the result.
  int (*runUIApplicationMainWithArgc)(EngineInstance* instance, int argc, char** argv);
};

}  // namespace QuorvelApp
