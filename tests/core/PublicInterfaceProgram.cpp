// A host program that sees only the installed public header and links only
// the shared library: it must compile and link (every public symbol is
// exported), and the SDK must find its bundle next to the library.
#include <QuorvelAds/QuorvelAds.h>

#include <cstdio>
#include <string>
#include <string_view>

int main() {
  using namespace QuorvelAds;
  int failures = 0;
  auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what);
      ++failures;
    }
  };

  check(QuorvelAdsVersionNumber == QUORVEL_TEST_VERSION_NUMBER, "QuorvelAdsVersionNumber");
  const std::string_view versionString(reinterpret_cast<const char*>(QuorvelAdsVersionString));
  check(versionString.find(QUORVEL_TEST_PROJECT_VERSION) != std::string_view::npos, "QuorvelAdsVersionString");

  QVPrivacySettings::shared().setHasUserConsent(false);
  QVPrivacySettings::shared().setIsGDPRApplicable(true);
  QVPrivacySettings::shared().setIsAgeRestrictedUser(false);
  Quorvel::initWithAPIKey("public-interface-key");
  Quorvel::setLogLevel(QVLoggingLevel::info);
  check(Quorvel::logLevel() == QVLoggingLevel::info, "logLevel");
  check(Quorvel::sdkVersion() == QUORVEL_TEST_PROJECT_VERSION, "sdkVersion from the bundle next to the library");
  [[maybe_unused]] Quorvel instance;
  return failures == 0 ? 0 : 1;
}
