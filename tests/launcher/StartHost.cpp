// A host that starts the SDK as an app does, laid out as one
// (InfoPlistStartTest.cpp): first with every descriptor taken, then with them
// freed, and says on its standard output what each start-up call gave or
// threw. Taking the
// descriptors (EveryDescriptorTaken) makes every open fail with EMFILE, as in
// a host that holds every descriptor under its limit.
//
//   1. descriptors taken: sdkVersion, initWithAPIKey (the SDK's Info.plist
//      is the first file either reads);
//   2. descriptors freed: sdkVersion;
//   3. descriptors taken: initWithAPIKey (the SDK's bundle is kept now: the
//      app's Info.plist is the file it reads);
//   4. descriptors freed: initWithAPIKey, biddingToken, a unit's initialiser.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include "QuorvelAds/QuorvelAds.h"
#include "platform/support/EveryDescriptorTaken.h"

namespace {

using QuorvelAds::Quorvel;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Runs `call`, and says what it gave or threw.
template <class Call>
void attempt(const std::string& name, Call call) {
  try {
    say(name + " " + call());
  } catch (const std::system_error& error) {
    say(name + " threw std::system_error " + std::to_string(error.code().value()) + ": " + error.what());
  } catch (const std::exception& error) {
    say(name + " threw " + error.what());
  }
}

std::string version() { return "gave " + Quorvel::sdkVersion(); }

std::string start() {
  Quorvel::initWithAPIKey("start-host-key");
  return "returned";
}

}  // namespace

int main() {
  std::optional<QuorvelAds::testing::EveryDescriptorTaken> taken;
  taken.emplace();
  attempt("sdkVersion", version);
  attempt("initWithAPIKey", start);
  taken.reset();
  attempt("sdkVersion", version);
  taken.emplace();
  attempt("initWithAPIKey", start);
  taken.reset();
  attempt("initWithAPIKey", start);
  attempt("biddingToken", [] { return Quorvel::biddingToken().empty() ? "gave nothing" : "gave a token"; });
  attempt("initInterstitialAdUnitFor",
          [] { return Quorvel::initInterstitialAdUnitFor("start-host-unit") ? "gave a unit" : "gave nothing"; });
  return 0;
}
