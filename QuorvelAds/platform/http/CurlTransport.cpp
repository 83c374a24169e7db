#include "QuorvelAds/platform/http/CurlTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/http/CompletionDelivery.h"
#include "QuorvelAds/platform/http/CurlErrors.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/http/RedirectPolicy.h"
#include "QuorvelAds/platform/http/TransferLibraryStart.h"
#include "QuorvelAds/platform/http/TransferWatch.h"

namespace QuorvelAds {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// The worker sleeps at most this long when no transfer has a time-out due.
constexpr std::chrono::milliseconds kIdlePoll{60'000};
// While a transfer that may stop being needed is in flight, the worker wakes
// at least this often, so that curl's progress check of it (onProgress)
// runs even when no data moves.
constexpr std::chrono::milliseconds kNeedCheckInterval{250};
// After a failed poll, the worker waits this long (unless a request or the
// stop comes first) before it polls again, so that a poll that keeps failing
// does not spin.
constexpr std::chrono::milliseconds kPauseAfterFailedPoll{100};

constexpr const char* kOutOfMemory = "out of memory for the response";
constexpr const char* kOutOfMemoryForRequest = "out of memory for the request";

// The most easy handles of ended transfers kept for later ones.
constexpr std::size_t kIdleHandleLimit = 16;

// curl's own sizes of a handle's receive and send buffers (libcurl 7.88.1's
// defaults), set again after each reset (configureHop says why).
constexpr long kReceiveBufferBytes = CURL_MAX_WRITE_SIZE;
constexpr long kSendBufferBytes = 65536;

// Sets the certificate bundle and folder curl was built with on `easy`;
// false when memory refused curl's copy of either.
bool setCertificatePlaces(CURL* easy) {
  for (const auto& [built, option] :
       {std::pair{CURLINFO_CAINFO, CURLOPT_CAINFO}, std::pair{CURLINFO_CAPATH, CURLOPT_CAPATH}}) {
    char* place = nullptr;
    if (curl_easy_getinfo(easy, built, &place) == CURLE_OK && place != nullptr &&
        curl_easy_setopt(easy, option, place) == CURLE_OUT_OF_MEMORY) {
      return false;
    }
  }
  return true;
}

long millisecondsForCurl(Duration limit) {
  if (limit <= Duration::zero()) return 0;  // curl: no limit
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  return static_cast<long>(std::clamp<std::int64_t>(milliseconds, 1, std::numeric_limits<int>::max()));
}

}  // namespace

// Everything below runs on the worker thread, except where said. The worker
// thread holds its Worker until it ends, so that a transport released on
// that thread (by a completion that drops the last reference to it) lets
// the thread finish on its own instead of joining it.
class CurlTransport::Worker {
 public:
  // A worker whose thread runs. Throws std::bad_alloc when memory runs out
  // for it, curl's state included, or the system has no room for its thread
  // (which is memory too: its stack); nothing is left behind.
  static std::shared_ptr<Worker> start() {
    auto worker = std::make_shared<Worker>();
    try {
      worker->thread_ = std::thread([worker] { worker->runGuarded(); });
    } catch (const std::system_error&) {
      throw std::bad_alloc();
    }
    return worker;
  }

  // The multi handle comes last: nothing after it can fail, so a worker
  // that cannot be made leaves none behind.
  Worker() {
    idleHandles_.reserve(kIdleHandleLimit);
    // Made by the SDK's start already, unless the transport comes first.
    startTransferLibraries();
    multi_ = curl_multi_init();
    if (multi_ == nullptr) throw std::bad_alloc();
    // At most kConnectionLimit connections open, in use or idle: the
    // sessions never run more transfers than that at once, so a new one
    // never waits inside curl, which closes the oldest idle connection to
    // make room for it (InputLimits.h).
    curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(kConnectionLimit));
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(kConnectionLimit));
  }

  // On the thread that drops the last reference: the worker's once it has
  // finished, or the one that stopped it (and joined it).
  ~Worker() {
    for (CURL* easy : idleHandles_) curl_easy_cleanup(easy);
    curl_multi_cleanup(multi_);
  }

  // Called on the thread that destroys the transport. Joins the worker,
  // unless this is the worker's own thread: there the worker finishes the
  // task in hand, ends what remains as cancelled and lets go of itself.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    woken_.notify_one();
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

  // Any thread. A queued transfer holds its request alone until the worker
  // starts it. One that memory refuses a place in the queue goes here, once
  // the lock is let go: what its completion holds may use the transport.
  void enqueue(HTTPRequest request, HTTPTransferLimits limits, HTTPCompletion completion) {
    Queued queued{std::move(request), limits, std::move(completion)};
    {
      std::lock_guard lock(mutex_);
      queued_.push_back(std::move(queued));
    }
    curl_multi_wakeup(multi_);
    woken_.notify_one();
  }

 private:
  struct Queued {
    HTTPRequest request;
    HTTPTransferLimits limits;
    HTTPCompletion completion;
  };

  // Why a callback stopped a hop, kept as the error to give (its code and
  // detail), so that stopping takes no memory: a hop stopped for want of
  // memory is named so, whatever curl's result (CURLE_WRITE_ERROR after the
  // body's or header's callback, CURLE_ABORTED_BY_CALLBACK after the
  // progress callback) and whether or not memory is back when it ends.
  struct Stop {
    HTTPErrorCode code;
    const char* detail;
  };

  struct Transfer {
    Transfer(HTTPRequest firstRequest, HTTPTransferLimits transferLimits, HTTPCompletion done, SteadyTime start)
        : request(std::move(firstRequest)),
          limits(transferLimits),
          completion(std::move(done)),
          watch(transferLimits, request.ping, start, request.task.get()) {}
    ~Transfer() {
      if (headerList != nullptr) curl_slist_free_all(headerList);
      if (easy != nullptr) curl_easy_cleanup(easy);
    }

    HTTPRequest request;  // the current hop
    HTTPTransferLimits limits;
    HTTPCompletion completion;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    int redirectsFollowed = 0;
    // Whether a hop went again on a new connection (at most once a transfer).
    bool retriedOnNewConnection = false;
    std::vector<std::uint8_t> responseBody;
    HTTPHeaderFields responseHeaders;
    std::size_t headerBytes = 0;
    // Why a callback stopped the current hop; none while it goes on.
    std::optional<Stop> stoppedBy;
    // How many times curl was about to make the current hop's request (its
    // pre-request callback): once, or again after a reused connection that
    // had died.
    int requestTries = 0;
    // Its time limits, fed what moves.
    TransferWatch watch;
    curl_off_t lastDownloaded = 0;
    curl_off_t lastUploaded = 0;
    char errorBuffer[CURL_ERROR_SIZE] = {};
  };

  // The thread's function. Nothing leaves it (an exception out of a
  // thread's function ends the process): run() catches for each transfer,
  // and should anything still come out of it, the worker says so and goes
  // on with the transfers it holds.
  void runGuarded() noexcept {
    while (true) {
      try {
        run();
        return;
      } catch (...) {
        logErrorOrKeep("The network worker's turn was cut short by an exception; the worker goes on");
      }
    }
  }

  // Nothing thrown on this thread leaves it: a transfer that meets a
  // failure (an allocation among them) completes with an error, and the
  // worker goes on with the others.
  void run() {
    std::vector<Queued> taken;
    while (true) {
      bool stopping = false;
      {
        std::lock_guard lock(mutex_);
        taken.swap(queued_);
        stopping = stopping_;
      }
      if (stopping) {
        for (Queued& queued : taken) deliverError(queued.completion, HTTPErrorCode::cancelled);
        break;
      }
      for (Queued& queued : taken) start(queued);
      taken.clear();

      // A failure of the multi handle fails every transfer in flight (those
      // that finished before it keep their outcome); queued ones start later.
      // The transfers' time is judged at the moment before their sockets
      // were read: what had come by then has been read, so a worker held up
      // after its reading (a busy machine, other transfers' completions)
      // never blames a host for bytes that wait unread in its socket.
      int running = 0;
      const SteadyTime read = std::chrono::steady_clock::now();
      const CURLMcode performed = curl_multi_perform(multi_, &running);
      collectFinished();
      if (performed != CURLM_OK) failActive(HTTPErrorCode::unknown, curlMultiFailureDetail(performed));
      expireOverdue(read);
      const CURLMcode polled = curl_multi_poll(multi_, nullptr, 0, pollTimeoutMilliseconds(), nullptr);
      if (polled != CURLM_OK) {
        failActive(HTTPErrorCode::unknown, curlMultiFailureDetail(polled));
        pauseAfterFailedPoll();
      }
    }
    // Stopping: every transfer still in progress ends as cancelled, and so
    // does every one queued meanwhile (a completion may queue another).
    failActive(HTTPErrorCode::cancelled);
    while (true) {
      {
        std::lock_guard lock(mutex_);
        taken.swap(queued_);
      }
      if (taken.empty()) break;
      for (Queued& queued : taken) deliverError(queued.completion, HTTPErrorCode::cancelled);
      taken.clear();
    }
  }

  // Makes the transfer its easy handle and adds it to the multi handle; a
  // transfer that cannot be started completes with an error.
  void start(Queued& queued) noexcept {
    if (!queued.request.isNeeded()) {
      deliverError(queued.completion, HTTPErrorCode::cancelled, kTransferNoLongerNeeded);
      return;
    }
    std::unique_ptr<Transfer> transfer;
    try {
      // The allocation comes first: when it fails, the completion is still queued's.
      transfer = std::make_unique<Transfer>(std::move(queued.request), queued.limits, std::move(queued.completion),
                                            std::chrono::steady_clock::now());
    } catch (...) {
      deliverError(queued.completion, HTTPErrorCode::unknown, kHTTPOutOfMemory);
      return;
    }
    transfer->easy = takeHandle();
    if (transfer->easy == nullptr) {
      // curl_easy_init fails only for want of memory.
      deliverError(transfer->completion, HTTPErrorCode::unknown, kHTTPOutOfMemory);
      return;
    }
    if (!startHop(*transfer)) return;
    try {
      active_.push_back(std::move(transfer));
    } catch (...) {
      // push_back left the transfer where it was.
      curl_multi_remove_handle(multi_, transfer->easy);
      deliverError(transfer->completion, HTTPErrorCode::unknown, kHTTPOutOfMemory);
    }
  }

  // Configures the easy handle for the transfer's current request (on a new
  // connection, with `freshConnection`) and adds it to the multi handle;
  // completes the transfer and gives false on failure.
  bool startHop(Transfer& transfer, bool freshConnection = false) noexcept {
    if (transfer.request.url.isHTTPS() && !tlsLibraryStarted()) {
      // Never handed to a TLS library that did not start whole, which could
      // end the process (TransferLibraryStart.h).
      deliverError(transfer.completion, HTTPErrorCode::secureConnectionFailed, kTLSLibraryNotStarted);
      return false;
    }
    std::string_view problem = kHTTPOutOfMemory;
    try {
      const char* refused = configureHop(transfer, freshConnection);
      if (refused == nullptr) return true;
      problem = refused;
    } catch (...) {
      // A failed allocation; nothing was added to the multi handle.
    }
    deliverError(transfer.completion, HTTPErrorCode::unknown, problem);
    return false;
  }

  // Gives why the hop cannot go, or none; throws when memory runs out.
  const char* configureHop(Transfer& transfer, bool freshConnection) {
    CURL* easy = transfer.easy;
    const HTTPRequest& request = transfer.request;
    curl_easy_reset(easy);
    // libcurl 7.88.1's reset gives up on the handle's defaults when one of
    // its copies (the certificates' places) fails, and says nothing: the
    // buffers' sizes stay zero, on which the next transfer overruns the heap.
    // They are set again here, which takes no memory (curl refuses the
    // receive buffer's size once the handle has made that buffer, and keeps
    // it); and an https hop sets the certificates' places again, whose
    // copies tell when memory failed.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kSendBufferBytes);
    if (request.url.isHTTPS() && !setCertificatePlaces(easy)) return kOutOfMemoryForRequest;
    transfer.watch.hopStarted(std::chrono::steady_clock::now());
    if (transfer.headerList != nullptr) {
      curl_slist_free_all(transfer.headerList);
      transfer.headerList = nullptr;
    }
    transfer.responseBody.clear();
    transfer.responseHeaders.clear();
    transfer.headerBytes = 0;
    transfer.stoppedBy.reset();
    transfer.requestTries = 0;
    transfer.errorBuffer[0] = '\0';
    transfer.lastDownloaded = transfer.lastUploaded = 0;

    // curl copies the URL and a custom method: a copy that memory does not
    // suffice for would send the request without it.
    if (curl_easy_setopt(easy, CURLOPT_URL, request.url.absoluteString().c_str()) == CURLE_OUT_OF_MEMORY) {
      return kOutOfMemoryForRequest;
    }
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, millisecondsForCurl(transfer.limits.idleTimeout));
    // Refuses at once a body whose announced length is past the limit; the
    // body callback stops any other at the limit.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<std::uint64_t>(transfer.limits.maximumResponseBytes,
                                                                     std::numeric_limits<curl_off_t>::max())));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Worker::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Worker::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Worker::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Worker::onConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
    if (freshConnection) curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);

    const bool hasBody = !request.body.empty() || request.method == "POST";
    if (request.method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.method != "POST" &&
               curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str()) == CURLE_OUT_OF_MEMORY) {
      return kOutOfMemoryForRequest;
    }
    if (hasBody) {
      // The size is given, so zero bytes in the body are data like any other.
      static const char kEmpty[] = "";
      const char* data = request.body.empty() ? kEmpty : reinterpret_cast<const char*>(request.body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, data);
    }

    bool hasContentType = false;
    for (const auto& [name, value] : request.headerFields) {
      if (sameHeaderField(name, "Content-Type")) hasContentType = true;
      // "Name;" is curl's way to send a field with an empty value ("Name:"
      // would remove it).
      if (!appendHeaderLine(transfer, value.empty() ? name + ";" : name + ": " + value)) return kOutOfMemoryForRequest;
    }
    if (hasBody && !hasContentType && !appendHeaderLine(transfer, "Content-Type:")) return kOutOfMemoryForRequest;
    if (!appendHeaderLine(transfer, "Expect:")) return kOutOfMemoryForRequest;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headerList);

    if (const CURLMcode added = curl_multi_add_handle(multi_, easy); added != CURLM_OK) {
      return added == CURLM_OUT_OF_MEMORY ? kOutOfMemoryForRequest : "curl_multi_add_handle failed";
    }
    return nullptr;
  }

  // curl gives no list when it runs out of memory, and leaves the old one
  // as it was: a request never goes without one of its fields.
  static bool appendHeaderLine(Transfer& transfer, const std::string& line) {
    curl_slist* const list = curl_slist_append(transfer.headerList, line.c_str());
    if (list == nullptr) return false;
    transfer.headerList = list;
    return true;
  }

  void collectFinished() {
    int remaining = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &remaining)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* transfer = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
      const CURLcode code = message->data.result;
      settleWhetherItLeft(*transfer, code);
      curl_multi_remove_handle(multi_, message->easy_handle);
      try {
        finish(*transfer, code);
      } catch (...) {
        // Out of memory while reading the outcome: the transfer fails.
        if (transfer->completion) deliverError(transfer->completion, HTTPErrorCode::unknown, kOutOfMemory);
        removeActive(*transfer);
      }
    }
  }

  void finish(Transfer& transfer, CURLcode code) {
    if ((transfer.stoppedBy || code != CURLE_OK) && endsDelivered(transfer, code)) {
      endTransfer(transfer, whatCame(transfer));
      return;
    }
    if (transfer.stoppedBy) {
      failTransfer(transfer, transfer.stoppedBy->code, transfer.stoppedBy->detail);
      return;
    }
    if (code != CURLE_OK) {
      long requestBytes = 0;
      curl_easy_getinfo(transfer.easy, CURLINFO_REQUEST_SIZE, &requestBytes);
      if (requestBytes > 0 && goesAgainOnANewConnection(transfer, code)) {
        transfer.retriedOnNewConnection = true;
        if (!startHop(transfer, true)) removeActive(transfer);  // startHop completed it
        return;
      }
      HTTPResult result;
      result.error = curlTransferError(
          code, transfer.errorBuffer[0] != '\0' ? transfer.errorBuffer : curl_easy_strerror(code), requestBytes > 0);
      endTransfer(transfer, std::move(result));
      return;
    }
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_URL, &location);
    if (isFollowedRedirectStatus(static_cast<int>(status)) && location != nullptr) {
      followRedirect(transfer, static_cast<int>(status), location);
      return;
    }
    endTransfer(transfer, whatCame(transfer, static_cast<int>(status)));
  }

  // The response of the current hop, with its status (by default the one
  // its status line gave) and what came of its body.
  static HTTPResult whatCame(Transfer& transfer, int status = 0) {
    HTTPResult result;
    result.body = std::move(transfer.responseBody);
    result.response = HTTPResponse{transfer.request.url, status != 0 ? status : transfer.watch.finalStatus(),
                                   std::move(transfer.responseHeaders)};
    return result;
  }

  // Whether a hop whose request went out and whose answer curl could not
  // read as HTTP goes once more, on a new connection: a repeatable GET or
  // HEAD (HTTPRequest::repeatable) sent on a reused connection, which is
  // what finds there the bytes a host sent past the length it announced for
  // an earlier answer (they arrived once curl had read that answer, so that
  // it kept the connection). The hop has handed nothing on, and curl has
  // closed that connection. Any other request goes once: its host has read
  // it, and may count it.
  static bool goesAgainOnANewConnection(const Transfer& transfer, CURLcode code) {
    if (transfer.retriedOnNewConnection || (code != CURLE_UNSUPPORTED_PROTOCOL && code != CURLE_WEIRD_SERVER_REPLY)) {
      return false;
    }
    const HTTPRequest& request = transfer.request;
    if (!request.repeatable || (request.method != "GET" && request.method != "HEAD")) return false;
    long connectionsMade = 1;
    curl_easy_getinfo(transfer.easy, CURLINFO_NUM_CONNECTS, &connectionsMade);
    return connectionsMade == 0;
  }

  // Whether a transfer that ends with `code` short of its whole answer (a
  // broken connection, a body past its limit) is delivered with what came:
  // a ping its host has answered. One cancelled, or stopped for the SDK's
  // own memory, is not.
  static bool endsDelivered(const Transfer& transfer, CURLcode code) {
    if (!transfer.watch.deliversWhatCame()) return false;
    if (!transfer.stoppedBy) return code != CURLE_ABORTED_BY_CALLBACK && code != CURLE_WRITE_ERROR;
    return transfer.stoppedBy->code == HTTPErrorCode::responseTooLarge;
  }

  void followRedirect(Transfer& transfer, int status, const char* location) {
    if (!transfer.request.isNeeded()) {
      failTransfer(transfer, HTTPErrorCode::cancelled, kTransferNoLongerNeeded);
      return;
    }
    const std::optional<URL> target = URL::parse(location);
    switch (decideRedirect(transfer.request.url, target, transfer.redirectsFollowed, transfer.request.redirects)) {
      case RedirectDecision::follow:
        break;
      case RedirectDecision::tooMany:
        failTransfer(transfer, HTTPErrorCode::tooManyRedirects);
        return;
      case RedirectDecision::invalidTarget:
        failTransfer(transfer, HTTPErrorCode::badURL, "redirect to an invalid location");
        return;
      case RedirectDecision::unsupportedScheme:
        failTransfer(transfer, HTTPErrorCode::unsupportedURL, "redirect to an unsupported scheme");
        return;
      case RedirectDecision::insecureDowngrade:
        failTransfer(transfer, HTTPErrorCode::insecureRedirect);
        return;
      case RedirectDecision::otherOrigin:
        failTransfer(transfer, HTTPErrorCode::crossOriginRedirect);
        return;
    }
    ++transfer.redirectsFollowed;
    HTTPRequest& request = transfer.request;
    request.url = *target;
    if (!redirectKeepsMethod(status, request.method)) {
      request.method = "GET";
      request.body.clear();
      std::erase_if(request.headerFields, [](const auto& field) {
        return sameHeaderField(field.first, "Content-Type") || sameHeaderField(field.first, "Content-Length");
      });
    }
    if (startHop(transfer)) return;
    // startHop completed the transfer; it is no longer active.
    removeActive(transfer);
  }

  // Ends every transfer in flight with `code`.
  void failActive(HTTPErrorCode code, std::string_view detail = {}) noexcept {
    for (auto& transfer : active_) {
      settleWhetherItLeft(*transfer, std::nullopt);
      curl_multi_remove_handle(multi_, transfer->easy);
      deliverError(transfer->completion, code, detail);
    }
    active_.clear();
  }

  void pauseAfterFailedPoll() {
    std::unique_lock lock(mutex_);
    woken_.wait_for(lock, kPauseAfterFailedPoll, [this] { return stopping_ || !queued_.empty(); });
  }

  // Ends the transfers whose time had run out by `now` (TransferWatch.h):
  // as timed out, or, a ping its host has answered, delivered with what
  // came.
  void expireOverdue(SteadyTime now) {
    for (std::size_t i = 0; i < active_.size();) {
      Transfer& transfer = *active_[i];
      const TransferWatch::Expiry expiry = transfer.watch.check(now);
      if (expiry == TransferWatch::Expiry::none) {
        ++i;
        continue;
      }
      settleWhetherItLeft(transfer, std::nullopt);
      curl_multi_remove_handle(multi_, transfer.easy);
      if (transfer.watch.deliversWhatCame()) {
        try {
          endTransfer(transfer, whatCame(transfer));
          continue;
        } catch (...) {
          // Out of memory for the response: it fails as timed out.
        }
      }
      failTransfer(transfer, HTTPErrorCode::timedOut, describe(expiry));
    }
  }

  int pollTimeoutMilliseconds() const {
    const SteadyTime now = std::chrono::steady_clock::now();
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kIdlePoll);
    for (const auto& transfer : active_) {
      if (transfer->request.task && transfer->request.task->followsNeed()) wait = std::min(wait, kNeedCheckInterval);
      const SteadyTime due = transfer->watch.nextCheck();
      if (due == SteadyTime::max()) continue;
      // Round up, so the worker does not wake just before the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now);
      wait = std::min(wait, std::max(left, std::chrono::milliseconds::zero()));
    }
    return static_cast<int>(wait.count());
  }

  // Completes `transfer` and drops it from the active list.
  void endTransfer(Transfer& transfer, HTTPResult result) noexcept {
    deliverResult(transfer.completion, std::move(result));
    removeActive(transfer);
  }

  void failTransfer(Transfer& transfer, HTTPErrorCode code, std::string_view detail = {}) noexcept {
    deliverError(transfer.completion, code, detail);
    removeActive(transfer);
  }

  // An easy handle for a new transfer: one an ended transfer left, or a new
  // one (none when curl cannot make it). Each hop resets its options.
  CURL* takeHandle() {
    if (idleHandles_.empty()) return curl_easy_init();
    CURL* easy = idleHandles_.back();
    idleHandles_.pop_back();
    return easy;
  }

  // Drops the transfer from the active list; its easy handle, already out
  // of the multi handle, is kept for the next transfer (up to
  // kIdleHandleLimit), which saves making and freeing one for each.
  void removeActive(Transfer& transfer) {
    if (transfer.easy != nullptr && idleHandles_.size() < kIdleHandleLimit) {
      idleHandles_.push_back(transfer.easy);  // within the room reserved: never throws
      transfer.easy = nullptr;
    }
    std::erase_if(active_, [&](const std::unique_ptr<Transfer>& entry) { return entry.get() == &transfer; });
  }

  static void touch(Transfer& transfer) { transfer.watch.stirred(std::chrono::steady_clock::now()); }

  // Stops the current hop from inside a curl callback: curl ends the
  // transfer with a write error, and finish() gives this failure instead.
  static size_t stop(Transfer& transfer, HTTPErrorCode code, const char* detail = "") noexcept {
    transfer.stoppedBy = Stop{code, detail};
    return CURL_WRITEFUNC_ERROR;
  }

  // No exception may leave a curl callback: an allocation that fails ends the
  // transfer like any other failure.
  static size_t onBody(char* data, size_t size, size_t count, void* context) noexcept {
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t length = size * count;
    transfer.watch.bodyMoved(length, std::chrono::steady_clock::now());
    if (length > transfer.limits.maximumResponseBytes - transfer.responseBody.size()) {
      return stop(transfer, HTTPErrorCode::responseTooLarge);
    }
    try {
      // The buffer grows by doubling, as a vector does, but never past the
      // byte limit: a body takes at most that much memory, not up to twice
      // it (which the limits on bodies held at once count on).
      std::vector<std::uint8_t>& body = transfer.responseBody;
      if (const std::size_t needed = body.size() + length; needed > body.capacity()) {
        body.reserve(std::min(std::max(needed, 2 * body.capacity()), transfer.limits.maximumResponseBytes));
      }
      // As bytes, so that the copy is one memmove rather than a loop over chars.
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
      body.insert(body.end(), bytes, bytes + length);
    } catch (...) {
      return stop(transfer, HTTPErrorCode::unknown, kOutOfMemory);
    }
    return length;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* context) noexcept {
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t length = size * count;
    std::string_view line(data, length);
    // curl hands header lines over whole, so a line dripped a byte at a time
    // counts once it is complete; until the first comes, the stall limit
    // alone bounds the wait.
    transfer.watch.headerLine(line, std::chrono::steady_clock::now());
    if (length > transfer.limits.maximumResponseBytes - transfer.headerBytes) {
      return stop(transfer, HTTPErrorCode::responseTooLarge);
    }
    transfer.headerBytes += length;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    try {
      if (line.empty() && transfer.watch.readsAnswer()) {
        // The header's end: the body's announced length, as curl reads it
        // (none for a chunked body or one without a length).
        curl_off_t announced = -1;
        curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced >= 0) transfer.watch.announced(static_cast<std::uint64_t>(announced));
      } else if (line.starts_with("HTTP/")) {
        // A new response (after an interim one such as 100): its own fields.
        transfer.responseHeaders.clear();
      } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        transfer.responseHeaders.emplace_back(std::string(line.substr(0, colon)), std::string(value));
      }
    } catch (...) {
      return stop(transfer, HTTPErrorCode::unknown, kOutOfMemory);
    }
    return length;
  }

  // Also where a transfer that is no longer needed stops: curl calls it as
  // data moves, and at each of the worker's turns while none does.
  static int onProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) noexcept {
    auto& transfer = *static_cast<Transfer*>(context);
    if (!transfer.request.isNeeded()) {
      stop(transfer, HTTPErrorCode::cancelled, kTransferNoLongerNeeded);
      return 1;  // curl ends the transfer with CURLE_ABORTED_BY_CALLBACK
    }
    if (downloaded != transfer.lastDownloaded || uploaded != transfer.lastUploaded) {
      transfer.lastDownloaded = downloaded;
      transfer.lastUploaded = uploaded;
      touch(transfer);
    }
    return 0;
  }

  // The connection is made (or reused), the request about to be made: the
  // pause that the idle limit bounds starts again, so that the connection
  // and the answer each get the whole limit; and from here on the request
  // may reach its host (settleWhetherItLeft).
  static int onConnected(void* context, char*, char*, int, int) noexcept {
    auto& transfer = *static_cast<Transfer*>(context);
    touch(transfer);
    ++transfer.requestTries;
    return CURL_PREREQFUNC_OK;
  }

  // The current hop ends (`code`: curl's result; none: the worker ends it),
  // before anything of its outcome is handed on or a next hop starts: its
  // task hears whether its request may have left (CurlTransport.h says
  // when, and why so in libcurl 7.88.1). Once marked, it stays so for the
  // hops after it.
  static void settleWhetherItLeft(const Transfer& transfer, std::optional<CURLcode> code) noexcept {
    if (transfer.requestTries == 0 || !transfer.request.task) return;
    if (code == CURLE_OUT_OF_MEMORY && transfer.requestTries == 1 && !transferBegan(transfer)) return;
    transfer.request.task->leaves();
  }

  // Whether curl got past making the request to the transfer proper: its
  // pre-transfer time is set then, and only then (it is at least a
  // microsecond once set). When curl cannot tell, it did.
  static bool transferBegan(const Transfer& transfer) noexcept {
    curl_off_t preTransfer = 0;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_PRETRANSFER_TIME_T, &preTransfer) != CURLE_OK) return true;
    return preTransfer != 0;
  }

  CURLM* multi_ = nullptr;
  std::thread thread_;

  std::mutex mutex_;  // guards queued_ and stopping_
  std::condition_variable woken_;  // a request or the stop came
  std::vector<Queued> queued_;
  bool stopping_ = false;

  std::vector<std::unique_ptr<Transfer>> active_;  // worker thread only
  std::vector<CURL*> idleHandles_;                  // worker thread only
};

const std::shared_ptr<CurlTransport>& CurlTransport::shared() {
  static const auto* const transport = new std::shared_ptr<CurlTransport>(std::make_shared<CurlTransport>());
  return *transport;
}

CurlTransport::CurlTransport() noexcept = default;

CurlTransport::~CurlTransport() {
  std::shared_ptr<Worker> worker;
  {
    std::lock_guard lock(startMutex_);
    worker = std::move(worker_);
  }
  if (worker) worker->stop();
}

void CurlTransport::perform(HTTPRequest request, HTTPTransferLimits limits, HTTPCompletion completion) {
  runningWorker().enqueue(std::move(request), limits, std::move(completion));
}

CurlTransport::Worker& CurlTransport::runningWorker() {
  std::lock_guard lock(startMutex_);
  if (!worker_) worker_ = Worker::start();
  return *worker_;
}

}  // namespace QuorvelAds
