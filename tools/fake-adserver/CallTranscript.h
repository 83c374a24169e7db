// CallTranscript: what the fake ad server program prints of the calls and
// hits it receives, so that a transcript reads as the story of a run. Each
// call and hit is one line, the request before the colon and the answer after:
//
//   POST RequestAds demo-interstitial, slot 390 x 844, 317 bytes: 200, ad demo-ad-1, 845 bytes
//   POST ReportError demo-interstitial, ad demo-ad-1, 1 error, 679 bytes: 200
//     error SHOW_INTERSTITIAL_CALLED_BEFORE_READY "state was loading"
//   POST ReportMetric demo-interstitial, ad demo-ad-1, 1 metric, 650 bytes: 200
//     metric AD_REQUEST_TO_RESPONSE_DURATION_MS 6
//   GET /images/native-main.png: 200, 120 bytes
//
// The lines indented below a call give what a run is checked by: the
// entries of a report, each on a line of its own. The header fields (Host
// and Content-Length aside) and the parameter record (its free storage
// aside, a fresh measurement at each call) are the same on almost every
// call: they are printed below the first call that carries them, and again
// only below a call where they differ from what was printed last. With
// `verbose`, every call is followed by all its header fields and its whole
// decoded request instead of those. The API key shows only as "<redacted>".
//
// Calls and hits arrive on the server's threads at once: each one's text is
// written whole, in one piece, under a lock.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "tools/fake-adserver/FakeAdServer.h"

namespace QuorvelAds::fake {

class CallTranscript {
 public:
  CallTranscript(std::ostream& out, bool verbose) : out_(out), verbose_(verbose) {}

  void printCall(const ReceivedCall& call);
  // A GET of `path`, answered 200 with `answeredBytes` bytes.
  void printHit(const std::string& path, std::size_t answeredBytes);

 private:
  // The lines of `call` below its first, as the rules above have them.
  std::string detailsOf(const ReceivedCall& call);
  // All its header fields and its whole request.
  std::string wholeCall(const ReceivedCall& call);
  // The header fields and the parameter record where they differ from what
  // was printed last; updates that.
  std::string changedHeadersAndParameters(const ReceivedCall& call);

  std::mutex mutex_;
  std::ostream& out_;
  const bool verbose_;
  // The header fields and the parameter record as last printed.
  std::optional<std::string> printedHeaders_;
  std::optional<std::string> printedParameters_;
};

}  // namespace QuorvelAds::fake
