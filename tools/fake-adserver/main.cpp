// fake-adserver: the fake ad server as a program, for the demo. It serves
// until interrupted and prints every call and hit it receives.
//
//   fake-adserver [--port N] [--api-key KEY] [--ads FILE]
//
// --ads names a file holding the binary encoding of a tolvar.AdResponseBatch
// (the build encodes sample-ads.txtpb into sample-ads.binpb with protoc);
// "RequestAds" is answered with it, and every "{{SERVER}}" in the ads' URLs
// and markup becomes the server's address, so impressions come back here.
// Without --ads, "RequestAds" gets an empty batch (no fill). With --api-key,
// calls carrying another key are answered 403. Printed requests show the
// API key only as "<redacted>".
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "tools/fake-adserver/FakeAdServer.h"

namespace {

using namespace QuorvelAds;

void replaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

void substituteAddress(Tolvar_AdResponseBatch& batch, const std::string& address) {
  auto fill = [&](const std::string& text, auto setter) {
    std::string replaced = text;
    replaceAll(replaced, "{{SERVER}}", address);
    setter(std::move(replaced));
  };
  for (Tolvar_AdResponse& ad : batch.mutableAdResponses()) {
    fill(ad.impressionURL(), [&](std::string v) { ad.setImpressionURL(std::move(v)); });
    using Case = Tolvar_AdResponse::OneOf_Markup::Case;
    switch (ad.markup().currentCase()) {
      case Case::html:
        fill(ad.html(), [&](std::string v) { ad.setHtml(std::move(v)); });
        break;
      case Case::unifiedHtml:
        fill(ad.unifiedHtml(), [&](std::string v) { ad.setUnifiedHtml(std::move(v)); });
        break;
      case Case::vast:
        if (ad.vast().hasCreative()) {
          Tolvar_VAST::Creative& creative = ad.mutableVast().mutableCreative();
          fill(creative.url(), [&](std::string v) { creative.setUrl(std::move(v)); });
        }
        break;
      default:
        break;
    }
  }
}

std::optional<Tolvar_AdResponseBatch> readAds(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return Tolvar_AdResponseBatch::fromBytes(bytes);
}

template <class M>
std::string describeWithoutKey(M message) {
  if (!message.sdkParameters().apiKey().empty()) message.mutableSdkParameters().setApiKey("<redacted>");
  return message.textFormatString();
}

void printCall(const fake::ReceivedCall& call) {
  std::ostringstream out;
  out << "--- POST " << call.path << " answered " << call.answeredStatus << "\n";
  for (const auto& [name, value] : call.headers) {
    out << name << ": " << (name == "QV-API-Key" && !value.empty() ? "<redacted>" : value) << "\n";
  }
  if (const auto* batch = call.as<Tolvar_AdUnitBatch>()) out << describeWithoutKey(*batch);
  if (const auto* errors = call.as<Tolvar_ReportErrorRequest>()) out << describeWithoutKey(*errors);
  if (const auto* metrics = call.as<Tolvar_MetricBatch>()) out << describeWithoutKey(*metrics);
  std::cout << out.str() << std::flush;
}

int usage() {
  std::cerr << "usage: fake-adserver [--port N] [--api-key KEY] [--ads FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long port = 0;
  std::optional<std::string> apiKey;
  std::optional<std::string> adsPath;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (option == "--port") {
      char* end = nullptr;
      port = std::strtol(value.c_str(), &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return usage();
    } else if (option == "--api-key") {
      apiKey = value;
    } else if (option == "--ads") {
      adsPath = value;
    } else {
      return usage();
    }
  }

  // Wait for the stop signals in main() alone: block them before the
  // server's threads start, so that they inherit the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    fake::FakeAdServer server(static_cast<std::uint16_t>(port));
    if (adsPath) {
      std::optional<Tolvar_AdResponseBatch> ads = readAds(*adsPath);
      if (!ads) {
        std::cerr << "fake-adserver: " << *adsPath << " is not a readable tolvar.AdResponseBatch encoding\n";
        return 1;
      }
      substituteAddress(*ads, server.address());
      server.setAnswer("RequestAds", fake::FakeAnswer::batch(*ads));
    }
    server.requireAPIKey(apiKey);
    server.onCall(printCall);
    server.onHit([](const std::string& path) { std::cout << "--- GET " << path << "\n" << std::flush; });
    std::cout << "fake-adserver listening on " << server.address() << "\n" << std::flush;

    int received = 0;
    sigwait(&stopSignals, &received);
    std::cout << "fake-adserver stopping\n" << std::flush;
  } catch (const std::exception& error) {
    std::cerr << "fake-adserver: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
