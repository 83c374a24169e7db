// A small HTTP server on 127.0.0.1 for tests (libmicrohttpd, one thread per
// connection). It records every request (method, path, header fields in the
// order received, body) and answers with the canned response set for the
// path (200 with an empty body when none is set). A response may also hang
// until the server stops, to exercise time-outs, or play a hostile server: a
// body without end, sent as fast as the client takes it or a few bytes at a
// time, announcing a length or not, and one that breaks off. With `tls`, it
// serves https with a freshly made self-signed certificate that no client
// trusts.
#pragma once

#include <microhttpd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QuorvelAds::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string path;
  HeaderList headers;
  std::vector<std::uint8_t> body;
};

struct CannedResponse {
  CannedResponse(int statusCode = 200, std::string responseBody = {}, HeaderList responseHeaders = {})
      : status(statusCode), body(std::move(responseBody)), headers(std::move(responseHeaders)) {}

  // A response that never comes (until the server stops).
  static CannedResponse hanging() {
    CannedResponse response;
    response.hang = true;
    return response;
  }
  // A 200 whose body never ends: as fast as the client reads it, or, with a
  // `drip` interval, one byte per interval. It ends when the client goes
  // away or the server stops.
  static CannedResponse endless(std::chrono::milliseconds drip = std::chrono::milliseconds::zero()) {
    CannedResponse response;
    response.endlessBody = true;
    response.dripInterval = drip;
    return response;
  }
  // A 200 whose body comes `bytes` at a time, each after `interval` (the
  // header at once), and announces `length` bytes, its end (none: no
  // length, and no end).
  static CannedResponse dripping(std::chrono::milliseconds interval, std::size_t bytes,
                                 std::optional<std::uint64_t> length = std::nullopt) {
    CannedResponse response = endless(interval);
    response.dripBytes = bytes;
    response.announced = length;
    return response;
  }

  int status;
  std::string body;
  HeaderList headers;
  bool hang = false;
  bool endlessBody = false;
  std::chrono::milliseconds dripInterval{};
  std::size_t dripBytes = 1;
  std::optional<std::uint64_t> announced;
  // The endless body's connection closes after this many bytes of it.
  std::optional<std::uint64_t> breaksAfter;
};

class LoopbackServer {
 public:
  enum class Scheme { http, https };

  explicit LoopbackServer(Scheme scheme = Scheme::http);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path) const;

  void respond(const std::string& path, CannedResponse response);

  std::vector<RecordedRequest> requests() const;
  int connectionCount() const;
  // Body bytes of endless responses handed to the connections so far, and
  // how many such responses are still being sent.
  std::uint64_t streamedBytes() const;
  int openStreams() const;

  // Bounded waits on what the server sees, woken as it changes: whether it
  // has recorded at least `count` requests, handed at least `count` body
  // bytes of endless responses to the connections, and whether every
  // endless response has ended, within `limit`.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds limit);
  bool waitForStreamedBytes(std::uint64_t count, std::chrono::milliseconds limit);
  bool waitForStreamsToEnd(std::chrono::milliseconds limit);

  // Stops serving; later connections are refused. Called by the destructor.
  void stop();

 private:
  struct Connection;
  struct Stream;
  static MHD_Result handle(void* self, struct MHD_Connection* connection, const char* url, const char* method,
                    const char* version, const char* uploadData, std::size_t* uploadSize, void** state);

  Scheme scheme_;
  MHD_Daemon* daemon_ = nullptr;
  std::uint16_t port_ = 0;
  std::string certificate_;
  std::string key_;

  mutable std::mutex mutex_;
  std::condition_variable released_;  // the server stops
  std::condition_variable observed_;  // a request recorded, bytes streamed, or a stream ended
  bool stopping_ = false;
  std::map<std::string, CannedResponse> responses_;
  std::vector<RecordedRequest> requests_;
  int connections_ = 0;
  std::uint64_t streamedBytes_ = 0;
  int openStreams_ = 0;
};

}  // namespace QuorvelAds::testing
