// Turns the raw seed inputs of the other targets into bid payloads (base64 of
// the scrambled bytes), the seed corpus of bid_payload_fuzzer.
// Usage: bid_payload_seeds <raw-dir> <out-dir>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QuorvelAds/core/TransportScramble.h"
#include "QuorvelAds/platform/Base64.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bid_payload_seeds <raw-dir> <out-dir>\n");
    return 2;
  }
  namespace fs = std::filesystem;
  fs::create_directories(argv[2]);
  for (const fs::directory_entry& entry : fs::directory_iterator(argv[1])) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::ofstream(fs::path(argv[2]) / entry.path().filename(), std::ios::binary)
        << QuorvelAds::base64Encode(QuorvelAds::transportScramble(raw));
  }
  return 0;
}
