/*
 * Defines the exported version number and version text from the build macros.
 */
#include "QuorvelAds/QuorvelAds.h"

extern "C" {
const double QuorvelAdsVersionNumber = QUORVEL_VERSION_NUMBER;
const unsigned char QuorvelAdsVersionString[] = "@(#)PROGRAM:QuorvelAds  PROJECT:QuorvelAds-" QUORVEL_VERSION_STRING "\n";
}
