// Prints the version of the SDK it was linked with.
#include <QuorvelAds/QuorvelAds.h>

#include <cstdio>

int main() {
  std::printf("%.1f\n", QuorvelAdsVersionNumber);
  return QuorvelAdsVersionNumber > 0 ? 0 : 1;
}
