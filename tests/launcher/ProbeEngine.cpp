// A test engine framework. It answers the launcher's calls as the environment
// tells it and appends one line per call it receives to the file named by
// QUORVEL_PROBE_REPORT, so that a process test can see the calls, their order
// and their arguments:
//   QUORVEL_PROBE_ENGINE=no-class        the entry point yields no principal class
//   QUORVEL_PROBE_ENGINE=no-instance     getInstance yields no shared instance
//   QUORVEL_PROBE_ENGINE=app-controller  an application controller already exists
//   (unset)                              no application controller yet
// The main loop returns at once with a non-zero status.
#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "launcher/BundleEntryPoint.h"
#include "launcher/EngineFramework.h"

namespace QuorvelApp {
struct EngineInstance {
};
}  // namespace QuorvelApp

namespace {

using QuorvelApp::EngineFrameworkClass;
using QuorvelApp::EngineInstance;

std::string_view behaviour()
{
    const char* value = std::getenv("QUORVEL_PROBE_ENGINE");
    return value ? value : "";
}

void report(const std::string& line)
{
    const char* path = std::getenv("QUORVEL_PROBE_REPORT");
    if (path == nullptr) {
        return;
    }
    std::ofstream(path, std::ios::app) << line << '\n';
}

// Printable ASCII as is, every other byte (and the backslash) escaped.
std::string escaped(std::string_view text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// Whether `header` is the ELF header of this process's main executable: the
// start of a loaded object, followed at its program-header offset by the
// program headers the kernel reported for the executable, and equal to the
// first bytes of the executable's file.
bool isMainExecutableHeader(const void* header)
{
    Dl_info info{};
    if (header == nullptr || dladdr(header, &info) == 0 || info.dli_fbase != header) {
        return false;
    }
    const auto* ehdr = static_cast<const ElfW(Ehdr)*>(header);
    if (reinterpret_cast<std::uintptr_t>(header) + ehdr->e_phoff != getauxval(AT_PHDR)) {
        return false;
    }
    ElfW(Ehdr) onDisk{};
    std::ifstream("/proc/self/exe", std::ios::binary).read(reinterpret_cast<char*>(&onDisk), sizeof onDisk);
    return std::memcmp(&onDisk, ehdr, sizeof onDisk) == 0;
}

EngineInstance* getInstance()
{
    report("getInstance");
    static EngineInstance instance;
    return behaviour() == "no-instance" ? nullptr : &instance;
}

const void* appController(EngineInstance*)
{
    report("appController");
    static const int controller = 0;
    return behaviour() == "app-controller" ? &controller : nullptr;
}

void setExecuteHeader(EngineInstance*, const void* header)
{
    report(std::string("setExecuteHeader: ") +
           (isMainExecutableHeader(header) ? "the main executable's ELF header" : "another address"));
}

int runUIApplicationMainWithArgc(EngineInstance*, int argc, char** argv)
{
    // The process's own vector is followed directly by its environment.
    bool ownVector = argv + argc + 1 == environ;
    report("runUIApplicationMainWithArgc: argc=" + std::to_string(argc) +
           (ownVector ? ", the process's own vector" : ", another vector"));
    for (int i = 0; i < argc; ++i) {
        report("argv[" + std::to_string(i) + "]=" + escaped(argv[i]));
    }
    return 3;
}

constexpr EngineFrameworkClass kPrincipalClass{getInstance, appController, setExecuteHeader,
                                              runUIApplicationMainWithArgc};

}  // namespace

extern "C" const void* BundlePrincipalClass(void)
{
    report("BundlePrincipalClass");
    return behaviour() == "no-class" ? nullptr : &kPrincipalClass;
}
