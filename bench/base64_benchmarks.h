// Base64 decoding of a bid payload's length, ours against OpenSSL's
// EVP_DecodeBlock on the same text: base64_2mib/decode/ours and
// base64_2mib/decode/openssl.
#pragma once

namespace QuorvelAds::bench {

void registerBase64Benchmarks();

}  // namespace QuorvelAds::bench
