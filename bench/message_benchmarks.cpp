// Our message code against two peers on identical data: stock protoc output
// with libprotobuf, and protobuf-c (size, encode and decode, the operations it
// has). Each benchmark is named <case>/<operation>/<side>, side "ours",
// "peer" (libprotobuf) or "protobuf_c", so that bench/compare can pair them.
// Every benchmark reports the allocations and allocated bytes of one
// operation.
//
// Operations:
//   size            the encoded size alone
//   encode          size and write, into a fresh string (protobuf-c: a fresh
//                   buffer of the size)
//   decode          into a fresh value, destroyed afterwards (protobuf-c: a
//                   fresh message tree, freed)
//   copy            a copy of the whole value
//   copy_small      ours, storage messages only: a copy of a value with one
//                   field set (a storage copy must cost the same as `copy`)
//   equal           two equal values built apart (ours: operator==, peer:
//                   MessageDifferencer::Equals)
//   hash            ours only: the hash value
//   encode_compare  encoding both values and comparing the bytes: the bar for
//                   `equal` and `hash`
//   text            the text format
//
// For profiling, QUORVEL_BENCH_ITERATIONS=<n> runs every selected benchmark
// exactly n times (e.g. under valgrind --tool=callgrind with a filter).
#include <benchmark/benchmark.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "QuorvelAds/schema/rtb/audience.qv.h"
#include "QuorvelAds/schema/rtb/bid.qv.h"
#include "QuorvelAds/schema/rtb/bid_request.qv.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "base64_benchmarks.h"
#include "fixtures.h"
#include "measure.h"
#include "protobuf_c_peer.h"

namespace QuorvelAds::bench {
namespace {

template <class Ours, class Peer>
struct CaseData {
  Peer peer;
  Peer peerTwin;  // equal to `peer`, built apart
  Ours ours;
  Ours oursTwin;  // equal to `ours`, decoded apart (its own storage)
  std::string bytes;
};

template <class Ours, class Peer>
void registerCase(const std::string& name, Peer (*build)()) {
  auto data = std::make_shared<CaseData<Ours, Peer>>();
  data->peer = build();
  data->peerTwin = build();
  data->bytes = data->peer.SerializeAsString();
  auto decoded = Ours::fromBytes(data->bytes);
  auto twin = Ours::fromBytes(data->bytes);
  if (!decoded || !twin || decoded->serializedBytes() != data->bytes) {
    std::fprintf(stderr, "benchmark case %s: our encoding differs from the peer's\n", name.c_str());
    std::exit(1);
  }
  data->ours = std::move(*decoded);
  data->oursTwin = std::move(*twin);
  // The protobuf-c peer, where it lists the type, holds the same data too.
  std::shared_ptr<protobuf_c::Message> cMessage;
  const protobuf_c::Type* cType = protobuf_c::findType(data->peer.GetDescriptor()->full_name());
  if (cType != nullptr) {
    cMessage.reset(protobuf_c::decode(*cType, data->bytes), protobuf_c::Destroy());
    const protobuf_c::Encoded cBytes = cMessage ? protobuf_c::encode(*cMessage) : protobuf_c::Encoded{};
    if (!cMessage || std::string_view(reinterpret_cast<const char*>(cBytes.bytes.get()), cBytes.size) != data->bytes) {
      std::fprintf(stderr, "benchmark case %s: the protobuf-c peer's encoding differs\n", name.c_str());
      std::exit(1);
    }
  }

  auto add = [&name](const char* operation, const char* side, auto body) {
    registerMeasured(name + "/" + operation + "/" + side, body);
  };
  const auto& d = *data;
  // Lambdas hold the shared data, so it lives as long as the benchmarks.
  add("size", "ours", [data, &d] { benchmark::DoNotOptimize(d.ours.encodedSize()); });
  add("size", "peer", [data, &d] { benchmark::DoNotOptimize(d.peer.ByteSizeLong()); });
  add("encode", "ours", [data, &d] {
    std::string bytes = d.ours.serializedBytes();
    benchmark::DoNotOptimize(bytes.data());
  });
  add("encode", "peer", [data, &d] {
    std::string bytes = d.peer.SerializeAsString();
    benchmark::DoNotOptimize(bytes.data());
  });
  add("decode", "ours", [data, &d] {
    Ours value;
    benchmark::DoNotOptimize(value.decode(d.bytes));
    benchmark::DoNotOptimize(&value);
  });
  add("decode", "peer", [data, &d] {
    Peer value;
    benchmark::DoNotOptimize(value.ParseFromString(d.bytes));
    benchmark::DoNotOptimize(&value);
  });
  if (cMessage) {
    const protobuf_c::Message& c = *cMessage;
    add("size", "protobuf_c", [cMessage, &c] { benchmark::DoNotOptimize(protobuf_c::encodedSize(c)); });
    add("encode", "protobuf_c", [cMessage, &c] {
      protobuf_c::Encoded bytes = protobuf_c::encode(c);
      benchmark::DoNotOptimize(bytes.bytes.get());
    });
    add("decode", "protobuf_c", [data, cType, &d] {
      protobuf_c::MessagePtr value(protobuf_c::decode(*cType, d.bytes));
      benchmark::DoNotOptimize(value.get());
    });
  }
  add("copy", "ours", [data, &d] {
    Ours copy(d.ours);
    benchmark::DoNotOptimize(&copy);
  });
  add("copy", "peer", [data, &d] {
    Peer copy(d.peer);
    benchmark::DoNotOptimize(&copy);
  });
  if (Ours::typeInfo().usesStorage) {
    // The same type with only its first field kept: its own storage object,
    // almost nothing in it.
    Peer onePeer = d.peer;
    for (int i = 1; i < onePeer.GetDescriptor()->field_count(); ++i) {
      onePeer.GetReflection()->ClearField(&onePeer, onePeer.GetDescriptor()->field(i));
    }
    auto small = std::make_shared<Ours>(*Ours::fromBytes(onePeer.SerializeAsString()));
    add("copy_small", "ours", [small] {
      Ours copy(*small);
      benchmark::DoNotOptimize(&copy);
    });
  }
  add("equal", "ours", [data, &d] { benchmark::DoNotOptimize(d.ours == d.oursTwin); });
  add("equal", "peer", [data, &d] {
    benchmark::DoNotOptimize(google::protobuf::util::MessageDifferencer::Equals(d.peer, d.peerTwin));
  });
  add("hash", "ours", [data, &d] { benchmark::DoNotOptimize(d.ours.hashValue()); });
  add("encode_compare", "ours", [data, &d] {
    benchmark::DoNotOptimize(d.ours.serializedBytes() == d.oursTwin.serializedBytes());
  });
  add("encode_compare", "peer", [data, &d] {
    benchmark::DoNotOptimize(d.peer.SerializeAsString() == d.peerTwin.SerializeAsString());
  });
  add("text", "ours", [data, &d] {
    std::string text = d.ours.textFormatString();
    benchmark::DoNotOptimize(text.data());
  });
  add("text", "peer", [data, &d] {
    std::string text;
    google::protobuf::TextFormat::PrintToString(d.peer, &text);
    benchmark::DoNotOptimize(text.data());
  });
}

}  // namespace
}  // namespace QuorvelAds::bench

int main(int argc, char** argv) {
  using namespace QuorvelAds::bench;  // NOLINT: the peer's package-less types stay out of reach here
  registerCase<QuorvelAds::Tolvar_AdResponseBatch, tolvar::AdResponseBatch>("html_ad_batch", &htmlAdBatch);
  registerCase<QuorvelAds::Tolvar_AdResponseBatch, tolvar::AdResponseBatch>("html_2mib", &largeHTMLAdBatch);
  registerCase<QuorvelAds::Tolvar_AdResponseBatch, tolvar::AdResponseBatch>("vast_ad_batch", &vastAdBatch);
  registerCase<QuorvelAds::Tolvar_SDKParameters, tolvar::SDKParameters>("sdk_parameters", &fullSDKParameters);
  registerCase<QuorvelAds::Tolvar_MetricBatch, tolvar::MetricBatch>("metric_batch", &metricBatch);
  registerCase<QuorvelAds::Rtb_BidRequest, rtb::BidRequest>("bid_request", &fullBidRequest);
  registerCase<QuorvelAds::Rtb_Bid, rtb::Bid>("bid", &fullBid);
  registerCase<QuorvelAds::Rtb_BidRequest, rtb::BidRequest>("short_strings", &shortStringLists);
  registerCase<QuorvelAds::Rtb_BidRequest, rtb::BidRequest>("impressions_100", &hundredImpressions);
  registerCase<QuorvelAds::Rtb_FunnelFeatureExtractionHashes, rtb::FunnelFeatureExtractionHashes>("packed_hashes",
                                                                                                &packedHashes);
  registerBase64Benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
