// Pointing the SDK's process-wide ad-server client at a fake server, for test
// programs. The client reads its address ("TOLVAR_ADDRESS" of the SDK's
// Info.plist) once, when the first remote call creates it; this replaces the
// SDK bundle (Bundle::overrideSDKBundle) by a copy of it whose
// "TOLVAR_ADDRESS" is the given address, and then fixes the address.
//
// Call it once per process, before anything makes a remote call (for
// example from a GoogleTest environment that owns the fake server for the
// whole program).
#pragma once

#include <string>

namespace QuorvelAds::fake {

// Whether the SDK now uses `address`: false when the address had been read
// before (the earlier one stays), or when the SDK's Info.plist was not read
// whole (missing or refused: the SDK's first use of it stops the process,
// saying which). Throws as Bundle::sdk() does when the system fails its
// read.
bool pointSDKAtServer(const std::string& address);

}  // namespace QuorvelAds::fake
