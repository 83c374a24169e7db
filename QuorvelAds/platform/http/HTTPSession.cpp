#include "QuorvelAds/platform/http/HTTPSession.h"

#include <algorithm>
#include <mutex>

#include "QuorvelAds/platform/FatalError.h"
#include "QuorvelAds/platform/SerialQueue.h"
#include "QuorvelAds/platform/http/CompletionDelivery.h"
#include "QuorvelAds/platform/http/CurlTransport.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/http/TransferLimiter.h"

namespace QuorvelAds {
namespace {

bool isTokenCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A field that would end the header early or smuggle another one in.
bool isSafeHeaderField(const std::string& name, const std::string& value) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenCharacter)) return false;
  return isValidHeaderValue(value);
}

// Places within `limits` for `configuration`'s transfers.
std::shared_ptr<TransferLimiter> limiterOf(const HTTPSessionConfiguration& configuration,
                                           const std::shared_ptr<HTTPTransport>& transport,
                                           const TransferLimiter::Limits& limits) {
  return std::make_shared<TransferLimiter>(
      transport ? transport : CurlTransport::shared(), limits,
      configuration.deadlineLoop ? configuration.deadlineLoop : EventLoop::main().shared_from_this());
}

std::optional<PlatformError> refusal(const HTTPRequest& request) {
  if (!request.url.isHTTPOrHTTPS()) return makeHTTPError(HTTPErrorCode::unsupportedURL);
  if (!request.url.host() || request.url.host()->empty()) return makeHTTPError(HTTPErrorCode::badURL);
  for (const auto& [name, value] : request.headerFields) {
    if (!isSafeHeaderField(name, value)) return makeHTTPError(HTTPErrorCode::invalidHeaderField);
  }
  return std::nullopt;
}

// The shared session's transport as installed by a test program, and whether
// the shared session has been made. Never destroyed.
struct SharedTransportSetting {
  std::mutex mutex;
  std::shared_ptr<HTTPTransport> installed;
  bool sessionMade = false;
};

SharedTransportSetting& sharedTransportSetting() {
  static auto* const setting = new SharedTransportSetting;
  return *setting;
}

// Posts the call of `completion` with `result` to `queue`. The completion
// stays in its slot until the task runs, so that a post that fails (throws)
// leaves it callable again; there, one that throws is called once more, with
// an error, as on a transport's thread (CompletionDelivery.h).
void postCall(TaskQueue& queue, const std::shared_ptr<HTTPCompletion>& completion, HTTPResult result) {
  queue.post([completion, result = std::move(result)]() mutable { deliverResult(*completion, std::move(result)); });
}

// `completion`, run on `queue`.
HTTPCompletion postedTo(std::shared_ptr<TaskQueue> queue, HTTPCompletion completion) {
  return [queue = std::move(queue), completion = std::make_shared<HTTPCompletion>(std::move(completion))](
             HTTPResult result) { postCall(*queue, completion, std::move(result)); };
}

// Marks this thread as inside dataTask's hand-over of a transfer to the
// limiter, for as long as it lives.
class HandOver {
 public:
  static thread_local bool underWay;
  HandOver() : outer_(underWay) { underWay = true; }
  ~HandOver() { underWay = outer_; }
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;

 private:
  const bool outer_;
};
thread_local bool HandOver::underWay = false;

}  // namespace

const std::shared_ptr<HTTPSession>& HTTPSession::shared() {
  static const auto* const session = [] {
    SharedTransportSetting& setting = sharedTransportSetting();
    std::lock_guard lock(setting.mutex);
    setting.sessionMade = true;
    return new std::shared_ptr<HTTPSession>(std::make_shared<HTTPSession>(
        sharedConfiguration(), setting.installed, std::make_shared<SerialQueue>("quorvelads.http")));
  }();
  return *session;
}

HTTPSessionConfiguration HTTPSession::sharedConfiguration() {
  HTTPSessionConfiguration configuration;
  configuration.timeoutIntervalForRequest = kTrackingStallLimit;
  configuration.timeoutIntervalForResource = kGetTimeLimit;
  configuration.maximumTransfersPerOwner = kOwnerTransferLimit;
  configuration.maximumWaitingTransfersPerOwner = kOwnerWaitingTransferLimit;
  configuration.maximumWaitingBytesPerOwner = kOwnerWaitingByteLimit;
  configuration.maximumFirstPartyTransfersInFlight = kFirstPartyTransferLimit;
  return configuration;
}

void HTTPSession::installSharedTransport(std::shared_ptr<HTTPTransport> transport) {
  SharedTransportSetting& setting = sharedTransportSetting();
  {
    std::lock_guard lock(setting.mutex);
    if (setting.sessionMade) fatalError("HTTPSession::installSharedTransport called after the shared session was made");
    setting.installed.swap(transport);
  }
  // The transport replaced goes here, without the lock: its transfers still
  // in flight end as it goes, and their completions may use the session.
}

HTTPSession::HTTPSession(HTTPSessionConfiguration configuration, std::shared_ptr<HTTPTransport> transport,
                         std::shared_ptr<TaskQueue> callbackQueue, Delivery delivery)
    : configuration_(configuration),
      callbackQueue_(callbackQueue ? std::move(callbackQueue) : std::make_shared<SerialQueue>("quorvelads.session")),
      limiter_(limiterOf(configuration, transport,
                         {configuration.maximumTransfersInFlight, configuration.maximumTransfersPerHost,
                          configuration.maximumTransfersPerOwner, configuration.maximumWaitingBytes,
                          configuration.maximumWaitingTransfersPerOwner, configuration.maximumWaitingBytesPerOwner})),
      firstPartyLimiter_(
          configuration.maximumFirstPartyTransfersInFlight == 0
              ? nullptr
              : limiterOf(
                    configuration, transport,
                    {configuration.maximumFirstPartyTransfersInFlight, configuration.maximumTransfersPerHost,
                     configuration.maximumFirstPartyTransfersPerOwner, configuration.maximumFirstPartyWaitingBytes,
                     configuration.maximumFirstPartyWaitingTransfersPerOwner,
                     configuration.maximumFirstPartyWaitingBytesPerOwner})),
      delivery_(delivery) {}

// The waiting transfers end here, and the session lets go of its transport
// on this thread, whatever completions still hold the limiters.
HTTPSession::~HTTPSession() {
  limiter_->close();
  if (firstPartyLimiter_) firstPartyLimiter_->close();
}

void HTTPSession::dataTask(HTTPRequest request, HTTPCompletion completion) {
  if (std::optional<PlatformError> error = refusal(request)) {
    postedTo(callbackQueue_, std::move(completion))(HTTPResult{std::nullopt, std::nullopt, std::move(*error)});
    return;
  }
  Duration idle = configuration_.timeoutIntervalForRequest;
  if (request.timeoutInterval > Duration::zero()) idle = std::min(idle, request.timeoutInterval);
  // The request's own time limit counts from its start: the limiter applies
  // it then. Its limit from its asking, from now, joins the session's.
  Duration total = configuration_.timeoutIntervalForResource;
  if (request.resourceTimeLimit > Duration::zero() && (total <= Duration::zero() || request.resourceTimeLimit < total)) {
    total = request.resourceTimeLimit;
  }
  const HTTPTransferLimits limits{idle, total, request.maximumResponseBytes, request.rateFloor};
  TransferLimiter& limiter = request.firstParty && firstPartyLimiter_ ? *firstPartyLimiter_ : *limiter_;
  if (delivery_ == Delivery::callbackQueue) {
    limiter.perform(std::move(request), limits, postedTo(callbackQueue_, std::move(completion)));
    return;
  }
  // A transfer that cannot be started completes inside the hand-over, on
  // this thread: that one goes to the callback queue, so that a completion
  // never runs inside dataTask.
  const HandOver handOver;
  limiter.perform(std::move(request), limits,
                  [queue = callbackQueue_,
                   completion = std::make_shared<HTTPCompletion>(std::move(completion))](HTTPResult result) {
                    if (HandOver::underWay) {
                      postCall(*queue, completion, std::move(result));
                    } else {
                      (*completion)(std::move(result));
                    }
                  });
}

}  // namespace QuorvelAds
