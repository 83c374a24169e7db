// The block of names the generated code keeps for a schema file's messages or
// for one enumeration: one string literal holding every name once (a name
// found inside the block is not added again), each name then referred to by
// its offset and length (the runtime's NameRef).
#pragma once

#include <google/protobuf/io/printer.h>

#include <string>
#include <vector>

namespace quorvel::generator {

namespace pb = google::protobuf;

class NameBlock {
 public:
  // Adds `name` unless the block holds it already.
  void add(const std::string& name);
  // The reference to `name`, which has been added: "{offset, length}".
  std::string refOf(const std::string& name) const;
  // What the block cannot hold (a name of 256 characters or more, a block of
  // 2^24); empty when it holds everything.
  const std::string& error() const { return error_; }
  // The literal, one added name per line, each line indented by `indent`;
  // no line break after the last.
  void printLiteral(pb::io::Printer& p, const std::string& indent) const;

 private:
  std::string text_;
  std::vector<std::string> added_;
  std::string error_;
};

}  // namespace quorvel::generator
