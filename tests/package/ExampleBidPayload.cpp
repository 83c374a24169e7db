// Writes the bid payload that the guide's example game loads, as a
// header-bidding auction would hand it to the game: one rewarded unified
// interstitial, whose page draws the whole ad and grants the reward (the
// game plays its messages), like the fake ad server's
// "demo-rewarded-unified". Built with the tests:
//
//   cmake --build build --target example-bid-payload
//   example-bid-payload OUTPUT_FILE
#include <cstdio>
#include <fstream>

#include "support/BidPayloads.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: example-bid-payload OUTPUT_FILE\n");
    return 2;
  }
  using namespace QuorvelAds;
  Tolvar_AdResponse ad;
  ad.setId("example-ad-1");
  ad.setAdUnitExternalID("your-interstitial-unit");
  ad.setPublisherCreativeType(Tolvar_PublisherCreativeType::html);
  ad.setLogicalSize(Rtb_LogicalSize::l320X480);
  ad.setUnifiedHtml(
      "<html><body><h1>Example Quest: play a round, earn 50 coins</h1>"
      "<p><a href=\"https://click.example/example-ad-1\">Play</a></p></body></html>");
  ad.setImpressionURL("https://tracking.example/impression/example-ad-1");
  ad.setValidClickHosts({"click.example"});
  Tolvar_AdResponse_Reward reward;
  reward.setWarningTitle("Leave now?");
  reward.setWarningMessage("You will lose your reward.");
  reward.setWarningClose("Close ad");
  reward.setWarningContinue("Keep playing");
  ad.setReward(reward);
  ad.setExpirationSeconds(3600);

  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << testing::payloadOf(ad);
  file.close();
  return file ? 0 : 1;
}
