// QUORVEL_EXPORT marks what belongs to the SDK's public interface: the classes
// and functions of the installed headers, and the version symbols. The SDK is
// compiled with hidden visibility, so these are all that libQuorvelAds.so
// exports. The mark reads the same in the SDK and in a host: on ELF a
// declaration seen with default visibility links against the library's
// symbol whatever visibility the host compiles with. It stands apart from the
// umbrella header so that the headers it includes can use it without
// including it.
#pragma once

#define QUORVEL_EXPORT __attribute__((visibility("default")))
// QUORVEL_HIDDEN keeps a private member of an exported class, which only the
// library itself calls, out of what libQuorvelAds.so exports.
#define QUORVEL_HIDDEN __attribute__((visibility("hidden")))
