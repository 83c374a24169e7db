// The stand-in engine framework: a loadable module that the launcher finds in
// the app bundle. Its principal class answers the four calls the launcher
// makes; running the application's main loop hands control to the host app.
#include "launcher/EngineFramework.h"

#include <exception>

#include "demo/HostMain.h"
#include "demo/Transcript.h"
#include "launcher/BundleEntryPoint.h"

namespace QuorvelApp {

// The engine's shared instance, made once and never destroyed.
struct EngineInstance {
  const void* executeHeader = nullptr;  // the launcher's ELF header
  const void* appController = nullptr;  // set once the main loop runs
};

}  // namespace QuorvelApp

namespace {

using QuorvelApp::EngineFrameworkClass;
using QuorvelApp::EngineInstance;

// The application controller exists from the start of the main loop.
struct AppController {};

EngineInstance* sharedInstance() {
  static EngineInstance* const instance = new EngineInstance();
  return instance;
}

const void* appController(EngineInstance* instance) { return instance->appController; }

void setExecuteHeader(EngineInstance* instance, const void* header) { instance->executeHeader = header; }

// Nothing the host app throws crosses into the launcher, which could only
// end the process on it: the run ends with a line of the transcript instead.
int runUIApplicationMainWithArgc(EngineInstance* instance, int argc, char** argv) {
  static const AppController controller;
  instance->appController = &controller;
  try {
    return QuorvelDemo::hostMain(argc, argv);
  } catch (const std::exception& exception) {
    QuorvelDemo::say("the run failed: the host app ended on an exception: %s", exception.what());
  } catch (...) {
    QuorvelDemo::say("the run failed: the host app ended on an exception");
  }
  return 1;
}

constexpr EngineFrameworkClass kPrincipalClass{
    sharedInstance,
    appController,
    setExecuteHeader,
    runUIApplicationMainWithArgc,
};

}  // namespace

extern "C" const void* BundlePrincipalClass(void) { return &kPrincipalClass; }
