#include "QuorvelAds/platform/XMLPropertyList.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "QuorvelAds/platform/Base64.h"
#include "QuorvelAds/platform/protobuf/unicode.h"

namespace QuorvelAds {
namespace {

// Expat's memory: blocks from operator new, like the SDK's own, each with
// its size in front so that a reallocation knows what to copy.
struct alignas(std::max_align_t) ExpatBlockHeader {
  std::size_t size;
};

// Expat's allocations that failed, in the whole process. Expat's handlers
// take no pointer of the caller's, so the count is shared: a parse that fails
// while it grows counts as out of memory, whatever error expat names.
constinit std::atomic<std::uint64_t> failedExpatAllocations{0};

void* allocateExpatBlock(std::size_t size) {
  void* block = nullptr;
  if (size <= std::numeric_limits<std::size_t>::max() - sizeof(ExpatBlockHeader)) {
    block = ::operator new(sizeof(ExpatBlockHeader) + size, std::nothrow);
  }
  if (block == nullptr) {
    failedExpatAllocations.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }
  auto* header = static_cast<ExpatBlockHeader*>(block);
  header->size = size;
  return header + 1;
}

void freeExpatBlock(void* block) {
  if (block != nullptr) ::operator delete(static_cast<ExpatBlockHeader*>(block) - 1);
}

// As realloc: when the new block cannot be had, the old one stays as it was.
void* reallocateExpatBlock(void* block, std::size_t size) {
  if (block == nullptr) return allocateExpatBlock(size);
  void* moved = allocateExpatBlock(size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, std::min(size, (static_cast<ExpatBlockHeader*>(block) - 1)->size));
  freeExpatBlock(block);
  return moved;
}

constexpr XML_Memory_Handling_Suite kExpatMemory{allocateExpatBlock, reallocateExpatBlock, freeExpatBlock};

struct ExpatParserDeleter {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ExpatParserOwner = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ExpatParserDeleter>;

enum class PlistElement { plist, dict, array, key, string, integer, real, trueValue, falseValue, date, data };

constexpr std::array<std::pair<std::string_view, PlistElement>, 11> kPlistElements = {{
    {"plist", PlistElement::plist},
    {"dict", PlistElement::dict},
    {"array", PlistElement::array},
    {"key", PlistElement::key},
    {"string", PlistElement::string},
    {"integer", PlistElement::integer},
    {"real", PlistElement::real},
    {"true", PlistElement::trueValue},
    {"false", PlistElement::falseValue},
    {"date", PlistElement::date},
    {"data", PlistElement::data},
}};

std::optional<PlistElement> plistElementNamed(std::string_view name) {
  for (const auto& [known, element] : kPlistElements) {
    if (known == name) return element;
  }
  return std::nullopt;
}

bool holdsPlistValues(PlistElement element) {
  return element == PlistElement::plist || element == PlistElement::dict || element == PlistElement::array;
}

bool isXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view withoutXMLSpace(std::string_view text) {
  while (!text.empty() && isXMLSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isXMLSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Decimal, or hexadecimal after "0x", with an optional sign. Values above
// the largest signed one keep their 64 bits in two's complement.
std::optional<std::int64_t> parsePlistInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  std::uint64_t magnitude = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, magnitude, base);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  if (negative) {
    if (magnitude > std::uint64_t{1} << 63) return std::nullopt;
    return static_cast<std::int64_t>(std::uint64_t{0} - magnitude);
  }
  return static_cast<std::int64_t>(magnitude);
}

// Decimal notation, "nan", "inf" or "infinity", with an optional sign,
// whatever the process's locale.
std::optional<double> parsePlistReal(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  double value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error == std::errc::not_enough_memory) throw std::bad_alloc();
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// Base64 whose groups may be broken by white space, as writers lay it out.
std::optional<PlistValue> parsePlistData(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  std::copy_if(text.begin(), text.end(), std::back_inserter(digits), [](char c) { return !isXMLSpace(c); });
  std::optional<std::vector<std::uint8_t>> bytes = base64Decode(digits);
  if (!bytes) return std::nullopt;
  return PlistValue(std::move(*bytes));
}

// An element being read: a container with what it holds so far (a plist
// holds one value), or a value whose text is being collected.
struct PlistElementFrame {
  explicit PlistElementFrame(PlistElement kind) : element(kind) {}

  PlistElement element;
  PlistArray values;                            // an array's or the plist's
  std::vector<PlistDictionary::Entry> entries;  // a dict's, in the file's order
  std::optional<std::string> key;               // a dict's key still waiting for its value
};

// Whether a value may come next: anywhere in an array, after its key in a
// dict, once in a plist.
bool hasPlaceForValue(const PlistElementFrame& container) {
  switch (container.element) {
    case PlistElement::plist: return container.values.empty();
    case PlistElement::dict: return container.key.has_value();
    default: return true;
  }
}

// Builds the tree from expat's events. No exception may cross expat's frames:
// each handler catches what memory throws, stops the parser and notes it.
class PlistTreeBuilder {
 public:
  explicit PlistTreeBuilder(XML_Parser parser) : parser_(parser) {}

  bool ranOutOfMemory() const { return outOfMemory_; }
  std::optional<PlistValue> takeRoot() { return std::move(root_); }

  static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** /*attributes*/) {
    static_cast<PlistTreeBuilder*>(self)->step([&](PlistTreeBuilder& builder) { return builder.start(name); });
  }
  static void XMLCALL onEnd(void* self, const XML_Char* /*name*/) {
    static_cast<PlistTreeBuilder*>(self)->step([](PlistTreeBuilder& builder) { return builder.end(); });
  }
  static void XMLCALL onText(void* self, const XML_Char* text, int length) {
    static_cast<PlistTreeBuilder*>(self)->step([&](PlistTreeBuilder& builder) {
      return builder.text(std::string_view(text, static_cast<std::size_t>(length)));
    });
  }
  // A property list defines no entities: a declared one (which expat would
  // expand) or one it names without defining makes it malformed.
  static void XMLCALL onEntityDeclaration(void* self, const XML_Char* /*name*/, int /*parameter*/,
                                          const XML_Char* /*value*/, int /*length*/, const XML_Char* /*base*/,
                                          const XML_Char* /*system*/, const XML_Char* /*public*/,
                                          const XML_Char* /*notation*/) {
    static_cast<PlistTreeBuilder*>(self)->stop(false);
  }
  static void XMLCALL onSkippedEntity(void* self, const XML_Char* /*name*/, int /*parameter*/) {
    static_cast<PlistTreeBuilder*>(self)->stop(false);
  }

 private:
  template <class Step>
  void step(Step&& body) {
    // Expat may still deliver an event or two after a stop.
    if (stopped_) return;
    try {
      if (!body(*this)) stop(false);
    } catch (const std::bad_alloc&) {
      stop(true);
    }
  }

  void stop(bool outOfMemory) {
    outOfMemory_ = outOfMemory_ || outOfMemory;
    if (!stopped_) XML_StopParser(parser_, XML_FALSE);
    stopped_ = true;
  }

  // Each gives whether the document is still well-formed as a property list.
  bool start(std::string_view name) {
    const std::optional<PlistElement> element = plistElementNamed(name);
    if (!element) return false;
    if (stack_.empty()) {
      if (*element != PlistElement::plist) return false;
      stack_.emplace_back(PlistElement::plist);
      return true;
    }
    PlistElementFrame& parent = stack_.back();
    if (!holdsPlistValues(parent.element) || *element == PlistElement::plist) return false;
    if (*element == PlistElement::key ? parent.element != PlistElement::dict || parent.key
                                      : !hasPlaceForValue(parent)) {
      return false;
    }
    // The stack holds the plist, then the containers: one more would pass the limit.
    if (holdsPlistValues(*element) && stack_.size() > static_cast<std::size_t>(kPropertyListDepthLimit)) return false;
    stack_.emplace_back(*element);
    text_.clear();
    return true;
  }

  bool end() {
    PlistElementFrame frame = std::move(stack_.back());
    stack_.pop_back();
    std::optional<PlistValue> value;
    switch (frame.element) {
      case PlistElement::plist:
        if (frame.values.size() != 1) return false;
        root_ = std::move(frame.values.front());
        return true;
      case PlistElement::key:
        stack_.back().key = std::move(text_);
        text_.clear();
        return true;
      case PlistElement::dict:
        if (frame.key) return false;
        value = PlistValue(PlistDictionary(std::move(frame.entries)));
        break;
      case PlistElement::array: value = PlistValue(std::move(frame.values)); break;
      case PlistElement::string: value = PlistValue(std::move(text_)); break;
      case PlistElement::integer:
        if (const auto integer = parsePlistInteger(withoutXMLSpace(text_))) value = PlistValue(*integer);
        break;
      case PlistElement::real:
        if (const auto real = parsePlistReal(withoutXMLSpace(text_))) value = PlistValue(*real);
        break;
      case PlistElement::trueValue:
      case PlistElement::falseValue:
        if (withoutXMLSpace(text_).empty()) value = PlistValue(frame.element == PlistElement::trueValue);
        break;
      case PlistElement::date: value = PlistValue(); break;
      case PlistElement::data: value = parsePlistData(text_); break;
    }
    text_.clear();
    if (!value) return false;
    PlistElementFrame& parent = stack_.back();
    if (parent.element == PlistElement::dict) {
      parent.entries.emplace_back(std::move(*parent.key), std::move(*value));
      parent.key.reset();
    } else {
      parent.values.push_back(std::move(*value));
    }
    return true;
  }

  // Text inside a value is its content; between a container's values, only
  // white space may stand.
  bool text(std::string_view text) {
    if (!stack_.empty() && !holdsPlistValues(stack_.back().element)) {
      text_.append(text);
      return true;
    }
    return std::all_of(text.begin(), text.end(), isXMLSpace);
  }

  XML_Parser parser_;
  std::vector<PlistElementFrame> stack_;
  std::string text_;
  std::optional<PlistValue> root_;
  bool stopped_ = false;
  bool outOfMemory_ = false;
};

// The document in `text`, read as `encoding` (null: as its byte-order mark
// says).
std::optional<PlistValue> parseWithExpat(std::string_view text, const XML_Char* encoding) {
  const std::uint64_t failedBefore = failedExpatAllocations.load(std::memory_order_relaxed);
  const ExpatParserOwner parser(XML_ParserCreate_MM(encoding, &kExpatMemory, nullptr));
  if (!parser) throw std::bad_alloc();
  PlistTreeBuilder builder(parser.get());
  XML_SetUserData(parser.get(), &builder);
  XML_SetElementHandler(parser.get(), PlistTreeBuilder::onStart, PlistTreeBuilder::onEnd);
  XML_SetCharacterDataHandler(parser.get(), PlistTreeBuilder::onText);
  XML_SetEntityDeclHandler(parser.get(), PlistTreeBuilder::onEntityDeclaration);
  XML_SetSkippedEntityHandler(parser.get(), PlistTreeBuilder::onSkippedEntity);

  // Expat takes at most INT_MAX bytes a call.
  bool parsed = true;
  std::size_t at = 0;
  do {
    const std::size_t chunk = std::min<std::size_t>(text.size() - at, std::numeric_limits<int>::max());
    const bool last = at + chunk == text.size();
    parsed = XML_Parse(parser.get(), text.data() + at, static_cast<int>(chunk), last ? XML_TRUE : XML_FALSE) ==
             XML_STATUS_OK;
    at += chunk;
  } while (parsed && at < text.size());

  if (parsed) return builder.takeRoot();
  if (builder.ranOutOfMemory() || XML_GetErrorCode(parser.get()) == XML_ERROR_NO_MEMORY ||
      failedExpatAllocations.load(std::memory_order_relaxed) != failedBefore) {
    throw std::bad_alloc();
  }
  return std::nullopt;
}

bool startsWithUTF16ByteOrderMark(std::string_view text) {
  return text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE");
}

}  // namespace

std::optional<PlistValue> parseXMLPropertyList(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (startsWithUTF16ByteOrderMark(text)) return parseWithExpat(text, nullptr);
  // NUL is no XML character. Where it comes among the first bytes
  // ("<\0?\0", "\0<\0?"), the document is UTF-16 without its byte-order
  // mark, which XML does not allow (an entity in UTF-16 begins with its
  // mark) and other readers refuse, and which expat would read as UTF-16
  // whatever it is told, after the repair below had mangled it.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // UTF-8 whatever the document declares; bytes that are not UTF-8 stand for
  // U+FFFD, as in every text the SDK takes in.
  if (!protobuf::isValidUTF8(text)) return parseWithExpat(protobuf::makeValidUTF8(text), "UTF-8");
  return parseWithExpat(text, "UTF-8");
}

}  // namespace QuorvelAds
