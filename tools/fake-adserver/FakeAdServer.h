// FakeAdServer: the ad server's side of the remote calls, on 127.0.0.1, for
// tests and the demo (libmicrohttpd, one thread per connection).
//
// - POST /twirp/tolvar.Tolvar/<method> for "RequestAds", "ReportError" and
//   "ReportMetric": the body is unscrambled and decoded with the SDK's own
//   message code and recorded with the header fields in the order received.
//   The answer is scripted per method: one-shot answers queued with
//   `enqueueAnswer` go first, in order; then the answer of a responder set
//   with `setResponder`, made from the call; then the standing answer set
//   with `setAnswer` (at start: 200 with an empty body, which decodes as an
//   empty message of any type). With `requireAPIKey`, a call whose "QV-API-Key"
//   differs is answered 403 before any script. A body that does not decode is
//   answered 400; an unknown method, or a POST to any other path, 404.
// - Any GET: a hit on its path (impression, tracking and image URLs),
//   counted and answered 200 with the content set for that path with
//   `setContent` (the demo's images), or with an empty body.
//
// Every accessor is thread-safe. Answers may be delayed (a real wait on the
// server's side); stopping the server cuts delays short.
#pragma once

#include <microhttpd.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds::fake {

inline constexpr std::string_view kTwirpPrefix = "/twirp/tolvar.Tolvar/";

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One scripted answer to a remote call.
struct FakeAnswer {
  // 200 with the scrambled encoding of `batch`.
  static FakeAnswer batch(const Tolvar_AdResponseBatch& batch);
  // 200 with no bytes at all.
  static FakeAnswer emptyBody();
  // `statusCode` with `body` exactly as given (not scrambled).
  static FakeAnswer status(int statusCode, std::string body = {});
  // 200 with bytes that unscramble to a truncated message.
  static FakeAnswer undecodable();

  // The same answer, sent once `delay` has passed.
  FakeAnswer after(Duration wait) const;

  int statusCode = 200;
  std::string body;  // the bytes on the wire
  std::string contentType;
  Duration delay{};
};

// One remote call as the server received it.
struct ReceivedCall {
  using Decoded = std::variant<std::monostate, Tolvar_AdUnitBatch, Tolvar_ReportErrorRequest, Tolvar_MetricBatch>;

  // The first header field of that name (names compare without case).
  std::optional<std::string> header(std::string_view name) const;

  // The decoded request, when it is of type M.
  template <class M>
  const M* as() const {
    return std::get_if<M>(&decoded);
  }

  std::string path;    // as requested
  std::string method;  // the path after the prefix ("RequestAds"); empty for other paths
  HeaderList headers;  // in the order received (Host and Content-Length included)
  std::string body;    // as received (scrambled)
  Decoded decoded;     // empty when the body does not decode
  int answeredStatus = 0;
  std::string answeredBody;  // the bytes on the wire
};

class FakeAdServer {
 public:
  // Listens on 127.0.0.1:`port` (0: a free port). Throws std::runtime_error
  // when it cannot listen.
  explicit FakeAdServer(std::uint16_t port = 0);
  ~FakeAdServer();
  FakeAdServer(const FakeAdServer&) = delete;
  FakeAdServer& operator=(const FakeAdServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>", without a trailing slash: the ad-server
  // address as the SDK's settings hold it.
  std::string address() const;
  // address() followed by `path`.
  std::string url(std::string_view path) const;

  void setAnswer(const std::string& method, FakeAnswer answer);
  // Called on the server's thread, with the server's lock held (it must not
  // call the server), for each call of `method` that no queued answer takes.
  void setResponder(const std::string& method, std::function<FakeAnswer(const ReceivedCall&)> responder);
  void enqueueAnswer(const std::string& method, FakeAnswer answer);
  // What a GET of `path` is answered with from now on.
  void setContent(const std::string& path, std::string body, std::string contentType);
  // Nothing: every key is accepted.
  void requireAPIKey(std::optional<std::string> key);

  std::vector<ReceivedCall> calls() const;
  std::vector<ReceivedCall> calls(std::string_view method) const;
  std::size_t callCount(std::string_view method) const;

  // GET hits per path, and all hits in order.
  std::size_t hitCount(std::string_view path) const;
  std::vector<std::string> hits() const;

  // Called on the server's thread for every call (after its answer is
  // chosen) and every hit (with the size of its answer); the program prints
  // them.
  void onCall(std::function<void(const ReceivedCall&)> observer);
  void onHit(std::function<void(const std::string& path, std::size_t answeredBytes)> observer);

  // Stops serving; later connections are refused. Called by the destructor.
  void stop();

 private:
  struct Exchange;
  struct Content {
    std::string body;
    std::string contentType;
  };
  static MHD_Result handle(void* self, MHD_Connection* connection, const char* url, const char* method,
                           const char* version, const char* uploadData, std::size_t* uploadSize, void** state);
  MHD_Result answerCall(MHD_Connection* connection, Exchange& exchange);
  MHD_Result answerHit(MHD_Connection* connection, const std::string& path);
  FakeAnswer chooseAnswer(ReceivedCall& call);

  MHD_Daemon* daemon_ = nullptr;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::map<std::string, FakeAnswer, std::less<>> standing_;
  std::map<std::string, std::function<FakeAnswer(const ReceivedCall&)>, std::less<>> responders_;
  std::map<std::string, std::deque<FakeAnswer>, std::less<>> queued_;
  std::map<std::string, Content, std::less<>> contents_;  // by GET path
  std::optional<std::string> requiredKey_;
  std::vector<ReceivedCall> calls_;
  std::vector<std::string> hits_;
  std::function<void(const ReceivedCall&)> callObserver_;
  std::function<void(const std::string&, std::size_t)> hitObserver_;
};

}  // namespace QuorvelAds::fake
