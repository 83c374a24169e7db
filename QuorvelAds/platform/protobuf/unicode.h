// Unicode text as message strings compare and hash it: strings are equal when
// they are canonically equivalent (the precomposed "é" equals "e" followed by a
// combining acute accent), so they are compared, and fed to hashers, in their
// canonical composed form (NFC). ASCII text, the common case, is its own NFC
// form and takes a fast path that never calls into ICU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace QuorvelAds::protobuf {

namespace detail {
bool isASCIILong(const unsigned char* p, size_t size);
bool isValidUTF8Slow(std::string_view text);
bool isCanonicalSlow(std::string_view text);

inline uint64_t load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint32_t load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
}  // namespace detail

// Whether every byte is below 0x80. Strings up to 16 bytes take two
// overlapping loads inline; longer ones a vector loop out of line.
inline bool isASCII(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  if (n >= 8) {
    if (n > 16) return detail::isASCIILong(p, n);
    return ((detail::load64(p) | detail::load64(p + n - 8)) & 0x8080808080808080ull) == 0;
  }
  if (n >= 4) return ((detail::load32(p) | detail::load32(p + n - 4)) & 0x80808080u) == 0;
  unsigned bits = 0;
  for (size_t i = 0; i < n; ++i) bits |= p[i];
  return (bits & 0x80) == 0;
}

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
inline bool isValidUTF8(std::string_view text) { return isASCII(text) || detail::isValidUTF8Slow(text); }

// The size of the blocks in which copyValidUTF8 works.
inline constexpr size_t kUTF8CopyBlock = 16 * 1024;

// Copies `text` into `out`, which must be empty, and answers whether it is
// well-formed UTF-8 (as isValidUTF8); when it is not, `out` holds a part of
// it. For long text, where a check before the copy would read it from memory
// a second time: the text is copied block by block, and each block is checked
// right after, from the first-level cache that the copy filled. `out` gets
// the capacity of the whole text at once.
bool copyValidUTF8(std::string_view text, std::string& out);

// Canonical equivalence of two UTF-8 strings.
bool unicodeEqual(std::string_view a, std::string_view b);

// Calls `sink(std::string_view)` with the NFC form of `text`: the text itself
// when it is already composed, a normalised copy otherwise. Bytes that are not
// UTF-8 count as U+FFFD, as ICU treats them.
template <class Sink>
void withCanonicalForm(std::string_view text, Sink&& sink);

namespace detail {
// True when `text` is in NFC already (ASCII always is).
inline bool isCanonical(std::string_view text) { return isASCII(text) || isCanonicalSlow(text); }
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
