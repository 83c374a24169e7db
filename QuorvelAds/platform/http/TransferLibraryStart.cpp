#include "QuorvelAds/platform/http/TransferLibraryStart.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <atomic>
#include <mutex>
#include <new>

#include "QuorvelAds/platform/OutOfMemory.h"

namespace QuorvelAds {
namespace {

constinit std::mutex gStarting{};
constinit std::atomic<bool> gCurlStarted{false};
constinit std::atomic<bool> gTLSLibraryWhole{false};

// Whether the TLS library behind curl started whole, as its public interface
// tells: the SDK links the build of curl made with OpenSSL, and OpenSSL
// itself, one library in the process. Takes no memory when it did (nor, for
// these two, each of which reads an outcome kept, when it did not but to
// note the failure on the thread's error queue).
bool tlsLibraryStartedWhole() {
  // The default library context is kept without its lock when memory failed
  // as it was made, and every https request would take that lock.
  if (OSSL_LIB_CTX_get0_global_default() == nullptr) return false;
  // The TLS part's own start, with nothing more asked of it.
  return OPENSSL_init_ssl(0, nullptr) == 1;
}

}  // namespace

void startTransferLibraries() {
  if (gCurlStarted.load(std::memory_order_acquire)) return;
  {
    const std::lock_guard lock(gStarting);
    if (gCurlStarted.load(std::memory_order_relaxed)) return;
    // curl's start fails only for want of memory, and is undone then.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::bad_alloc();
    gCurlStarted.store(true, std::memory_order_release);
  }
  if (!tlsLibraryStarted()) logErrorOrKeep(kTLSLibraryNotStartedLine);
}

bool tlsLibraryStarted() noexcept {
  if (gTLSLibraryWhole.load(std::memory_order_acquire)) return true;
  if (!gCurlStarted.load(std::memory_order_acquire) || !tlsLibraryStartedWhole()) return false;
  gTLSLibraryWhole.store(true, std::memory_order_release);
  return true;
}

}  // namespace QuorvelAds
