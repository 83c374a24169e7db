#include "base64_benchmarks.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelAds/platform/Base64.h"
#include "measure.h"

namespace QuorvelAds::bench {

void registerBase64Benchmarks() {
  // 2 MiB of text: the base64 form of 1.5 MiB of pseudo-random bytes.
  std::vector<std::uint8_t> plain(3 * 512 * 1024);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (auto& byte : plain) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    byte = static_cast<std::uint8_t>(state >> 56);
  }
  auto text = std::make_shared<const std::string>(base64Encode(plain));
  std::vector<unsigned char> theirs(text->size() / 4 * 3);
  if (base64Decode(*text) != plain ||
      EVP_DecodeBlock(theirs.data(), reinterpret_cast<const unsigned char*>(text->data()),
                      static_cast<int>(text->size())) != static_cast<int>(plain.size()) ||
      !std::equal(plain.begin(), plain.end(), theirs.begin())) {
    std::fprintf(stderr, "benchmark base64_2mib: a decoding differs\n");
    std::exit(1);
  }

  registerMeasured("base64_2mib/decode/ours", [text] {
    std::optional<std::vector<std::uint8_t>> bytes = base64Decode(*text);
    benchmark::DoNotOptimize(bytes->data());
  });
  // OpenSSL's block decoder into a fresh buffer of the decoded size: the
  // same work (it keeps the padding's zero bytes, and accepts white space
  // around the text, which ours refuses).
  registerMeasured("base64_2mib/decode/openssl", [text] {
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[text->size() / 4 * 3]);
    benchmark::DoNotOptimize(EVP_DecodeBlock(bytes.get(), reinterpret_cast<const unsigned char*>(text->data()),
                                             static_cast<int>(text->size())));
    benchmark::DoNotOptimize(bytes.get());
  });
}

}  // namespace QuorvelAds::bench
