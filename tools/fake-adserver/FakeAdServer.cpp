/*
 * Serves the fake ad server through libmicrohttpd, which calls handle several times per request.
 * The first call builds an Exchange holding the path, the method and the header fields, the
 * following calls append each chunk of body, and the last call answers. A POST goes to answerCall:
 * chooseAnswer picks the answer under mutex_, then the call is recorded, its observer is told
 * outside the lock, and any delay is waited out unless stop() cuts it short. Any other verb goes
 * to answerHit, and the completion callback deletes each Exchange.
 */
#include "tools/fake-adserver/FakeAdServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <stdexcept>

#include "QuorvelAds/core/TransportScramble.h"
#include "QuorvelAds/platform/ASCIICase.h"

namespace QuorvelAds::fake {
namespace {

// A Twirp-style error body.
FakeAnswer twirpError(int statusCode, std::string_view code, std::string_view message) {
  // The code and message go into the JSON as they are, so twirpError(404, "bad_route", "no such
  // method") sends {"code":"bad_route","msg":"no such method"}. The content type is set here
  // because status() leaves it empty.
  FakeAnswer answer = FakeAnswer::status(
      statusCode, std::string(R"({"code":")") + std::string(code) + R"(","msg":")" + std::string(message) + "\"}");
  answer.contentType = "application/json";
  return answer;
}

// A body that fails to decode gives monostate, which chooseAnswer answers with 400, whereas
// decodeRequest's nullopt stands for an unknown method and gives 404.
template <class M>
ReceivedCall::Decoded decodeAs(std::string_view unscrambled) {
  std::optional<M> message = M::fromBytes(unscrambled);
  if (!message) return std::monostate{};
  return std::move(*message);
}

// The request type of each method; nothing for a method the ad server lacks.
std::optional<ReceivedCall::Decoded> decodeRequest(std::string_view method, std::string_view body) {
  // The same transportScramble that FakeAnswer::batch uses to scramble answers undoes the
  // scrambling of request bodies here, before the method is even looked at.
  const std::string unscrambled = transportScramble(body);
  if (method == "RequestAds") return decodeAs<Tolvar_AdUnitBatch>(unscrambled);
  if (method == "ReportError") return decodeAs<Tolvar_ReportErrorRequest>(unscrambled);
  if (method == "ReportMetric") return decodeAs<Tolvar_MetricBatch>(unscrambled);
  return std::nullopt;
}

MHD_Result send(MHD_Connection* connection, int status, const std::string& body, std::string_view contentType) {
  // MHD_RESPMEM_MUST_COPY makes libmicrohttpd keep its own copy, so `body` may go away once this
  // returns; the const_cast only meets the signature.
  MHD_Response* response =
      MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  // Answers made with status(), and hits on paths without content, have no type and so go out
  // without a Content-Type field.
  if (!contentType.empty()) MHD_add_response_header(response, "Content-Type", std::string(contentType).c_str());
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(status), response);
  MHD_destroy_response(response);
  return queued;
}

}  // namespace

FakeAnswer FakeAnswer::batch(const Tolvar_AdResponseBatch& batch) {
  return FakeAnswer{200, transportScramble(batch.serializedBytes()), "application/protobuf", {}};
}

FakeAnswer FakeAnswer::emptyBody() { return FakeAnswer{200, {}, "application/protobuf", {}}; }

FakeAnswer FakeAnswer::status(int statusCode, std::string body) {
  return FakeAnswer{statusCode, std::move(body), {}, {}};
}

FakeAnswer FakeAnswer::undecodable() {
  // Field 1, length-delimited, announcing five bytes that never come.
  return FakeAnswer{200, transportScramble(std::string_view("\x0A\x05", 2)), "application/protobuf", {}};
}

FakeAnswer FakeAnswer::after(Duration wait) const {
  FakeAnswer delayed = *this;
  delayed.delay = wait;
  return delayed;
}

std::optional<std::string> ReceivedCall::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (equalIgnoringASCIICase(field, name)) return value;
  }
  return std::nullopt;
}

// Holds one request's state between handle's calls, in libmicrohttpd's per-request pointer. isCall
// is true for a POST to any path, so a POST outside kTwirpPrefix reaches chooseAnswer with an
// empty method and gets 404.
struct FakeAdServer::Exchange {
  bool isCall = false;
  std::string path;
  ReceivedCall call;
};

FakeAdServer::FakeAdServer(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Runs when a request ends, whether finished or aborted, so the Exchange of an interrupted
  // upload is freed too. The unary + turns the captureless lambda into the function pointer
  // libmicrohttpd takes.
  auto onCompleted = [](void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    delete static_cast<Exchange*>(*state);
    *state = nullptr;
  };
  // Each connection gets its own thread, and handle runs on those threads with `this` as its first
  // argument, so the shared members it reaches are taken under mutex_.
  daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION, 0, nullptr, nullptr,
                             &FakeAdServer::handle, this, MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_NOTIFY_COMPLETED,
                             +onCompleted, nullptr, MHD_OPTION_END);
  if (daemon_ == nullptr) throw std::runtime_error("the fake ad server could not listen on 127.0.0.1");
  port_ = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT)->port;
}

FakeAdServer::~FakeAdServer() { stop(); }

// A second call returns at once because stopping_ is already set. The delayed answers are woken
// before MHD_stop_daemon, so their threads return MHD_NO instead of sleeping out the delay while
// the daemon shuts down.
void FakeAdServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  stopped_.notify_all();
  MHD_stop_daemon(daemon_);
}

std::string FakeAdServer::address() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string FakeAdServer::url(std::string_view path) const { return address() + std::string(path); }

void FakeAdServer::setAnswer(const std::string& method, FakeAnswer answer) {
  std::lock_guard lock(mutex_);
  standing_[method] = std::move(answer);
}

void FakeAdServer::setResponder(const std::string& method, std::function<FakeAnswer(const ReceivedCall&)> responder) {
  std::lock_guard lock(mutex_);
  responders_[method] = std::move(responder);
}

void FakeAdServer::enqueueAnswer(const std::string& method, FakeAnswer answer) {
  std::lock_guard lock(mutex_);
  queued_[method].push_back(std::move(answer));
}

void FakeAdServer::setContent(const std::string& path, std::string body, std::string contentType) {
  std::lock_guard lock(mutex_);
  contents_[path] = Content{std::move(body), std::move(contentType)};
}

void FakeAdServer::requireAPIKey(std::optional<std::string> key) {
  std::lock_guard lock(mutex_);
  requiredKey_ = std::move(key);
}

std::vector<ReceivedCall> FakeAdServer::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<ReceivedCall> FakeAdServer::calls(std::string_view method) const {
  std::lock_guard lock(mutex_);
  std::vector<ReceivedCall> matching;
  for (const ReceivedCall& call : calls_) {
    if (call.method == method) matching.push_back(call);
  }
  return matching;
}

std::size_t FakeAdServer::callCount(std::string_view method) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(calls_.begin(), calls_.end(), [&](const ReceivedCall& call) { return call.method == method; }));
}

std::size_t FakeAdServer::hitCount(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count(hits_.begin(), hits_.end(), path));
}

std::vector<std::string> FakeAdServer::hits() const {
  std::lock_guard lock(mutex_);
  return hits_;
}

void FakeAdServer::onCall(std::function<void(const ReceivedCall&)> observer) {
  std::lock_guard lock(mutex_);
  callObserver_ = std::move(observer);
}

void FakeAdServer::onHit(std::function<void(const std::string&, std::size_t)> observer) {
  std::lock_guard lock(mutex_);
  hitObserver_ = std::move(observer);
}

MHD_Result FakeAdServer::handle(void* self, MHD_Connection* connection, const char* url, const char* method,
                                const char*, const char* uploadData, std::size_t* uploadSize, void** state) {
  auto* server = static_cast<FakeAdServer*>(self);
  // On the first call of a request the header fields are there but the body is not yet, and
  // returning MHD_YES asks for the rest.
  if (*state == nullptr) {
    auto* exchange = new Exchange;
    exchange->path = url;
    const std::string_view path(exchange->path);
    exchange->isCall = std::string_view(method) == "POST";
    exchange->call.path = exchange->path;
    if (path.starts_with(kTwirpPrefix)) exchange->call.method = std::string(path.substr(kTwirpPrefix.size()));
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* headers, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
          // A header field without a value is kept with an empty one.
          static_cast<HeaderList*>(headers)->emplace_back(key, value != nullptr ? value : "");
          return MHD_YES;
        },
        &exchange->call.headers);
    *state = exchange;
    return MHD_YES;
  }
  auto& exchange = *static_cast<Exchange*>(*state);
  // Setting *uploadSize to 0 tells libmicrohttpd the whole chunk was taken.
  if (*uploadSize > 0) {
    exchange.call.body.append(uploadData, *uploadSize);
    *uploadSize = 0;
    return MHD_YES;
  }
  if (exchange.isCall) return server->answerCall(connection, exchange);
  return server->answerHit(connection, exchange.path);
}

FakeAnswer FakeAdServer::chooseAnswer(ReceivedCall& call) {
  // Called with mutex_ held.
  if (requiredKey_ && call.header("QV-API-Key") != requiredKey_) {
    return twirpError(403, "unauthenticated", "invalid API key");
  }
  std::optional<ReceivedCall::Decoded> decoded = decodeRequest(call.method, call.body);
  if (!decoded) return twirpError(404, "bad_route", "no such method");
  // The result is stored even when it is monostate, so the recorded call shows that its body did
  // not decode.
  call.decoded = std::move(*decoded);
  if (std::holds_alternative<std::monostate>(call.decoded)) {
    return twirpError(400, "malformed", "the body does not decode");
  }
  // A queued answer is popped, so it serves exactly one call; an empty deque falls through to the
  // responder.
  if (auto queue = queued_.find(call.method); queue != queued_.end() && !queue->second.empty()) {
    FakeAnswer answer = std::move(queue->second.front());
    queue->second.pop_front();
    return answer;
  }
  if (auto responder = responders_.find(call.method); responder != responders_.end()) return responder->second(call);
  // The standing answer is copied, so it stays in place for every later call of the method.
  if (auto standing = standing_.find(call.method); standing != standing_.end()) return standing->second;
  return FakeAnswer::emptyBody();
}

MHD_Result FakeAdServer::answerCall(MHD_Connection* connection, Exchange& exchange) {
  FakeAnswer answer;
  std::function<void(const ReceivedCall&)> observer;
  {
    // The answer, the call's record and the observer are taken in one locked step, so calls()
    // never shows a call without its answered status and body.
    std::unique_lock lock(mutex_);
    answer = chooseAnswer(exchange.call);
    exchange.call.answeredStatus = answer.statusCode;
    exchange.call.answeredBody = answer.body;
    calls_.push_back(exchange.call);
    observer = callObserver_;
  }
  // The observer is a copy called outside the lock, so it may use the server's accessors without
  // deadlock, and an onCall made meanwhile does not replace it mid-call.
  if (observer) observer(exchange.call);
  // The call is already recorded, so callCount counts it while its answer waits. wait_for returns
  // true once stop() has set stopping_, and MHD_NO then drops the connection unanswered.
  if (answer.delay > Duration::zero()) {
    std::unique_lock lock(mutex_);
    if (stopped_.wait_for(lock, answer.delay, [this] { return stopping_; })) return MHD_NO;
  }
  return send(connection, answer.statusCode, answer.body, answer.contentType);
}

MHD_Result FakeAdServer::answerHit(MHD_Connection* connection, const std::string& path) {
  std::function<void(const std::string&, std::size_t)> observer;
  Content content;
  {
    std::lock_guard lock(mutex_);
    hits_.push_back(path);
    observer = hitObserver_;
    // A path with no content keeps the empty Content, so it is answered 200 with an empty body and
    // no Content-Type.
    if (auto found = contents_.find(path); found != contents_.end()) content = found->second;
  }
  if (observer) observer(path, content.body.size());
  return send(connection, 200, content.body, content.contentType);
}

}  // namespace QuorvelAds::fake
