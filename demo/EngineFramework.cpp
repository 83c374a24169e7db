// The stand-in engine framework: a loadable module that the launcher finds in
// the app bundle. Its principal class answers the four calls the launcher
// makes; running the application's main loop hands control to the host app.
#include "launcher/EngineFramework.h"

#include "demo/HostMain.h"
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

int runUIApplicationMainWithArgc(EngineInstance* instance, int argc, char** argv) {
  static const AppController controller;
  instance->appController = &controller;
  return QuorvelDemo::hostMain(argc, argv);
}

constexpr EngineFrameworkClass kPrincipalClass{
    sharedInstance,
    appController,
    setExecuteHeader,
    runUIApplicationMainWithArgc,
};

}  // namespace

extern "C" const void* BundlePrincipalClass(void) { return &kPrincipalClass; }
