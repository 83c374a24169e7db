#include "QuorvelAds/platform/protobuf/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace QuorvelAds::protobuf {

namespace detail {

#if defined(__x86_64__) && defined(__SSE2__)
namespace {
// Long texts (markup of a few kilobytes) 128 bytes at a time with the 32-byte
// vector unit, where the processor has it. Returns the start of the first
// block of 128 bytes holding a byte above 0x7F, or where fewer than 128 bytes
// are left.
__attribute__((target("avx2"))) const unsigned char* skipASCIIWide(const unsigned char* p, const unsigned char* end) {
  while (end - p >= 128) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96));
    if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d))) != 0) return p;
    p += 128;
  }
  return p;
}

bool hasWideVectors() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
}
}  // namespace
#endif

bool isASCIILong(const unsigned char* p, size_t size) {
  // Callers pass more than 16 bytes, so the last block may overlap the one
  // before it instead of needing a byte loop.
  const unsigned char* const end = p + size;
#if defined(__x86_64__) && defined(__SSE2__)
  if (size >= 256 && hasWideVectors()) {
    p = skipASCIIWide(p, end);
    if (end - p >= 128) return false;
  }
#endif
#if defined(__SSE2__)
  while (end - p >= 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) return false;
    p += 64;
  }
  while (end - p > 16) {
    if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) != 0) return false;
    p += 16;
  }
  return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16))) == 0;
#else
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  while (end - p >= 32) {
    if (((load64(p) | load64(p + 8) | load64(p + 16) | load64(p + 24)) & kHigh) != 0) return false;
    p += 32;
  }
  while (end - p > 8) {
    if ((load64(p) & kHigh) != 0) return false;
    p += 8;
  }
  return (load64(end - 8) & kHigh) == 0;
#endif
}

}  // namespace detail

namespace {

// The first byte above 0x7F in [p, end), or end.
const unsigned char* findNonASCII(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  // A short run (text between non-ASCII words) ends in its first 16 bytes,
  // before the wide scan is worth its call.
  if (end - p >= 16) {
    const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (high != 0) return p + __builtin_ctz(static_cast<unsigned>(high));
    p += 16;
  }
#endif
#if defined(__x86_64__) && defined(__SSE2__)
  if (end - p >= 256 && detail::hasWideVectors()) p = detail::skipASCIIWide(p, end);
#endif
#if defined(__SSE2__)
  while (end - p >= 16) {
    const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (high != 0) return p + __builtin_ctz(static_cast<unsigned>(high));
    p += 16;
  }
#endif
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  while (end - p >= 8) {
    const uint64_t high = detail::load64(p) & kHigh;  // little-endian: the first byte is the lowest
    if (high != 0) return p + __builtin_ctzll(high) / 8;
    p += 8;
  }
  while (p < end && *p < 0x80) ++p;
  return p;
}

// Checks the sequences that start in [p, until), the last of which may run
// on to `end`. Returns where the last of them ends (`until` or a little
// after), or null at the first ill-formed one.
const unsigned char* checkUTF8(const unsigned char* p, const unsigned char* until, const unsigned char* end) {
  while (p < until) {
    p = findNonASCII(p, until);
    // A run of multi-byte sequences, up to the next ASCII byte.
    while (p < until && *p >= 0x80) {
      // Well-formed sequences (Unicode table 3-7): the second byte's range
      // depends on the lead byte so that overlong forms, surrogates and
      // values above U+10FFFF are rejected.
      const unsigned char lead = *p;
      size_t length;
      unsigned char low = 0x80, high = 0xBF;
      if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
      } else {
        return nullptr;
      }
      if (static_cast<size_t>(end - p) < length) return nullptr;
      if (p[1] < low || p[1] > high) return nullptr;
      for (size_t i = 2; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return nullptr;
      }
      p += length;
    }
  }
  return p;
}

}  // namespace

bool detail::isValidUTF8Slow(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  return checkUTF8(p, end, end) != nullptr;
}

bool copyValidUTF8(std::string_view text, std::string& out) {
  out.reserve(text.size());
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  const unsigned char* checked = begin;  // where the next sequence starts
  for (size_t offset = 0; offset < text.size(); offset += kUTF8CopyBlock) {
    const size_t length = std::min(kUTF8CopyBlock, text.size() - offset);
    out.append(text.data() + offset, length);
    // The copy has just read the block: checked now, it comes from the cache.
    // A sequence that the block cuts is checked whole, with the block it
    // starts in.
    checked = checkUTF8(checked, begin + offset + length, end);
    if (checked == nullptr) return false;
  }
  return true;
}

namespace {

const icu::Normalizer2& nfc() {
  // ICU keeps the instance for the life of the process.
  static const icu::Normalizer2* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
  }();
  return *instance;
}

}  // namespace

namespace detail {

bool isCanonicalSlow(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const bool normalised =
      nfc().isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
  return U_SUCCESS(status) && normalised;
}

std::string canonicalForm(std::string_view text) {
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  nfc().normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

}  // namespace detail

bool unicodeEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Two different ASCII strings are different texts; otherwise compare the
  // composed forms.
  if (isASCII(a) && isASCII(b)) return false;
  bool equal = false;
  withCanonicalForm(a, [&](std::string_view ca) {
    withCanonicalForm(b, [&](std::string_view cb) { equal = ca == cb; });
  });
  return equal;
}

std::string makeValidUTF8(std::string_view bytes) {
  if (isValidUTF8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const int32_t length = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(reinterpret_cast<const char*>(s + start), static_cast<size_t>(i - start));
    }
  }
  return out;
}

}  // namespace QuorvelAds::protobuf
