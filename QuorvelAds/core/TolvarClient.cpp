#include "QuorvelAds/core/TolvarClient.h"

#include <chrono>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "QuorvelAds/core/Env.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/SDKVersion.h"
#include "QuorvelAds/core/SharedReporter.h"
#include "QuorvelAds/core/TransportScramble.h"
#include "QuorvelAds/platform/Bundle.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/protobuf/unicode.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using TwirpReason = Tolvar_TwirpError::Reason;

// What a failure of memory on the way back from the server says.
constexpr std::string_view kOutOfMemory = "out of memory";

// A session of the client's, with `places` for transfers to the server.
HTTPSessionConfiguration sessionConfiguration(std::size_t places) {
  HTTPSessionConfiguration configuration;
  configuration.timeoutIntervalForRequest = 30s;
  configuration.timeoutIntervalForResource = kAdServerCallTimeLimit;
  configuration.maximumTransfersInFlight = places;
  configuration.maximumTransfersPerHost = places;
  return configuration;
}

// Bytes as text, without a copy.
std::string_view viewOf(const std::vector<std::uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A body as error messages quote it (QuotedText.h), when what is quoted is
// valid UTF-8 (only that part is checked: the body may be megabytes).
std::optional<std::string_view> quotedBody(std::string_view body) {
  const std::string_view quoted = quotedText(body);
  if (!protobuf::isValidUTF8(quoted)) return std::nullopt;
  return quoted;
}

// What the transfer gave: the 200 body as received, or the error. A
// transfer that memory ran out for (on its way there or back) fails as the
// answer that runs out of memory does.
std::variant<std::vector<std::uint8_t>, Tolvar_Error> interpret(const std::string& method, HTTPResult result) {
  if (result.error) {
    if (isOutOfMemory(*result.error)) return TolvarClient::outOfMemoryError(method);
    return makeTwirpError(method, TwirpReason::requestFailed, result.error->localizedDescription);
  }
  if (!result.response) {
    return makeTwirpError(method, TwirpReason::unknownReason, "URLResponse is not an HTTPURLResponse");
  }
  if (const int status = result.response->statusCode; status != 200) {
    std::string message = "Received " + std::to_string(status) + " HTTP response";
    if (result.body) {
      if (std::optional<std::string_view> quoted = quotedBody(viewOf(*result.body))) {
        message.append(": ").append(*quoted);
      }
    }
    return makeTwirpError(method, TwirpReason::responseNon200StatusCode, std::move(message));
  }
  if (!result.body) return makeTwirpError(method, TwirpReason::unknownReason, "data parameter is empty");
  return std::move(*result.body);
}

// The decoded answer, or the error, of what the transfer gave. Throws when
// memory runs out (unscrambling, decoding, quoting the body).
template <class Response>
RemoteResult<Response> answerFrom(const std::string& method, HTTPResult result) {
  std::variant<std::vector<std::uint8_t>, Tolvar_Error> outcome = interpret(method, std::move(result));
  if (auto* error = std::get_if<Tolvar_Error>(&outcome)) return std::move(*error);
  const std::vector<std::uint8_t>& body = std::get<std::vector<std::uint8_t>>(outcome);
  std::optional<Response> answer = Response::fromBytes(viewOf(transportScramble(body)), TolvarClient::decodeOptions());
  if (!answer) {
    std::string message = "method: " + method;
    if (std::optional<std::string_view> quoted = quotedBody(viewOf(body))) message.append(" data: ").append(*quoted);
    return makeTwirpError(method, TwirpReason::responseDeserializationFailed, std::move(message));
  }
  return std::move(*answer);
}

// Hands what `make` gives to `completion`. When memory runs out on the way
// (in `make`, or in the completion, which then handed nothing on), the
// completion is called once more, with the "out of memory" error: by then the
// unwinding has freed the body and all that was made of it.
template <class Response, class Make>
void complete(const RemoteCompletion<Response>& completion, const std::string& method, Make make) {
  try {
    completion(make());
    return;
  } catch (const std::bad_alloc&) {
  }
  completion(TolvarClient::outOfMemoryError(method));
}

}  // namespace

protobuf::DecodeOptions TolvarClient::decodeOptions() {
  protobuf::DecodeOptions options;
  options.nestingLimit = 100;
  options.maximumInputBytes = kMessageByteLimit;
  options.memoryBudget = kDecodingMemoryBudget;
  return options;
}

Tolvar_Error TolvarClient::outOfMemoryError(std::string method) {
  return makeTwirpError(std::move(method), TwirpReason::unknownReason, std::string(kOutOfMemory));
}

TolvarClient& TolvarClient::shared() {
  static auto* const client =
      new TolvarClient(Configuration{Env::tolvarAddress(), &apiKeyStore(), nullptr, reportToSharedReporter});
  return *client;
}

TolvarClient::TolvarClient(Configuration configuration)
    : configuration_(std::move(configuration)),
      sessionQueue_(std::make_shared<SerialQueue>("quorvelads.tolvar")),
      loadSession_(std::make_shared<HTTPSession>(sessionConfiguration(kHostTransferLimit), configuration_.transport,
                                                 sessionQueue_, HTTPSession::Delivery::transportThread)),
      reportSession_(std::make_shared<HTTPSession>(sessionConfiguration(kAdServerReportTransferLimit),
                                                   configuration_.transport, sessionQueue_,
                                                   HTTPSession::Delivery::transportThread)) {}

void TolvarClient::callRequestAds(const Tolvar_AdUnitBatch& batch,
                                  RemoteCompletion<Tolvar_AdResponseBatch> completion) const {
  call<Tolvar_AdResponseBatch>(*loadSession_, "RequestAds", batch.serializedBytes(), std::move(completion));
}

void TolvarClient::callReportError(const Tolvar_ReportErrorRequest& request, RemoteCompletion<Empty> completion) const {
  call<Empty>(*reportSession_, "ReportError", request.serializedBytes(), std::move(completion));
}

void TolvarClient::callReportMetric(const Tolvar_MetricBatch& batch, RemoteCompletion<Empty> completion) const {
  call<Empty>(*reportSession_, "ReportMetric", batch.serializedBytes(), std::move(completion));
}

// The encoding itself cannot fail with this message runtime (it has no size
// limit and no required fields), so requestSerializationFailed never arises.
template <class Response>
void TolvarClient::call(HTTPSession& session, std::string method, const std::string& encoded,
                        RemoteCompletion<Response> completion) const {
  const std::string urlText = configuration_.address + std::string(kBasePath) + method;
  std::optional<URL> url = URL::parse(urlText);
  if (!url) {
    // Never on the caller's thread: the completion runs where answers do.
    sessionQueue_->post(
        [method, completion = std::move(completion),
         error = makeTwirpError(method, TwirpReason::unknownReason, "Invalid request URL: " + urlText)] {
          complete(completion, method, [&] { return RemoteResult<Response>(error); });
        });
    return;
  }
  session.dataTask(requestFor(std::move(*url), encoded),
                   [method = std::move(method), completion = std::move(completion)](HTTPResult result) {
                     complete(completion, method, [&] { return answerFrom<Response>(method, std::move(result)); });
                   });
}

HTTPRequest TolvarClient::requestFor(URL url, const std::string& encoded) const {
  HTTPRequest request(std::move(url));
  request.method = "POST";
  request.timeoutInterval = 60s;
  request.maximumResponseBytes = kAdServerAnswerByteLimit;
  // The request carries the key: it never follows a redirect to another server.
  request.redirects = RedirectScope::sameOrigin;
  request.body = transportScramble(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size()));
  request.setValue("application/protobuf", "Accept");
  request.setValue("application/protobuf", "Content-Type");
  request.setValue("1", "QV-Content-Encoding");
  request.setValue(sdkVersion(), "QV-SDK-Version");
  request.setValue(configuration_.apiKeys->key(), "QV-API-Key");
  if (std::optional<std::string> appID = Bundle::main()->bundleIdentifier()) request.setValue(*appID, "QV-App-ID");
  return request;
}

}  // namespace QuorvelAds
