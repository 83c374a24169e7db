// Unicode text as message strings compare and hash it: strings are equal when
// they are canonically equivalent (the precomposed "é" equals "e" followed by a
// combining acute accent), so they are compared, and fed to hashers, in their
// canonical composed form (NFC). ASCII text, the common case, is its own NFC
// form and takes a fast path that never calls into ICU.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace QuorvelAds::protobuf {

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool isValidUTF8(std::string_view text);

// Whether every byte is below 0x80.
bool isASCII(std::string_view text);

// Canonical equivalence of two UTF-8 strings.
bool unicodeEqual(std::string_view a, std::string_view b);

// Calls `sink(std::string_view)` with the NFC form of `text`: the text itself
// when it is already composed, a normalised copy otherwise. Bytes that are not
// UTF-8 count as U+FFFD, as ICU treats them.
template <class Sink>
void withCanonicalForm(std::string_view text, Sink&& sink);

namespace detail {
// True when `text` is in NFC already (ASCII always is).
bool isCanonical(std::string_view text);
std::string canonicalForm(std::string_view text);
}  // namespace detail

template <class Sink>
void withCanonicalForm(std::string_view text, Sink&& sink) {
  if (detail::isCanonical(text)) [[likely]] {
    sink(text);
  } else {
    const std::string normalised = detail::canonicalForm(text);
    sink(std::string_view(normalised));
  }
}

// Makes arbitrary bytes valid UTF-8, replacing every ill-formed sequence with
// U+FFFD, as the platform's string type does at the boundary.
std::string makeValidUTF8(std::string_view bytes);

}  // namespace QuorvelAds::protobuf
