/*
 * Reads the uname record into strings; a failed call gives an all-empty record.
 */
#include "QuorvelAds/platform/device/SystemName.h"

#include <sys/utsname.h>

namespace QuorvelAds {

SystemNameRecord readSystemNameRecord() {
  struct utsname name {};
  if (uname(&name) != 0) return {};
  // The machine string takes the whole field, zero padding included.
  return SystemNameRecord{name.sysname, name.release, std::string(name.machine, sizeof name.machine)};
}

}  // namespace QuorvelAds
