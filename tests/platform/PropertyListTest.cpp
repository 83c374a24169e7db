// Info.plist files and the bundles that hold them: property lists in XML and
// binary form, malformed ones, large ones, memory that runs out at each
// allocation of a read, and files the SDK refuses or the system will not
// give.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "QuorvelAds/platform/Bundle.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/PropertyList.h"
#include "platform/support/EveryDescriptorTaken.h"
#include "platform/support/TemporaryDirectory.h"
#include "protobuf/failing_allocator.h"
#include "support/bytes.h"

namespace QuorvelAds {
namespace {

using testing::AllocationFailure;
using testing::bytesFromHex;

// An XML Info.plist holding one value of each kind the tests compare: string, negative integer,
// real, boolean, base64 data, and an array of dictionaries. Numeric-looking text such as the
// timeout stays a string.
const std::string kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>com.example.game</string>
  <key>CFBundleShortVersionString</key><string>2.3.1</string>
  <key>AD_DISPLAY_TIMEOUT_SECS</key><string>15</string>
  <key>Count</key><integer>-3</integer>
  <key>Ratio</key><real>0.25</real>
  <key>Enabled</key><true/>
  <key>Blob</key><data>AP8A</data>
  <key>SKAdNetworkItems</key>
  <array>
    <dict><key>SKAdNetworkIdentifier</key><string>k2m8tq4xpn.skadnetwork</string></dict>
  </array>
</dict>
</plist>
)";

// The same dictionary in binary form, as a common writer lays it out: one-byte
// offsets and references, the real in four bytes.
const std::string kBinaryInfoPlist = bytesFromHex(
    "62 70 6C 69 73 74 30 30 D8 01 03 05 07 09 0B 0D 0F 02 04 06 08 0A 0C 0E 10 5F 10 12 43 46 42 75"
    "6E 64 6C 65 49 64 65 6E 74 69 66 69 65 72 5F 10 10 63 6F 6D 2E 65 78 61 6D 70 6C 65 2E 67 61 6D"
    "65 5F 10 1A 43 46 42 75 6E 64 6C 65 53 68 6F 72 74 56 65 72 73 69 6F 6E 53 74 72 69 6E 67 55 32"
    "2E 33 2E 31 5F 10 17 41 44 5F 44 49 53 50 4C 41 59 5F 54 49 4D 45 4F 55 54 5F 53 45 43 53 52 31"
    "35 55 43 6F 75 6E 74 13 FF FF FF FF FF FF FF FD 55 52 61 74 69 6F 22 3E 80 00 00 57 45 6E 61 62"
    "6C 65 64 09 54 42 6C 6F 62 43 00 FF 00 5F 10 10 53 4B 41 64 4E 65 74 77 6F 72 6B 49 74 65 6D 73"
    "A1 11 D1 12 13 5F 10 15 53 4B 41 64 4E 65 74 77 6F 72 6B 49 64 65 6E 74 69 66 69 65 72 5F 10 16"
    "6B 32 6D 38 74 71 34 78 70 6E 2E 73 6B 61 64 6E 65 74 77 6F 72 6B 08 19 2E 41 5E 64 7E 81 87 90"
    "96 9B A3 A4 A9 AD C0 C2 C5 DD 00 00 00 00 00 00 01 01 00 00 00 00 00 00 00 14 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 F6");

// What describe() gives for both kInfoPlist and kBinaryInfoPlist: keys in file order, the timeout
// quoted because it is a string, and Blob's three bytes in hex.
constexpr std::string_view kInfoPlistRead =
    R"({CFBundleIdentifier: "com.example.game", CFBundleShortVersionString: "2.3.1", AD_DISPLAY_TIMEOUT_SECS: "15", )"
    R"(Count: -3, Ratio: real(0.25), Enabled: true, Blob: <00ff00>, )"
    R"(SKAdNetworkItems: [{SKAdNetworkIdentifier: "k2m8tq4xpn.skadnetwork"}]})";

// Views the text's bytes without copying, so the text must outlive the span handed to the parser.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A value as text, to compare whole trees: strings quoted, reals marked,
// data in hex, any other type "other".
std::string describe(const PlistValue& value) {
  // Integers are tried before reals, because the dictionary's number() also answers for an integer
  // (Count reads as -3.0 there); this order keeps -3 from printing as a real.
  if (const std::string* text = value.asString()) return '"' + *text + '"';
  if (const std::optional<std::int64_t> integer = value.asInteger()) return std::to_string(*integer);
  if (const std::optional<double> real = value.asNumber()) {
    std::array<char, 32> digits{};
    // to_chars without a precision gives the shortest text that reads back to the same double:
    // 0.25 stays 0.25, -1e3 prints as -1000, and NaN and infinity print as nan and inf, which the
    // expected strings rely on.
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), *real).ptr;
    return "real(" + std::string(digits.data(), end) + ")";
  }
  if (const std::optional<bool> boolean = value.asBoolean()) return *boolean ? "true" : "false";
  if (const PlistValue::Data* data = value.asData()) {
    std::string hex;
    for (const std::uint8_t byte : *data) {
      // Each byte is written high nibble then low, in lowercase, so byte 0xFF becomes ff.
      hex += "0123456789abcdef"[byte >> 4];
      hex += "0123456789abcdef"[byte & 15];
    }
    return '<' + hex + '>';
  }
  // Shared by the array and dictionary branches. It stays empty until the first item is added,
  // which is how the separator is left off the first item.
  std::string text;
  if (const PlistArray* array = value.asArray()) {
    for (const PlistValue& item : *array) text += (text.empty() ? "" : ", ") + describe(item);
    return '[' + text + ']';
  }
  if (const PlistDictionary* dictionary = value.asDictionary()) {
    for (const auto& [key, item] : *dictionary) text += (text.empty() ? "" : ", ") + key + ": " + describe(item);
    return '{' + text + '}';
  }
  // Dates, and the binary null, fill and UID values, end up here.
  return "other";
}

// What a parse of `bytes` gives, as text; "nothing" when it gives nothing.
std::string parsed(std::string_view bytes) {
  // Any parse that gives no value becomes "nothing". A std::bad_alloc from the parser is not
  // caught here and passes to the caller.
  const std::optional<PlistValue> root = parsePropertyList(bytesOf(bytes));
  return root ? describe(*root) : "nothing";
}

// Wraps a body in the XML declaration, doctype and plist start tag; the closing tag and a newline
// follow the body.
std::string xmlPlist(std::string_view body) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">)" +
         std::string(body) + "</plist>\n";
}

// Writes all the opens, then all the closes: nested("[", "]", 2) is [[]], the describe() form of
// two nested arrays.
std::string nested(std::string_view open, std::string_view close, int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// ---------------------------------------------------------------------------
// Binary property lists laid out from their objects: each object's bytes
// (references and offsets of `width` bytes), then the offset table and the
// trailer.

std::string bigEndian(std::uint64_t value, int width) {
  std::string bytes;
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  return bytes;
}

// An object's first byte for `kind` and `length`, with the length as an
// integer object after it when it does not fit in four bits.
std::string marker(int kind, std::uint64_t length) {
  // The low nibble holds a length of up to 14; 15 means an integer object follows. An ascii() of
  // 40 characters therefore starts 5F, then 13, then 40 in eight bytes.
  if (length < 15) return std::string(1, static_cast<char>((kind << 4) | static_cast<int>(length)));
  return std::string(1, static_cast<char>((kind << 4) | 0xF)) + "\x13" + bigEndian(length, 8);
}

// Kind 5 stores one byte per character. Nothing here checks that the bytes are ASCII, which the
// byte-outside-ASCII case needs.
std::string ascii(std::string_view text) { return marker(0x5, text.size()) + std::string(text); }

// Kind 6 counts UTF-16 units, not bytes, and writes each unit as two big-endian bytes; lone
// surrogates are written as they are.
std::string utf16(const std::u16string& units) {
  std::string object = marker(0x6, units.size());
  for (const char16_t unit : units) object += bigEndian(unit, 2);
  return object;
}

// Marker 13 is an integer of 2^3 = 8 bytes. Negatives are stored in two's complement, so -3 ends
// in FD.
std::string integer(std::int64_t value) { return "\x13" + bigEndian(static_cast<std::uint64_t>(value), 8); }

// Marker 23 is an 8-byte real, whose IEEE bits are written big-endian.
std::string real(double value) { return "\x23" + bigEndian(std::bit_cast<std::uint64_t>(value), 8); }

std::string dataObject(std::string_view bytes) { return marker(0x4, bytes.size()) + std::string(bytes); }

// Each reference is an index into the object list, `width` bytes wide.
std::string references(const std::vector<std::uint64_t>& objects, int width) {
  std::string bytes;
  for (const std::uint64_t object : objects) bytes += bigEndian(object, width);
  return bytes;
}

std::string arrayObject(const std::vector<std::uint64_t>& items, int width = 1) {
  return marker(0xA, items.size()) + references(items, width);
}

// The count is taken from `keys`: all key references come first, then the same number of value
// references, so `values` must be the same length.
std::string dictionaryObject(const std::vector<std::uint64_t>& keys, const std::vector<std::uint64_t>& values,
                             int width = 1) {
  return marker(0xD, keys.size()) + references(keys, width) + references(values, width);
}

// The last 32 bytes are the trailer: six zeros, the offset width, the reference width (both
// `width` here), then the object count, top object index and offset-table position, eight bytes
// each. Offsets count from the start of the file, so for a single ascii("a") the object sits at 8
// and the table at 10.
std::string binaryPlist(const std::vector<std::string>& objects, std::uint64_t top = 0, int width = 1) {
  std::string bytes = "bplist00";
  std::vector<std::uint64_t> offsets;
  for (const std::string& object : objects) {
    offsets.push_back(bytes.size());
    bytes += object;
  }
  const std::uint64_t table = bytes.size();
  bytes += references(offsets, width);
  bytes += std::string(6, '\0') + static_cast<char>(width) + static_cast<char>(width);
  return bytes + bigEndian(objects.size(), 8) + bigEndian(top, 8) + bigEndian(table, 8);
}

// `depth` arrays, each holding the next; the innermost is empty.
std::string nestedBinaryArrays(int depth) {
  // Object i refers to object i + 1 and the top is object 0, so depth 64 makes 64 objects with the
  // empty array last.
  std::vector<std::string> objects;
  for (int i = 0; i + 1 < depth; ++i) objects.push_back(arrayObject({static_cast<std::uint64_t>(i + 1)}));
  objects.push_back(arrayObject({}));
  return binaryPlist(objects);
}

// `text` in UTF-16, with the byte-order mark or without it.
std::string inUTF16(const std::u16string& text, bool bigEndian, bool withMark) {
  // The mark, U+FEFF, goes before the text. Each unit's high and low byte are written in the
  // chosen order, so a surrogate pair stays two units of two bytes each.
  std::string bytes;
  for (const char16_t unit : (withMark ? u"\uFEFF" : u"") + text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// Holds é and a character outside the 16-bit range, which needs a surrogate pair, so both byte
// orders of UTF-16 are checked beyond ASCII.
const std::u16string kUTF16Plist =
    u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><string>1.0 \u00E9\U0001F600</string></plist>";

// One parse check: a name for the failure message, the input bytes, and the expected describe()
// text.
struct ParseCase {
  std::string name;
  std::string bytes;
  std::string read;  // as describe() gives it, or "nothing"
};

// ---------------------------------------------------------------------------

TEST(PropertyListTest, TypedLookUpsGiveValuesOnlyOfTheirType) {
  const std::optional<PlistValue> root = parsePropertyList(bytesOf(kInfoPlist));
  ASSERT_TRUE(root && root->asDictionary());
  const PlistDictionary& info = *root->asDictionary();

  // Each typed getter answers only for its own type: string() refuses the integer Count, and
  // integer() refuses the real Ratio. number() reads both integers and reals but never converts
  // text such as the timeout string.
  EXPECT_EQ(info.string("CFBundleShortVersionString"), "2.3.1");
  EXPECT_EQ(info.string("Count"), std::nullopt);  // a number, not a string
  EXPECT_EQ(info.string("Missing"), std::nullopt);
  EXPECT_EQ(info.integer("Count"), -3);
  EXPECT_EQ(info.number("Count"), -3.0);
  EXPECT_EQ(info.number("Ratio"), 0.25);
  EXPECT_EQ(info.integer("Ratio"), std::nullopt);
  EXPECT_EQ(info.number("AD_DISPLAY_TIMEOUT_SECS"), std::nullopt);  // text stays text
  EXPECT_EQ(info.boolean("Enabled"), true);
  EXPECT_EQ(info.find("Blob")->asData()->size(), 3u);
  // Container getters are typed too: a string is not an array, and an array is not a dictionary.
  EXPECT_EQ(info.array("CFBundleIdentifier"), nullptr);
  EXPECT_EQ(info.dictionary("SKAdNetworkItems"), nullptr);
  ASSERT_NE(info.array("SKAdNetworkItems"), nullptr);
  ASSERT_EQ(info.array("SKAdNetworkItems")->size(), 1u);
  const PlistDictionary* item = info.array("SKAdNetworkItems")->front().asDictionary();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->string("SKAdNetworkIdentifier"), "k2m8tq4xpn.skadnetwork");
}

TEST(PropertyListTest, XMLAndBinaryFormsReadAsTheSameTree) {
  // Both forms must give the same text, key order included.
  EXPECT_EQ(parsed(kInfoPlist), kInfoPlistRead);
  EXPECT_EQ(parsed(kBinaryInfoPlist), kInfoPlistRead);
}

TEST(PropertyListTest, XMLValuesReadAsTheirTypes) {
  // Appending a NUL after each ASCII byte gives little-endian UTF-16 of that text, placed after
  // the FF FE mark.
  std::string utf16Document = "\xFF\xFE";  // little-endian, with its byte-order mark
  for (const char c : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><string>hi</string></plist>")) {
    utf16Document += std::string{c, '\0'};
  }
  // An integer above int64's range but within 64 bits keeps its bits, so 2^64 - 1 reads as -1.
  // Invalid UTF-8 becomes U+FFFD (EF BF BD), the declared encoding is not followed, a repeated key
  // keeps its last value, and 64 nested containers still parse.
  const std::vector<ParseCase> cases = {
      {"decimal integer", xmlPlist("<integer>42</integer>"), "42"},
      {"smallest integer, white space around", xmlPlist("<integer> -9223372036854775808 </integer>"),
       "-9223372036854775808"},
      {"hexadecimal integer", xmlPlist("<integer>0x1F</integer>"), "31"},
      {"signed integer", xmlPlist("<integer>+7</integer>"), "7"},
      {"unsigned integer keeps its 64 bits", xmlPlist("<integer>18446744073709551615</integer>"), "-1"},
      {"real", xmlPlist("<real>0.25</real>"), "real(0.25)"},
      {"real with exponent", xmlPlist("<real>-1e3</real>"), "real(-1000)"},
      {"integral real", xmlPlist("<real>3</real>"), "real(3)"},
      {"not a number", xmlPlist("<real>nan</real>"), "real(nan)"},
      {"infinities", xmlPlist("<array><real>+infinity</real><real>-inf</real></array>"), "[real(inf), real(-inf)]"},
      {"booleans", xmlPlist("<array><true/><false></false></array>"), "[true, false]"},
      {"string with references", xmlPlist("<string>a &amp; b &lt;c&gt; &#xE9;&#233;</string>"),
       "\"a & b <c> \xC3\xA9\xC3\xA9\""},
      {"character data section", xmlPlist("<string><![CDATA[<not> & parsed]]></string>"), "\"<not> & parsed\""},
      {"empty string", xmlPlist("<string/>"), "\"\""},
      {"data broken over lines", xmlPlist("<data>\n\tAP8A\n\tAA==\n</data>"), "<00ff0000>"},
      {"empty data", xmlPlist("<data></data>"), "<>"},
      {"date", xmlPlist("<date>2024-01-02T03:04:05Z</date>"), "other"},
      {"containers", xmlPlist("<array><integer>1</integer><array/><dict/></array>"), "[1, [], {}]"},
      {"a repeated key keeps its last value",
       xmlPlist("<dict><key>a</key><integer>1</integer><key>b</key><true/><key>a</key><integer>2</integer></dict>"),
       "{a: 2, b: true}"},
      {"comments and instructions", xmlPlist("<!-- c --><dict><?x y?><key>k</key><string>v</string></dict>"),
       "{k: \"v\"}"},
      {"bytes that are not UTF-8", xmlPlist("<string>Caf\xC3\xA9 \xFF</string>"), "\"Caf\xC3\xA9 \xEF\xBF\xBD\""},
      {"UTF-8 whatever the document declares",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><string>\xC3\xA9</string></plist>", "\"\xC3\xA9\""},
      {"UTF-16 with its byte-order mark", utf16Document, "\"hi\""},
      {"UTF-16 big-endian with its byte-order mark", inUTF16(kUTF16Plist, true, true),
       "\"1.0 \xC3\xA9\xF0\x9F\x98\x80\""},
      {"64 containers deep", xmlPlist(nested("<array>", "</array>", 64)), nested("[", "]", 64)},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(parsed(c.bytes), c.read) << c.name;
}

TEST(PropertyListTest, MalformedXMLGivesNothing) {
  // Each of these must give nothing, never a partial tree. They include integers one past the
  // smallest and largest, base64 cut short, any entity, 65 levels of nesting, UTF-16 without its
  // mark, and a NUL byte (kept by giving the string's length explicitly).
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"not XML", "not a plist at all"},
      {"cut short", "<plist><dict><key>a</key>"},
      {"root other than plist", "<dict/>"},
      {"plist without value", "<plist version=\"1.0\"/>"},
      {"plist with two values", xmlPlist("<true/><true/>")},
      {"plist in a plist", xmlPlist("<plist/>")},
      {"unknown element", xmlPlist("<set/>")},
      {"text between values", xmlPlist("<array>text<true/></array>")},
      {"key outside a dict", xmlPlist("<array><key>a</key></array>")},
      {"key without value", xmlPlist("<dict><key>a</key></dict>")},
      {"two keys in a row", xmlPlist("<dict><key>a</key><key>b</key><true/></dict>")},
      {"value without key", xmlPlist("<dict><string>v</string></dict>")},
      {"element inside a string", xmlPlist("<string>a<b/></string>")},
      {"text in a boolean", xmlPlist("<true>yes</true>")},
      {"integer with letters", xmlPlist("<integer>12a</integer>")},
      {"empty integer", xmlPlist("<integer></integer>")},
      {"hexadecimal without digits", xmlPlist("<integer>0x</integer>")},
      {"integer below the smallest", xmlPlist("<integer>-9223372036854775809</integer>")},
      {"integer above 64 bits", xmlPlist("<integer>18446744073709551616</integer>")},
      {"real with letters", xmlPlist("<real>1.5x</real>")},
      {"two signs", xmlPlist("<real>+-1</real>")},
      {"data outside base64", xmlPlist("<data>A*==</data>")},
      {"data cut short", xmlPlist("<data>AP8</data>")},
      {"declared entity", "<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><string>&e;</string></plist>"},
      {"undefined entity", "<!DOCTYPE plist SYSTEM \"plist.dtd\"><plist><string>&e;</string></plist>"},
      {"mismatched tags", xmlPlist("<array></dict>")},
      {"65 containers deep", xmlPlist(nested("<array>", "</array>", 65))},
      // XML allows UTF-16 only after its byte-order mark.
      {"UTF-16 without its byte-order mark", inUTF16(kUTF16Plist, false, false)},
      {"UTF-16 big-endian without its byte-order mark", inUTF16(kUTF16Plist, true, false)},
      {"a NUL byte", xmlPlist(std::string("<string>a\0b</string>", 20))},
  };
  for (const auto& [name, bytes] : cases) EXPECT_EQ(parsed(bytes), "nothing") << name;
}

TEST(PropertyListTest, BinaryObjectsReadAsTheirTypes) {
  // 40 characters exceed the 14 a marker's nibble can hold, so that case stores its length in an
  // integer object.
  const std::string longText(40, 'x');
  // Integer objects of up to 8 bytes read as written, so four FF bytes give 4294967295; of a
  // 16-byte integer only the low eight bytes count, here 5. A set reads as an array, and one
  // object may be referenced from several places.
  const std::vector<ParseCase> cases = {
      {"ASCII string", binaryPlist({ascii("hello")}), "\"hello\""},
      {"length in an integer object", binaryPlist({ascii(longText)}), '"' + longText + '"'},
      {"byte outside ASCII", binaryPlist({ascii("a\xFF")}), "\"a\xEF\xBF\xBD\""},
      {"UTF-16: accent, surrogate pair, lone surrogate", binaryPlist({utf16({u'\u00E9', 0xD83D, 0xDE00, 0xD800})}),
       "\"\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD\""},
      {"integers of 1, 2, 4, 8 and 16 bytes",
       binaryPlist({arrayObject({1, 2, 3, 4, 5}), bytesFromHex("10 C8"), bytesFromHex("11 12 34"),
                    bytesFromHex("12 FF FF FF FF"), integer(-3), "\x14" + bigEndian(1, 8) + bigEndian(5, 8)}),
       "[200, 4660, 4294967295, -3, 5]"},
      {"reals of 4 and 8 bytes", binaryPlist({arrayObject({1, 2}), bytesFromHex("22 3F 00 00 00"), real(-0.25)}),
       "[real(0.5), real(-0.25)]"},
      {"booleans", binaryPlist({arrayObject({1, 2}), bytesFromHex("09"), bytesFromHex("08")}), "[true, false]"},
      {"null, fill, date and UID",
       binaryPlist({arrayObject({1, 2, 3, 4}), bytesFromHex("00"), bytesFromHex("0F"), "\x33" + bigEndian(0, 8),
                    bytesFromHex("81 01 02")}),
       "[other, other, other, other]"},
      {"data", binaryPlist({dataObject(std::string("\x00\xFF\x00", 3))}), "<00ff00>"},
      {"set read as an array", binaryPlist({bytesFromHex("C2 01 01"), ascii("s")}), "[\"s\", \"s\"]"},
      {"object referenced twice",
       binaryPlist({dictionaryObject({1, 2}, {3, 3}), ascii("a"), utf16({u'b'}), integer(7)}), "{a: 7, b: 7}"},
      {"a repeated key keeps its last value",
       binaryPlist({dictionaryObject({1, 1}, {2, 3}), ascii("k"), integer(1), integer(2)}), "{k: 2}"},
      {"top object other than the first", binaryPlist({ascii("unused"), integer(9)}, 1), "9"},
      {"two-byte offsets and references", binaryPlist({arrayObject({1, 2}, 2), ascii("a"), integer(1)}, 0, 2),
       "[\"a\", 1]"},
      {"64 containers deep", nestedBinaryArrays(64), nested("[", "]", 64)},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(parsed(c.bytes), c.read) << c.name;
}

TEST(PropertyListTest, MalformedBinaryGivesNothing) {
  // good is an array referring to ascii("a"): the array at 8, the string at 10, the offset table
  // at 12, then the trailer. The cases below change one byte of it, or build objects the parser
  // must refuse.
  const std::string good = binaryPlist({arrayObject({1}), ascii("a")});
  // Counting from the end: byte 1 is the low byte of the offset-table position, byte 9 the low
  // byte of the top object index, byte 17 the low byte of the object count, byte 25 the reference
  // width and byte 26 the offset width.
  const auto withTrailerByte = [&](std::size_t fromEnd, char value) {
    std::string bytes = good;
    bytes[bytes.size() - fromEnd] = value;
    return bytes;
  };
  // 64 references to one data object of 1 MiB: 64 MiB of values from 1 MiB
  // of bytes.
  std::vector<std::string> bomb = {arrayObject(std::vector<std::uint64_t>(64, 1)),
                                   dataObject(std::string(1 << 20, 'b'))};
  // The replace() cases patch a one-object list's offset table: setting its entry at byte 10 to 2
  // points into the header, and setting it to 10 points at the table itself. Byte 9 of the array
  // case is its one reference, set to 7 when only three objects exist. Arrays holding themselves,
  // directly or through a dictionary, must be refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"magic alone", "bplist00"},
      {"offset width 0", withTrailerByte(26, 0)},
      {"offset width 9", withTrailerByte(26, 9)},
      {"reference width 0", withTrailerByte(25, 0)},
      {"no objects", withTrailerByte(17, 0)},
      {"top object past the last", withTrailerByte(9, 2)},
      {"offset table past the trailer", withTrailerByte(1, 100)},
      {"offset table in the header", withTrailerByte(1, 4)},
      {"offset table too short for its objects", withTrailerByte(17, 40)},
      {"object in the header", binaryPlist({ascii("a")}).replace(10, 1, "\x02")},
      {"object in the offset table", binaryPlist({ascii("a")}).replace(10, 1, "\x0A")},
      {"unknown kind", binaryPlist({bytesFromHex("70")})},
      {"unknown simple value", binaryPlist({bytesFromHex("01")})},
      {"integer of 32 bytes", binaryPlist({"\x15" + std::string(32, '\0')})},
      {"integer cut short", binaryPlist({bytesFromHex("13 01")})},
      {"real of 2 bytes", binaryPlist({bytesFromHex("21 00 00")})},
      {"date of 4 bytes", binaryPlist({bytesFromHex("32 00 00 00 00")})},
      {"string past the objects", binaryPlist({bytesFromHex("5A 61 62 63")})},
      {"UTF-16 string past the objects", binaryPlist({bytesFromHex("62 00 41")})},
      {"data past the objects", binaryPlist({bytesFromHex("4F 10 FF 61 62")})},
      {"length that is not an integer", binaryPlist({"\x5F\x23" + bigEndian(1, 8)})},
      {"reference past the last object", binaryPlist({arrayObject({1}), ascii("a"), ascii("b")}).replace(9, 1, "\x07")},
      {"references past the objects", binaryPlist({bytesFromHex("A5 00")})},
      {"key that is not a string", binaryPlist({dictionaryObject({1}, {1}), integer(1)})},
      {"array holding itself", binaryPlist({arrayObject({0})})},
      {"dict holding an array holding it", binaryPlist({dictionaryObject({1}, {2}), ascii("k"), arrayObject({0})})},
      {"65 containers deep", nestedBinaryArrays(65)},
      {"values past the limit", binaryPlist(bomb)},
  };
  for (const auto& [name, bytes] : cases) EXPECT_EQ(parsed(bytes), "nothing") << name;

  // Every proper prefix of the binary list, the empty one included, must give nothing.
  for (std::size_t length = 0; length < kBinaryInfoPlist.size(); ++length) {
    EXPECT_EQ(parsed(kBinaryInfoPlist.substr(0, length)), "nothing") << "cut to " << length << " bytes";
  }
}

// An app's Info.plist of 100,000 keys, in either form, in an order that is
// not the keys' own: every key found with its value, the file's order kept,
// and a key that comes again keeps its first place with its last value.
// (bench/property_list_benchmarks.cpp times such a read.)
TEST(PropertyListTest, ADictionaryOf100000KeysReadsWhole) {
  // 7919 shares no factor with 100000, so place * 7919 mod 100000 visits every key exactly once
  // over the first 100000 places, out of order: place 1 is k7919, and place 13 is k2947.
  constexpr int kKeys = 100'000;
  constexpr int kRepeats = 100;  // every thousandth key once more, at the end
  const auto keyAt = [](int place) { return "k" + std::to_string(static_cast<long>(place) * 7919 % kKeys); };
  std::string xml = "<dict>";
  // Slot 0 is reserved for the dictionary so that it is the top object. Key and value references
  // are indexes into objects, which ends with 200201 entries, too many for two-byte references,
  // hence width 4.
  std::vector<std::string> objects = {""};  // the dictionary, laid out last
  std::vector<std::uint64_t> keys;
  std::vector<std::uint64_t> values;
  for (int place = 0; place < kKeys + kRepeats; ++place) {
    // The last 100 places repeat the keys first seen at places 0, 1000, ..., 99000, each with its
    // later place as the value.
    const std::string key = keyAt(place < kKeys ? place : (place - kKeys) * 1000);
    xml += "<key>" + key + "</key><integer>" + std::to_string(place) + "</integer>";
    keys.push_back(objects.size());
    objects.push_back(ascii(key));
    values.push_back(objects.size());
    objects.push_back(integer(place));
  }
  objects.front() = dictionaryObject(keys, values, 4);
  const std::vector<std::pair<std::string, std::string>> forms = {{"XML", xmlPlist(xml + "</dict>")},
                                                                  {"binary", binaryPlist(objects, 0, 4)}};
  for (const auto& [form, bytes] : forms) {
    SCOPED_TRACE(form);
    const std::optional<PlistValue> root = parsePropertyList(bytesOf(bytes));
    ASSERT_TRUE(root && root->asDictionary());
    const PlistDictionary& dictionary = *root->asDictionary();
    ASSERT_EQ(dictionary.size(), std::size_t{kKeys});
    int place = 0;
    int wrongKeys = 0;
    int wrongValues = 0;
    for (const auto& [key, value] : dictionary) {
      // A key first seen at a multiple of 1000 must hold its repeat's value, so place 3000 expects
      // 100003; every other place expects itself.
      const std::int64_t last = place % 1000 == 0 ? kKeys + place / 1000 : place;
      wrongKeys += key != keyAt(place) ? 1 : 0;
      // find() must return the very entry the iteration reached, so the index points into the
      // dictionary's own storage.
      wrongValues += value.asInteger() != last || dictionary.find(key) != &value ? 1 : 0;
      ++place;
    }
    EXPECT_EQ(wrongKeys, 0);
    EXPECT_EQ(wrongValues, 0);
    // Near misses: empty, the bare prefix, one past the range, a trailing space, and the wrong
    // case.
    for (const std::string_view absent : {"", "k", "k100000", "k99999 ", "K1"}) {
      EXPECT_EQ(dictionary.find(absent), nullptr) << '"' << absent << '"';
    }
    // A copy keeps an index of its own; set() replaces in place, or adds at
    // the end.
    PlistDictionary changed = dictionary;
    changed.set("k5", PlistValue("five"));
    changed.set("added", PlistValue(true));
    EXPECT_EQ(changed.size(), std::size_t{kKeys} + 1);
    EXPECT_EQ(changed.string("k5"), "five");
    EXPECT_EQ((changed.end() - 1)->first, "added");
    EXPECT_EQ(changed.boolean("added"), true);
    EXPECT_EQ(changed.integer(keyAt(kKeys - 1)), kKeys - 1);
    EXPECT_EQ(dictionary.find("added"), nullptr);
    EXPECT_NE(dictionary.integer("k5"), std::nullopt);
  }
}

// Memory that runs out at any allocation of a read throws std::bad_alloc
// (never a malformed or missing list) and leaks nothing; the read that goes
// through gives the whole tree.
TEST(PropertyListTest, OutOfMemoryAtEveryAllocationThrowsOrGivesTheWholeList) {
  // The malformed case must give nothing while memory holds and std::bad_alloc when an allocation
  // fails; a failure must never read as nothing.
  const std::vector<ParseCase> cases = {
      {"XML", kInfoPlist, std::string(kInfoPlistRead)},
      {"binary", kBinaryInfoPlist, std::string(kInfoPlistRead)},
      {"XML with bytes that are not UTF-8", xmlPlist("<array><string>\xFF</string><data>AP8A</data></array>"),
       "[\"\xEF\xBF\xBD\", <00ff00>]"},
      {"malformed XML", xmlPlist("<dict><key>a</key><integer>x</integer></dict>"), "nothing"},
  };
  for (const ParseCase& c : cases) {
    for (const AllocationFailure mode : {AllocationFailure::once, AllocationFailure::fromThenOn}) {
      // n picks which allocation of the parse fails, and the lambda reports whether that failure
      // was reached.
      const long failedRuns = testing::sweepAllocationFailures(2000, [&](long n) {
        // Blocks are counted before the parse and again after the inner scope, so both the tree
        // and the result string are freed by the time of the second count.
        const long liveBefore = testing::liveBlocks();
        bool failed = false;
        {
          std::string read;
          testing::armAllocationFailure(mode, n);
          try {
            read = parsed(c.bytes);
          } catch (const std::bad_alloc&) {
            read = "out of memory";
          }
          // Disarming before comparing keeps the expectation's own allocations from failing.
          failed = testing::disarmAllocationFailure();
          EXPECT_EQ(read, failed ? "out of memory" : c.read) << c.name << ", allocation " << n;
        }
        EXPECT_EQ(testing::liveBlocks(), liveBefore) << c.name << ", allocation " << n;
        return failed;
      });
      // At least three allocations of each read must have been made to fail.
      EXPECT_GT(failedRuns, 2) << c.name;
    }
  }
}

// Two directories stand in for bundles: one with the XML Info.plist and two image files, the other
// with the binary form.
TEST(BundleTest, ReadsXMLAndBinaryInfoPlistAndFindsImageResources) {
  testing::TemporaryDirectory xmlBundle;
  xmlBundle.write("Info.plist", kInfoPlist);
  xmlBundle.write("xmark.svg", "<svg/>");
  xmlBundle.write("arrow.clockwise.png", "png");
  testing::TemporaryDirectory binaryBundle;
  binaryBundle.write("Info.plist", kBinaryInfoPlist);

  for (const auto* directory : {&xmlBundle, &binaryBundle}) {
    const auto bundle = Bundle::atPath(directory->path());
    ASSERT_NE(bundle->infoDictionary(), nullptr);
    EXPECT_EQ(bundle->infoPlistState(), PlistFileState::read);
    EXPECT_EQ(bundle->bundleIdentifier(), "com.example.game");
    EXPECT_EQ(bundle->infoString("CFBundleShortVersionString"), "2.3.1");
    EXPECT_EQ(bundle->infoDictionary()->integer("Count"), -3);
  }

  const auto bundle = Bundle::atPath(xmlBundle.path());
  // An image is found by its name without the extension, and dots in the name are part of it; a
  // name containing .. gives nothing.
  EXPECT_EQ(bundle->pathForImageResource("xmark"), xmlBundle.path() / "xmark.svg");
  EXPECT_EQ(bundle->pathForImageResource("arrow.clockwise"), xmlBundle.path() / "arrow.clockwise.png");
  EXPECT_EQ(bundle->pathForImageResource("missing"), std::nullopt);
  EXPECT_EQ(bundle->pathForImageResource("../xmark"), std::nullopt);
}

// A bundle knows what became of its Info.plist: none but a file that is
// not there is missing; a file that is refused says why, at once, unread
// when it is no regular file or is past the limit; and only a file read
// whole gives a dictionary.
TEST(BundleTest, MissingOrBrokenInfoPlistLeavesNoDictionary) {
  // A directory with no Info.plist gives no dictionary, no identifier, and the state missing.
  testing::TemporaryDirectory empty;
  EXPECT_EQ(Bundle::atPath(empty.path())->infoDictionary(), nullptr);
  EXPECT_EQ(Bundle::atPath(empty.path())->bundleIdentifier(), std::nullopt);
  EXPECT_EQ(Bundle::atPath(empty.path())->infoPlistState(), PlistFileState::missing);

  // Builds a step that writes `contents` in binary mode, so NULs and UTF-16 bytes are written
  // unchanged.
  const auto write = [](std::string contents) {
    return [contents](const std::filesystem::path& file) { std::ofstream(file, std::ios::binary) << contents; };
  };
  // resize_file on an empty file makes a file of NUL bytes, so the limit is reached without
  // writing the contents.
  const auto ofSize = [](std::uintmax_t size) {
    return [size](const std::filesystem::path& file) {
      std::ofstream(file, std::ios::binary).close();
      std::filesystem::resize_file(file, size);  // sparse: all NUL
    };
  };
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> place;
    PlistFileState state;
  };
  // At exactly kPropertyListFileByteLimit, the file is read and its NUL bytes are refused as
  // malformed; one byte more gives tooLarge. A directory, a FIFO and a link to a device all give
  // notRegularFile.
  const std::vector<Case> cases = {
      {"broken", write("<plist><dict><key>unfinished"), PlistFileState::malformed},
      {"not a dictionary", write(R"(<?xml version="1.0"?><plist version="1.0"><array/></plist>)"),
       PlistFileState::malformed},
      {"empty", write(""), PlistFileState::malformed},
      {"UTF-16 without its byte-order mark", write(inUTF16(kUTF16Plist, false, false)), PlistFileState::malformed},
      {"at the limit, read and refused", ofSize(kPropertyListFileByteLimit), PlistFileState::malformed},
      {"past the limit", ofSize(kPropertyListFileByteLimit + 1), PlistFileState::tooLarge},
      {"a directory", [](const auto& file) { std::filesystem::create_directory(file); },
       PlistFileState::notRegularFile},
      {"a FIFO", [](const auto& file) { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); }, PlistFileState::notRegularFile},
      {"a link to /dev/zero", [](const auto& file) { std::filesystem::create_symlink("/dev/zero", file); },
       PlistFileState::notRegularFile},
  };
  for (const Case& c : cases) {
    testing::TemporaryDirectory directory;
    // Each case gets a fresh directory, so one case's file cannot affect the next.
    c.place(directory.path() / "Info.plist");
    const auto bundle = Bundle::atPath(directory.path());
    EXPECT_EQ(bundle->infoDictionary(), nullptr) << c.name;
    EXPECT_EQ(bundle->infoPlistState(), c.state) << c.name;
  }
}

// A read that the system fails (here: every descriptor taken) throws,
// naming the call and the file, and is never kept: the next call reads
// again.
TEST(BundleTest, AReadTheSystemFailsThrowsAndIsNotKept) {
  testing::TemporaryDirectory directory;
  directory.write("Info.plist", kInfoPlist);
  // Clearing the override makes Bundle::main() read again rather than return a kept bundle; the
  // original is put back at the end.
  const auto original = Bundle::main();
  Bundle::overrideMainBundle(nullptr);
  // Turns a std::system_error into its code and what() text, and gives "none" when nothing is
  // thrown; other exceptions pass out.
  const auto failureOf = [](const auto& read) -> std::string {
    try {
      read();
    } catch (const std::system_error& error) {
      return std::to_string(error.code().value()) + " " + error.what();
    }
    return "none";
  };
  // The expected text: EMFILE's number, then "open", the path, and the system's message for
  // EMFILE.
  const auto noDescriptor = [](const std::filesystem::path& file) {
    return std::to_string(EMFILE) + " open " + file.string() + ": " + std::generic_category().message(EMFILE);
  };
  {
    // While every descriptor is taken, both the path read and the main-bundle read fail with
    // EMFILE when opening Info.plist.
    const testing::EveryDescriptorTaken taken;
    EXPECT_EQ(failureOf([&] { Bundle::atPath(directory.path()); }), noDescriptor(directory.path() / "Info.plist"));
    EXPECT_EQ(failureOf([] { Bundle::main(); }), noDescriptor(original->infoPlistPath()));
  }
  // With descriptors free again, both reads succeed, so the failure was not kept. main() then
  // keeps its new bundle and returns the same pointer.
  EXPECT_EQ(Bundle::atPath(directory.path())->bundleIdentifier(), "com.example.game");
  const auto readAgain = Bundle::main();
  EXPECT_EQ(readAgain->bundlePath(), original->bundlePath());
  EXPECT_EQ(readAgain->infoPlistState(), original->infoPlistState());
  EXPECT_EQ(Bundle::main(), readAgain);
  Bundle::overrideMainBundle(original);
}

// Threads that read a process-wide bundle at once read it with no lock
// held, and all get the one bundle kept.
TEST(BundleTest, ThreadsReadingAtOnceAllGetTheBundleKept) {
  const auto original = Bundle::main();
  Bundle::overrideMainBundle(nullptr);
  constexpr int kThreads = 8;
  std::vector<std::shared_ptr<const Bundle>> read(kThreads);
  // The latch releases all eight readers together, so their first calls to main() overlap.
  std::latch start(kThreads);
  std::vector<std::thread> readers;
  for (int i = 0; i < kThreads; ++i) {
    readers.emplace_back([&, i] {
      start.arrive_and_wait();
      read[static_cast<std::size_t>(i)] = Bundle::main();
    });
  }
  for (std::thread& reader : readers) reader.join();
  // Every thread got the same pointer, and main() still returns it afterwards.
  for (const auto& bundle : read) EXPECT_EQ(bundle, read.front());
  EXPECT_EQ(Bundle::main(), read.front());
  Bundle::overrideMainBundle(original);
}

// A bundle is made only from a file read whole: memory that runs out while
// it is read throws, and never leaves a bundle without its dictionary.
TEST(BundleTest, ABundleWhoseReadMemoryFailedIsNeverMade) {
  testing::TemporaryDirectory directory;
  directory.write("Info.plist", kInfoPlist);
  const long failedRuns = testing::sweepAllocationFailures(2000, [&](long n) {
    std::shared_ptr<const Bundle> bundle;
    // Once mode only: n picks which allocation inside Bundle::atPath fails.
    testing::armAllocationFailure(AllocationFailure::once, n);
    try {
      bundle = Bundle::atPath(directory.path());
    } catch (const std::bad_alloc&) {
    }
    const bool failed = testing::disarmAllocationFailure();
    // A bundle exists exactly when no allocation failed, and when it exists, its dictionary was
    // read.
    EXPECT_EQ(bundle == nullptr, failed) << "allocation " << n;
    if (bundle != nullptr) {
      EXPECT_EQ(bundle->bundleIdentifier(), "com.example.game") << "allocation " << n;
    }
    return failed;
  });
  EXPECT_GT(failedRuns, 2);
}

TEST(BundleTest, StringsAreMadeValidUTF8) {
  testing::TemporaryDirectory bundle;
  bundle.write("Info.plist",
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Name</key><string>Caf\xC3\xA9 "
               "\xFF</string></dict></plist>");
  const auto read = Bundle::atPath(bundle.path());
  ASSERT_NE(read->infoDictionary(), nullptr);
  // A byte that is not UTF-8 in the file becomes U+FFFD, as in a direct parse.
  EXPECT_EQ(read->infoString("Name"), "Caf\xC3\xA9 \xEF\xBF\xBD");
}

TEST(BundleTest, ProcessWideBundlesCanBeReplaced) {
  const auto original = Bundle::main();
  // A bundle built in memory with an empty dictionary; main() must return this very object while
  // it is set.
  const auto replacement = std::make_shared<const Bundle>("/nowhere", PlistDictionary{});
  Bundle::overrideMainBundle(replacement);
  EXPECT_EQ(Bundle::main(), replacement);
  Bundle::overrideMainBundle(original);
  EXPECT_EQ(Bundle::main(), original);
  // None: the next call reads the bundle again.
  Bundle::overrideMainBundle(nullptr);
  // After clearing, main() builds a new bundle for the same path instead of returning the old one.
  const auto readAgain = Bundle::main();
  ASSERT_NE(readAgain, nullptr);
  EXPECT_NE(readAgain, original);
  EXPECT_EQ(readAgain->bundlePath(), original->bundlePath());
}

}  // namespace
}  // namespace QuorvelAds
