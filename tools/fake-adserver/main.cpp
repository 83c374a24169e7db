// fake-adserver: the fake ad server as a program, for the demo. It serves
// until interrupted and prints every call and hit it receives, one line each
// (CallTranscript.h).
//
//   fake-adserver [--port N] [--api-key KEY] [--ads FILE] [--images DIR]
//                 [--bid-payload-unit ID --bid-payload-file FILE] [--verbose]
//
// --ads names a file holding the binary encoding of a tolvar.AdResponseBatch
// (the build encodes sample-ads.txtpb into sample-ads.binpb with protoc):
// the catalog of ads by ad unit (AdCatalog.h). "RequestAds" is answered with
// the ads of the requested units, every "{{SERVER}}" in their URLs and
// pages made the server's address, so that impressions and clicks come back
// here. Without --ads, "RequestAds" gets an empty batch (no fill). --images
// names a folder whose files are served at /images/<file name> (the native
// ads' images), as PNG or JPEG by their extension. --bid-payload-unit and
// --bid-payload-file (together, with --ads) write to the file the bid payload
// of that unit's ad, as a header-bidding auction would hand it to the app. With
// --api-key, calls carrying another key are answered 403. --verbose prints
// every call's header fields and whole request below its line. Printed
// requests show the API key only as "<redacted>".
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tools/fake-adserver/AdCatalog.h"
#include "tools/fake-adserver/CallTranscript.h"
#include "tools/fake-adserver/FakeAdServer.h"

namespace {

using namespace QuorvelAds;

constexpr std::string_view kImagePath = "/images/";

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::optional<Tolvar_AdResponseBatch> readAds(const std::string& path) {
  const std::optional<std::string> bytes = readFile(path);
  if (!bytes) return std::nullopt;
  return Tolvar_AdResponseBatch::fromBytes(*bytes);
}

std::string imageContentType(const std::filesystem::path& file) {
  const std::filesystem::path extension = file.extension();
  if (extension == ".png") return "image/png";
  if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
  return "application/octet-stream";
}

// Serves the files of `directory` under kImagePath; gives a line for each,
// to be printed after the listening line, or none when the folder or one of
// its files cannot be read.
std::optional<std::vector<std::string>> serveImages(fake::FakeAdServer& server,
                                                    const std::filesystem::path& directory) {
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  if (error) return std::nullopt;
  std::sort(files.begin(), files.end());
  std::vector<std::string> lines;
  for (const std::filesystem::path& file : files) {
    std::optional<std::string> bytes = readFile(file);
    if (!bytes) return std::nullopt;
    const std::string path = std::string(kImagePath) + file.filename().string();
    const std::string type = imageContentType(file);
    lines.push_back("fake-adserver serves " + path + " (" + type + ", " + std::to_string(bytes->size()) + " bytes)");
    server.setContent(path, std::move(*bytes), type);
  }
  return lines;
}

int usage() {
  std::cerr << "usage: fake-adserver [--port N] [--api-key KEY] [--ads FILE] [--images DIR] "
               "[--bid-payload-unit ID --bid-payload-file FILE] [--verbose]\n";
  return 2;
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  long port = 0;
  std::optional<std::string> apiKey;
  std::optional<std::string> adsPath;
  std::optional<std::string> imagesPath;
  std::optional<std::string> payloadUnit;
  std::optional<std::string> payloadPath;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--verbose") {
      verbose = true;
      continue;
    }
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
    } else if (option == "--images") {
      imagesPath = value;
    } else if (option == "--bid-payload-unit") {
      payloadUnit = value;
    } else if (option == "--bid-payload-file") {
      payloadPath = value;
    } else {
      return usage();
    }
  }
  if (payloadUnit.has_value() != payloadPath.has_value() || (payloadUnit && !adsPath)) return usage();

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
        std::cerr << "fake-adserver: " << *adsPath
                  << " is not a readable tolvar.AdResponseBatch encoding (the build encodes a catalog's text, such as "
                     "sample-ads.txtpb, into its binary form, such as sample-ads.binpb: give that one)\n";
        return 1;
      }
      auto catalog = std::make_shared<const fake::AdCatalog>(std::move(*ads), server.address());
      server.setResponder("RequestAds", [catalog](const fake::ReceivedCall& call) { return catalog->answer(call); });
      if (payloadUnit && !writeFile(*payloadPath, catalog->bidPayloadFor(*payloadUnit))) {
        std::cerr << "fake-adserver: cannot write " << *payloadPath << "\n";
        return 1;
      }
    }
    std::vector<std::string> imageLines;
    if (imagesPath) {
      std::optional<std::vector<std::string>> served = serveImages(server, *imagesPath);
      if (!served) {
        std::cerr << "fake-adserver: the images in " << *imagesPath << " cannot be read\n";
        return 1;
      }
      imageLines = std::move(*served);
    }
    server.requireAPIKey(apiKey);
    auto transcript = std::make_shared<fake::CallTranscript>(std::cout, verbose);
    server.onCall([transcript](const fake::ReceivedCall& call) { transcript->printCall(call); });
    server.onHit([transcript](const std::string& path, std::size_t answeredBytes) {
      transcript->printHit(path, answeredBytes);
    });
    // The listening line comes first, once everything is set up (a reader
    // may take the address from it and call at once), then the images
    // served; written in one piece, as the transcript writes each call.
    std::string startLines = "fake-adserver listening on " + server.address() + "\n";
    for (const std::string& line : imageLines) startLines += line + "\n";
    std::cout << startLines << std::flush;

    int received = 0;
    sigwait(&stopSignals, &received);
    std::cout << "fake-adserver stopping\n" << std::flush;
  } catch (const std::exception& error) {
    std::cerr << "fake-adserver: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
