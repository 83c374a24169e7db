// The system's name record (uname): system name, release and the machine
// field, kept exactly as the record holds it (fixed size, zero padded).
#pragma once

#include <string>

namespace QuorvelAds {

struct SystemNameRecord {
  std::string systemName;    // "Linux"
  std::string release;       // "6.1.0-13-amd64"
  std::string machineField;  // "x86_64" followed by zero bytes up to the field's size
};

SystemNameRecord readSystemNameRecord();

}  // namespace QuorvelAds
