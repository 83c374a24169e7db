// QUORVEL_EXPORT marks what belongs to the SDK's public interface: the classes
// and functions of the installed headers, and the version symbols. The SDK
// builds with default visibility, so today the mark documents; a build that
// hides everything else keeps these visible. It stands apart from the umbrella
// header so that the headers it includes can use it without including it.
#pragma once

#if defined(QUORVEL_BUILDING_SDK)
#define QUORVEL_EXPORT __attribute__((visibility("default")))
#else
#define QUORVEL_EXPORT
#endif
