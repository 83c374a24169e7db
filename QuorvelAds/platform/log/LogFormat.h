// Log format strings in the printf style of the platform's unified log, with
// a privacy mark per argument:
//   "%{public}s", "%{public}d", "%{public}.2f"   the argument is shown
//   "%s", "%d", "%{private}s"                     the argument is shown as
//                                                 "<private>" (unless the
//                                                 log handle shows private data)
// Conversions: s and @ take text; d, i, u, x, X, o and c take integers; f, F,
// e, E, g, G, a and A take numbers. Flags, width, precision and length
// modifiers (h, l, ll, q, z, t, j, L) are accepted; "%%" is a percent sign.
//
// LogFormat checks a literal format against the argument types at compile
// time: the number of arguments and each argument's kind must match.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace QuorvelAds {

// One argument of a log line: text, an integer or a floating-point number.
class LogArgument {
 public:
  template <class T>
    requires std::convertible_to<const T&, std::string_view>
  LogArgument(const T& text) : value_(std::string_view(text)) {}  // NOLINT: implicit by design

  template <std::integral T>
  LogArgument(T number) {  // NOLINT
    if constexpr (std::is_signed_v<T>) {
      value_ = static_cast<std::int64_t>(number);
    } else {
      value_ = static_cast<std::uint64_t>(number);
    }
  }

  template <std::floating_point T>
  LogArgument(T number) : value_(static_cast<double>(number)) {}  // NOLINT

  const std::variant<std::string_view, std::int64_t, std::uint64_t, double>& value() const { return value_; }

 private:
  std::variant<std::string_view, std::int64_t, std::uint64_t, double> value_;
};

namespace detail {

enum class LogArgumentKind { text, integer, number };

// One conversion of a format string.
struct LogConversion {
  std::size_t begin = 0;  // offset of "%"
  std::size_t end = 0;    // offset after the conversion character
  bool isPublic = false;
  std::string_view flags;      // "-+ #0" characters
  std::string_view width;      // digits
  std::string_view precision;  // digits after "."; empty when absent
  bool hasPrecision = false;
  char conversion = 0;         // '%' for "%%"
};

constexpr bool isLogDigit(char c) { return c >= '0' && c <= '9'; }

// Parses the conversion that starts at `format[position]` (a "%"). False when
// it is malformed.
constexpr bool parseLogConversion(std::string_view format, std::size_t position, LogConversion& out) {
  out = LogConversion{};
  out.begin = position;
  std::size_t i = position + 1;
  if (i < format.size() && format[i] == '%') {
    out.conversion = '%';
    out.end = i + 1;
    return true;
  }
  if (i < format.size() && format[i] == '{') {
    const std::size_t close = format.find('}', i);
    if (close == std::string_view::npos) return false;
    // Comma-separated annotations; "public" shows the argument unless
    // "private" is also given.
    bool sawPublic = false;
    bool sawPrivate = false;
    std::string_view annotations = format.substr(i + 1, close - i - 1);
    while (!annotations.empty()) {
      const std::size_t comma = annotations.find(',');
      std::string_view word = annotations.substr(0, comma);
      while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
      while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
      if (word == "public") sawPublic = true;
      if (word == "private") sawPrivate = true;
      annotations = comma == std::string_view::npos ? std::string_view() : annotations.substr(comma + 1);
    }
    out.isPublic = sawPublic && !sawPrivate;
    i = close + 1;
  }
  const std::size_t flagsStart = i;
  while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos) ++i;
  out.flags = format.substr(flagsStart, i - flagsStart);
  const std::size_t widthStart = i;
  while (i < format.size() && isLogDigit(format[i])) ++i;
  out.width = format.substr(widthStart, i - widthStart);
  if (i < format.size() && format[i] == '.') {
    ++i;
    const std::size_t precisionStart = i;
    while (i < format.size() && isLogDigit(format[i])) ++i;
    out.precision = format.substr(precisionStart, i - precisionStart);
    out.hasPrecision = true;
  }
  while (i < format.size() && std::string_view("hlqztjL").find(format[i]) != std::string_view::npos) ++i;
  if (i >= format.size()) return false;
  out.conversion = format[i];
  out.end = i + 1;
  return std::string_view("s@diuxXocfFeEgGaA").find(out.conversion) != std::string_view::npos;
}

constexpr LogArgumentKind kindOfConversion(char conversion) {
  switch (conversion) {
    case 's':
    case '@':
      return LogArgumentKind::text;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
      return LogArgumentKind::number;
    default:
      return LogArgumentKind::integer;
  }
}

template <class T>
consteval LogArgumentKind logArgumentKind() {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return LogArgumentKind::text;
  } else if constexpr (std::is_integral_v<T>) {
    return LogArgumentKind::integer;
  } else {
    static_assert(std::is_floating_point_v<T>, "log arguments are text, integers or floating-point numbers");
    return LogArgumentKind::number;
  }
}

// Whether `format` is well formed and its conversions take `kinds` in order.
// A number conversion also takes an integer.
constexpr bool logFormatMatches(std::string_view format, std::initializer_list<LogArgumentKind> kinds) {
  auto kind = kinds.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    LogConversion conversion;
    if (!parseLogConversion(format, i, conversion)) return false;
    i = conversion.end - 1;
    if (conversion.conversion == '%') continue;
    if (kind == kinds.end()) return false;
    const LogArgumentKind wanted = kindOfConversion(conversion.conversion);
    const bool fits = wanted == *kind || (wanted == LogArgumentKind::number && *kind == LogArgumentKind::integer);
    if (!fits) return false;
    ++kind;
  }
  return kind == kinds.end();
}

// Not constexpr: reaching it in a constant evaluation is the compile error.
void logFormatDoesNotMatchItsArguments();

}  // namespace detail

// A format string checked at compile time against the argument types.
template <class... Args>
class LogFormat {
 public:
  template <class Text>
    requires std::convertible_to<const Text&, std::string_view>
  consteval LogFormat(const Text& text) : text_(text) {  // NOLINT: implicit by design
    if (!detail::logFormatMatches(text_, {detail::logArgumentKind<std::remove_cvref_t<Args>>()...})) {
      detail::logFormatDoesNotMatchItsArguments();
    }
  }

  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// The message of one log line: `format` with each argument rendered, or
// "<private>" for arguments not marked public when `showPrivate` is false.
// A conversion without an argument renders as nothing.
std::string formatLogMessage(std::string_view format, std::span<const LogArgument> arguments, bool showPrivate);

}  // namespace QuorvelAds
