/*
 * formatLogMessage walks the format, copying literal text and parsing each '%' with
 * parseLogConversion. Each conversion takes the next argument in order, and an argument not marked
 * public is replaced by the private marker unless private data is shown. appendArgument rebuilds a
 * printf directive from the conversion's flags, width and precision. Its length modifier suits the
 * stored value rather than the format, and appendPrintf formats into a stack buffer, moving to a
 * heap string when the output is larger. A malformed conversion ends parsing, and the rest of the
 * format is copied as it stands.
 */
#include "QuorvelAds/platform/log/LogFormat.h"

#include <cstdio>

namespace QuorvelAds {
namespace detail {

// Does nothing; only its not being constexpr matters, to the consteval LogFormat constructor.
void logFormatDoesNotMatchItsArguments() {}

}  // namespace detail
namespace {

constexpr std::string_view kPrivate = "<private>";

// The printf directive ("%-8.3ld") of `conversion` with the given length modifier
// (the argument's own, not the format's).
std::string printfDirective(const detail::LogConversion& conversion, std::string_view length, char type) {
  std::string directive = "%";
  directive.append(conversion.flags);
  directive.append(conversion.width);
  if (conversion.hasPrecision) {
    directive.push_back('.');
    directive.append(conversion.precision);
  }
  // For example, "%{public}hd" with a stored int64 becomes "%lld", so snprintf reads the type that
  // was actually passed.
  directive.append(length);
  directive.push_back(type);
  return directive;
}

template <class Value>
void appendPrintf(std::string& out, const std::string& directive, Value value) {
  char buffer[128];
  const int written = std::snprintf(buffer, sizeof buffer, directive.c_str(), value);
  // A negative result is a formatting error, and zero leaves nothing to add.
  if (written <= 0) return;
  if (static_cast<std::size_t>(written) < sizeof buffer) {
    out.append(buffer, static_cast<std::size_t>(written));
    return;
  }
  // snprintf reported the full length: a "%300d" needs 300 characters, so the string holds 301,
  // counting the terminator, which pop_back drops.
  std::string large(static_cast<std::size_t>(written) + 1, '\0');
  std::snprintf(large.data(), large.size(), directive.c_str(), value);
  large.pop_back();
  out += large;
}

void appendArgument(std::string& out, const detail::LogConversion& conversion, const LogArgument& argument) {
  const char type = conversion.conversion;
  const bool isFloat = detail::kindOfConversion(type) == detail::LogArgumentKind::number;
  const auto& value = argument.value();
  if (const auto* text = std::get_if<std::string_view>(&value)) {
    // Text is appended as it is: flags, width and precision do not apply to it.
    out.append(*text);
  } else if (const auto* signedValue = std::get_if<std::int64_t>(&value)) {
    if (isFloat) {
      // An integer under a floating-point conversion, which LogFormat permits, is formatted as a
      // double.
      appendPrintf(out, printfDirective(conversion, "", type), static_cast<double>(*signedValue));
    } else if (type == 'u' || type == 'x' || type == 'X' || type == 'o') {
      // A negative value wraps: -1 under "%x" prints ffffffffffffffff.
      appendPrintf(out, printfDirective(conversion, "ll", type), static_cast<unsigned long long>(*signedValue));
    } else if (type == 'c') {
      appendPrintf(out, printfDirective(conversion, "", 'c'), static_cast<int>(*signedValue));
    } else {
      appendPrintf(out, printfDirective(conversion, "ll", 'd'), static_cast<long long>(*signedValue));
    }
  } else if (const auto* unsignedValue = std::get_if<std::uint64_t>(&value)) {
    if (isFloat) {
      appendPrintf(out, printfDirective(conversion, "", type), static_cast<double>(*unsignedValue));
    } else {
      // Under d, i, c or any other integer conversion, an unsigned value prints as %llu, so a
      // value above INT64_MAX never shows as negative.
      const char unsignedType = (type == 'x' || type == 'X' || type == 'o') ? type : 'u';
      appendPrintf(out, printfDirective(conversion, "ll", unsignedType), static_cast<unsigned long long>(*unsignedValue));
    }
  } else {
    // A double under a text or integer conversion is printed with %g.
    appendPrintf(out, printfDirective(conversion, "", isFloat ? type : 'g'), std::get<double>(value));
  }
}

}  // namespace

std::string formatLogMessage(std::string_view format, std::span<const LogArgument> arguments, bool showPrivate) {
  std::string out;
  out.reserve(format.size() + 16 * arguments.size());
  std::size_t next = 0;
  std::size_t literalStart = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    detail::LogConversion conversion;
    // The unparsed rest, from literalStart on, is appended after the loop.
    if (!detail::parseLogConversion(format, i, conversion)) break;  // the rest is literal
    out.append(format.substr(literalStart, i - literalStart));
    literalStart = conversion.end;
    // The loop's increment then lands just after the conversion character.
    i = conversion.end - 1;
    if (conversion.conversion == '%') {
      out.push_back('%');
      continue;
    }
    // A conversion without an argument renders as nothing, and surplus arguments are ignored.
    if (next >= arguments.size()) continue;
    const LogArgument& argument = arguments[next++];
    if (conversion.isPublic || showPrivate) {
      appendArgument(out, conversion, argument);
    } else {
      out.append(kPrivate);
    }
  }
  out.append(format.substr(literalStart));
  return out;
}

}  // namespace QuorvelAds
