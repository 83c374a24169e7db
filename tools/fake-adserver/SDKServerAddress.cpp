#include "tools/fake-adserver/SDKServerAddress.h"

#include "QuorvelAds/core/Env.h"
#include "QuorvelAds/platform/Bundle.h"

namespace QuorvelAds::fake {

bool pointSDKAtServer(const std::string& address) {
  const std::shared_ptr<const Bundle> current = Bundle::sdk();
  const PlistDictionary* existing = current->infoDictionary();
  // A file not read whole stays the packaging fault it is.
  if (existing == nullptr) return false;
  PlistDictionary info = *existing;
  info.set("TOLVAR_ADDRESS", address);
  Bundle::overrideSDKBundle(std::make_shared<Bundle>(current->bundlePath(), std::move(info)));
  return Env::tolvarAddress() == address;
}

}  // namespace QuorvelAds::fake
