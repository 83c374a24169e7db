/*
 * Builds one string of names, adding each only if it is not already a substring of the text, and
 * gives out {offset, length} references into it. add records the first limit exceeded. refOf must
 * be given names already added, and printLiteral prints them one per line.
 */
#include "name_block.h"

namespace quorvel::generator {

namespace {

constexpr size_t kLongestName = 255;
constexpr size_t kLargestBlock = (size_t{1} << 24) - 1;

std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

void NameBlock::add(const std::string& name) {
  if (name.size() > kLongestName && error_.empty()) {
    error_ = name + ": names longer than 255 characters are not supported";
  }
  // Substring match: after "user_id" is in the block, adding "id" reuses its offset inside
  // "user_id".
  if (text_.find(name) != std::string::npos) return;
  text_ += name;
  added_.push_back(name);
  // The name is still appended after a limit is passed; only the error is set.
  if (text_.size() > kLargestBlock && error_.empty()) error_ = "the names of one file exceed 16 MB";
}

std::string NameBlock::refOf(const std::string& name) const {
  // Appended in order: g++ 12 at -O3 takes `"{" + std::string&&` (an insert
  // of one character at the front) for an overlapping copy (-Wrestrict).
  std::string ref = "{";
  ref += std::to_string(text_.find(name));
  ref += ", ";
  ref += std::to_string(name.size());
  ref += "}";
  return ref;
}

void NameBlock::printLiteral(pb::io::Printer& p, const std::string& indent) const {
  // An empty block still prints "", so the literal stays valid.
  if (added_.empty()) p.Print("$indent$\"\"", "indent", indent);
  for (size_t i = 0; i < added_.size(); ++i) {
    p.Print("$indent$\"$name$\"$end$", "indent", indent, "name", escaped(added_[i]), "end",
            i + 1 < added_.size() ? "\n" : "");
  }
}

}  // namespace quorvel::generator
