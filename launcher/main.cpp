// The app's program: it finds the engine framework in the app bundle, loads
// it, and runs the application's main loop inside it. It neither links nor
// loads the SDK (the SDK comes in as a dependency of the engine framework),
// checks nothing and prints nothing: whatever is missing, it ends with status 0.
// Only memory that runs out (std::bad_alloc, from its own steps or from the
// engine's calls) is said, in one line on stderr ("launcher: out of memory"),
// and ends it with status 1.
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "launcher/Bundle.h"
#include "launcher/EngineFramework.h"

// The ELF header of this executable as mapped in memory, defined by the linker.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace {

using QuorvelApp::Bundle;
using QuorvelApp::EngineFrameworkClass;
using QuorvelApp::EngineInstance;

// The shared instance together with the class that answers its calls.
struct EngineFramework {
  const EngineFrameworkClass* engineClass;
  EngineInstance* instance;
};

// Finds, loads and prepares the engine framework. Nothing when any step
// yields nothing; each later step is then skipped.
std::optional<EngineFramework> loadEngineFramework() {
  std::unique_ptr<Bundle> mainBundle = Bundle::mainBundle();
  if (!mainBundle) {
    return std::nullopt;
  }
  std::string frameworkPath = mainBundle->bundlePath() + "/Frameworks/UnityFramework.framework";
  std::unique_ptr<Bundle> bundle = Bundle::bundleWithPath(frameworkPath);
  if (!bundle) {
    return std::nullopt;
  }
  if (!bundle->isLoaded()) {
    bundle->load();  // A failure shows as a missing principal class below.
  }
  auto* engineClass = static_cast<const EngineFrameworkClass*>(bundle->principalClass());
  if (engineClass == nullptr || engineClass->getInstance == nullptr) {
    return std::nullopt;
  }
  EngineInstance* instance = engineClass->getInstance();
  if (instance == nullptr) {
    return std::nullopt;
  }
  const void* appController = engineClass->appController ? engineClass->appController(instance) : nullptr;
  if (appController == nullptr && engineClass->setExecuteHeader != nullptr) {
    engineClass->setExecuteHeader(instance, &__ehdr_start);
  }
  return EngineFramework{engineClass, instance};
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::optional<EngineFramework> engine = loadEngineFramework();
    if (engine && engine->engineClass->runUIApplicationMainWithArgc != nullptr) {
      engine->engineClass->runUIApplicationMainWithArgc(engine->instance, argc, argv);
    }
  } catch (const std::bad_alloc&) {
    // Written unbuffered, without memory.
    std::fputs("launcher: out of memory\n", stderr);
    return EXIT_FAILURE;
  }
  return 0;
}
