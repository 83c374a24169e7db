// The start of curl and of the TLS library behind it (OpenSSL 3.0, as
// Debian 12's libcurl4 is built), made once for the process, as the SDK
// starts (Quorvel::initWithAPIKey), or else by the transport's first transfer.
//
// The TLS library has one try at its start: OpenSSL runs each step of it
// once per process, and a step that memory failed is never run again. When
// one of its allocations fails inside curl_global_init, curl still reports
// success (it ignores OpenSSL's answer), and OpenSSL 3.0.19 is left (one
// allocation failing at each of the 2,916 points of curl_global_init in
// turn): at 49 points with its default library context but without that
// context's lock, so that the first https request ends the process
// (SIGSEGV); at 2 with its TLS part not started, so that every https request
// fails ("Insufficient randomness"); at 3 unable to make any TLS context, so
// that every https request fails as out of memory ("SSL: couldn't create a
// context"); whole at the others. The start is made as the host starts so
// that this one try comes when memory is most likely there, not at the first
// https transfer of a process that has been running for a while.
//
// What OpenSSL's public interface tells of it is asked once curl has
// started (its default library context, OSSL_LIB_CTX_get0_global_default;
// its TLS part's start, OPENSSL_init_ssl): an https request never reaches a
// library that failed either (the 51 points above), and fails at once with
// the error kTLSLibraryNotStarted describes. The 3 other points cannot be
// told apart from memory short at the moment of asking: curl's own error
// names them. Asking takes no memory, and what it finds is asked again until
// the library is found whole, which is kept.
#pragma once

#include <string_view>

namespace QuorvelAds {

// Starts curl, and the TLS library with it, unless a call already did;
// thread-safe. Throws std::bad_alloc when curl reports that its start failed
// (memory ran out: curl then undoes it, and the next call starts it again).
// Once started, a TLS library whose start was not whole is named in the
// SDK's log, once: kTLSLibraryNotStartedLine.
void startTransferLibraries();

// Whether an https request may reach the TLS library: curl has started and
// the TLS library's start was whole, as far as its public interface tells.
// Takes no memory; once true, stays so.
bool tlsLibraryStarted() noexcept;

// The underlying error of an https request refused because the TLS library
// did not start whole (a `secureConnectionFailed` HTTP error).
inline constexpr std::string_view kTLSLibraryNotStarted =
    "the TLS library could not start: memory ran out as it started; https requests fail until the app starts again";

// The SDK's log line when the TLS library did not start whole.
inline constexpr std::string_view kTLSLibraryNotStartedLine =
    "The TLS library could not start: memory ran out as it started; every https request fails until the app starts "
    "again";

}  // namespace QuorvelAds
