// How a loadable bundle names its principal class on this platform: its
// executable exports one plain C function under this name, which returns the
// principal class (an opaque pointer whose shape the bundle's users know by
// contract). It is the only symbol such a bundle needs to export.
#pragma once

extern "C" __attribute__((visibility("default"))) const void* BundlePrincipalClass(void);

namespace QuorvelApp {

// The name that the bundle layer looks up in a loaded executable.
inline constexpr const char* kPrincipalClassEntryPoint = "BundlePrincipalClass";

}  // namespace QuorvelApp
