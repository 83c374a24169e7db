#include "demo/HostMain.h"

#include <cstdio>
#include <string_view>

#include "QuorvelAds/QuorvelAds.h"

namespace QuorvelDemo {

namespace {

// The release part of the SDK's version string ("...QuorvelAds-1.0.0\n").
std::string_view sdkVersion()
{
    std::string_view text(reinterpret_cast<const char*>(QuorvelAdsVersionString));
    std::string_view marker = "QuorvelAds-";
    std::size_t at = text.rfind(marker);
    if (at == std::string_view::npos) {
        return text;
    }
    text.remove_prefix(at + marker.size());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

int hostMain(int, char**)
{
    // For now the host only shows that the SDK came into the process with the
    // engine, found through the engine's run path inside the app bundle.
    std::string_view version = sdkVersion();
    std::printf("QuorvelAds %.*s\n", static_cast<int>(version.size()), version.data());
    std::fflush(stdout);
    return 0;
}

}  // namespace QuorvelDemo
