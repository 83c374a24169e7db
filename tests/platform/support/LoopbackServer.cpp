/*
 * Runs a libmicrohttpd daemon on a kernel-chosen loopback port, one thread per connection, that
 * records requests and answers from the canned responses set per path. The daemon calls handle
 * several times per request: first to create the per-request Connection with method, path and
 * headers, then once per body chunk, and last to record the request and queue the answer. Test and
 * connection threads share the responses, requests, counters and stopping flag under mutex_.
 * observed_ wakes the test's waits, and released_ wakes hanging handlers and dripping streams once
 * stop() runs. Endless bodies are produced by Stream's read callback, and its end callback frees
 * the Stream.
 */
#include "platform/support/LoopbackServer.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace QuorvelAds::testing {
namespace {

// A self-signed certificate for 127.0.0.1, made anew for each server, so no
// key material lives in the sources.
std::pair<std::string, std::string> makeSelfSignedCertificate() {
  gnutls_x509_privkey_t key = nullptr;
  gnutls_x509_crt_t certificate = nullptr;
  gnutls_x509_privkey_init(&key);
  gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
  gnutls_x509_crt_init(&certificate);
  gnutls_x509_crt_set_version(certificate, 3);
  const unsigned char serial[] = {1};
  gnutls_x509_crt_set_serial(certificate, serial, sizeof serial);
  const std::time_t now = std::time(nullptr);
  // The validity window runs from a minute before now to an hour after, so the certificate is
  // current for the test's run.
  gnutls_x509_crt_set_activation_time(certificate, now - 60);
  gnutls_x509_crt_set_expiration_time(certificate, now + 3600);
  gnutls_x509_crt_set_dn_by_oid(certificate, GNUTLS_OID_X520_COMMON_NAME, 0, "127.0.0.1", 9);
  const unsigned char loopback[] = {127, 0, 0, 1};
  // An IP-address subject alternative name matches url(), which names the host by address, not by
  // name.
  gnutls_x509_crt_set_subject_alt_name(certificate, GNUTLS_SAN_IPADDRESS, loopback, sizeof loopback,
                                       GNUTLS_FSAN_SET);
  gnutls_x509_crt_set_key(certificate, key);
  // The certificate is signed as its own issuer with its own key, which makes it self-signed.
  gnutls_x509_crt_sign2(certificate, certificate, key, GNUTLS_DIG_SHA256, 0);

  // Each export2 call allocates out.data, so the bytes are copied into a string before they are
  // freed.
  auto exportPem = [](auto exporter, auto object) {
    gnutls_datum_t out{};
    exporter(object, GNUTLS_X509_FMT_PEM, &out);
    std::string pem(reinterpret_cast<const char*>(out.data), out.size);
    gnutls_free(out.data);
    return pem;
  };
  // The pair holds the certificate PEM first and the key PEM second, the order the constructor's
  // std::tie expects.
  std::pair<std::string, std::string> result{exportPem(gnutls_x509_crt_export2, certificate),
                                             exportPem(gnutls_x509_privkey_export2, key)};
  gnutls_x509_crt_deinit(certificate);
  gnutls_x509_privkey_deinit(key);
  return result;
}

}  // namespace

struct LoopbackServer::Connection {
  RecordedRequest request;
};

// One endless response in progress. Its callbacks run on the connection's
// thread; what they count is read by the test's.
struct LoopbackServer::Stream {
  static ssize_t read(void* self, std::uint64_t, char* buffer, std::size_t room) {
    auto& stream = *static_cast<Stream*>(self);
    LoopbackServer& server = *stream.server;
    std::unique_lock lock(server.mutex_);
    // 16 KiB per call matches the block size passed to MHD_create_response_from_callback.
    std::size_t length = std::min<std::size_t>(room, 16 * 1024);
    const CannedResponse& canned = stream.canned;
    if (canned.dripInterval > std::chrono::milliseconds::zero()) {
      // A few bytes per interval; the wait ends early when the server stops.
      if (server.released_.wait_for(lock, canned.dripInterval, [&server] { return server.stopping_; })) {
        return MHD_CONTENT_READER_END_WITH_ERROR;
      }
      length = std::min(length, canned.dripBytes);
    }
    // Never passes the announced length: with announced 10 and sent 8, room 16384 gives length 2.
    if (canned.announced) length = static_cast<std::size_t>(std::min<std::uint64_t>(length, *canned.announced - stream.sent));
    if (canned.breaksAfter) {
      // With breaksAfter 100, calls hand out 100 bytes in all, and the next call fails, cutting
      // the body short.
      if (stream.sent >= *canned.breaksAfter) return MHD_CONTENT_READER_END_WITH_ERROR;
      length = static_cast<std::size_t>(std::min<std::uint64_t>(length, *canned.breaksAfter - stream.sent));
    }
    // Also covers non-dripping streams, which never wait on released_.
    if (server.stopping_) return MHD_CONTENT_READER_END_WITH_ERROR;
    std::memset(buffer, 'x', length);
    stream.sent += length;
    server.streamedBytes_ += length;
    // Wakes waitForStreamedBytes.
    server.observed_.notify_all();
    return static_cast<ssize_t>(length);
  }
  static void end(void* self) {
    auto* stream = static_cast<Stream*>(self);
    LoopbackServer& server = *stream->server;
    // The server reference is taken before the Stream is deleted, since the pointer dies with it.
    delete stream;
    {
      std::lock_guard lock(server.mutex_);
      --server.openStreams_;
    }
    server.observed_.notify_all();
  }

  LoopbackServer* server;
  CannedResponse canned;
  std::uint64_t sent = 0;
};

LoopbackServer::LoopbackServer(Scheme scheme) : scheme_(scheme) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the kernel choose; the chosen port is read back after the daemon starts.
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  // Counts connections as they start, not requests, so requests on a reused connection add
  // nothing.
  auto onConnection = [](void* self, struct MHD_Connection*, void**, enum MHD_ConnectionNotificationCode code) {
    if (code != MHD_CONNECTION_NOTIFY_STARTED) return;
    auto* server = static_cast<LoopbackServer*>(self);
    std::lock_guard lock(server->mutex_);
    ++server->connections_;
  };
  // Frees the per-request state however the request ended, including a hang's MHD_NO.
  auto onCompleted = [](void*, struct MHD_Connection*, void** state, enum MHD_RequestTerminationCode) {
    delete static_cast<Connection*>(*state);
    *state = nullptr;
  };

  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION;
  if (scheme_ == Scheme::https) {
    // Kept in members so the c_str pointers handed to the daemon stay valid while it runs.
    std::tie(certificate_, key_) = makeSelfSignedCertificate();
    daemon_ = MHD_start_daemon(flags | MHD_USE_TLS, 0, nullptr, nullptr,
                               &LoopbackServer::handle, this,
                               MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_HTTPS_MEM_CERT, certificate_.c_str(),
                               MHD_OPTION_HTTPS_MEM_KEY, key_.c_str(), MHD_OPTION_NOTIFY_CONNECTION,
                               +onConnection, this, MHD_OPTION_NOTIFY_COMPLETED, +onCompleted, nullptr,
                               MHD_OPTION_END);
  } else {
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr,
                               &LoopbackServer::handle, this,
                               MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_NOTIFY_CONNECTION, +onConnection, this,
                               MHD_OPTION_NOTIFY_COMPLETED, +onCompleted, nullptr, MHD_OPTION_END);
  }
  if (daemon_ == nullptr) throw std::runtime_error("the loopback server could not start");
  port_ = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT)->port;
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::stop() {
  {
    std::lock_guard lock(mutex_);
    // Makes stop idempotent, so the destructor after an explicit stop does not stop the daemon
    // twice.
    if (stopping_) return;
    stopping_ = true;
  }
  // Hanging handlers and dripping reads occupy connection threads that stopping the daemon waits
  // for, so they are woken first.
  released_.notify_all();
  MHD_stop_daemon(daemon_);
}

std::string LoopbackServer::url(std::string_view path) const {
  return std::string(scheme_ == Scheme::https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

void LoopbackServer::respond(const std::string& path, CannedResponse response) {
  std::lock_guard lock(mutex_);
  responses_[path] = std::move(response);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int LoopbackServer::connectionCount() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::uint64_t LoopbackServer::streamedBytes() const {
  std::lock_guard lock(mutex_);
  return streamedBytes_;
}

int LoopbackServer::openStreams() const {
  std::lock_guard lock(mutex_);
  return openStreams_;
}

bool LoopbackServer::waitForRequests(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return observed_.wait_for(lock, limit, [this, count] { return requests_.size() >= count; });
}

bool LoopbackServer::waitForStreamedBytes(std::uint64_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return observed_.wait_for(lock, limit, [this, count] { return streamedBytes_ >= count; });
}

bool LoopbackServer::waitForStreamsToEnd(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return observed_.wait_for(lock, limit, [this] { return openStreams_ == 0; });
}

MHD_Result LoopbackServer::handle(void* self, struct MHD_Connection* connection, const char* url, const char* method,
                           const char*, const char* uploadData, std::size_t* uploadSize, void** state) {
  auto* server = static_cast<LoopbackServer*>(self);
  // On the first call only the header is known; returning MHD_YES without a response lets the
  // daemon continue with the body.
  if (*state == nullptr) {
    auto* fresh = new Connection;
    fresh->request.method = method;
    fresh->request.path = url;
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* headers, enum MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
          static_cast<HeaderList*>(headers)->emplace_back(key, value != nullptr ? value : "");
          return MHD_YES;
        },
        &fresh->request.headers);
    *state = fresh;
    return MHD_YES;
  }
  auto* current = static_cast<Connection*>(*state);
  // Setting *uploadSize to 0 marks the chunk as consumed.
  if (*uploadSize > 0) {
    current->request.body.insert(current->request.body.end(), uploadData, uploadData + *uploadSize);
    *uploadSize = 0;
    return MHD_YES;
  }

  // With no response set for the path, this stays a 200 with an empty body.
  CannedResponse canned;
  {
    std::unique_lock lock(server->mutex_);
    // The request is recorded before its answer is chosen, so hanging requests are counted too.
    server->requests_.push_back(current->request);
    server->observed_.notify_all();
    if (auto found = server->responses_.find(current->request.path); found != server->responses_.end()) {
      canned = found->second;
    }
    if (canned.hang) {
      // The wait releases the mutex while blocked; MHD_NO then drops the connection with no
      // response.
      server->released_.wait(lock, [server] { return server->stopping_; });
      return MHD_NO;
    }
    // Incremented under the lock before the stream exists, so openStreams is nonzero as soon as
    // the request is visible; Stream::end decrements it.
    if (canned.endlessBody) ++server->openStreams_;
  }
  MHD_Response* response =
      canned.endlessBody
          ? MHD_create_response_from_callback(canned.announced.value_or(MHD_SIZE_UNKNOWN), 16 * 1024, &Stream::read,
                                              new Stream{server, canned}, &Stream::end)
          : MHD_create_response_from_buffer(canned.body.size(), canned.body.data(), MHD_RESPMEM_MUST_COPY);
  for (const auto& [name, value] : canned.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(canned.status), response);
  // Drops only this reference; the queued response stays with the connection until sent.
  MHD_destroy_response(response);
  return queued;
}

}  // namespace QuorvelAds::testing
