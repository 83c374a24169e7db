// Writes the C++ of one schema file: `<file>.qv.h` (enumerations, message
// classes with inline accessors) and `<file>.qv.cpp` (name maps, the field
// walk, decoding, equality, defaults and type descriptors).
#pragma once

#include <google/protobuf/compiler/code_generator.h>
#include <google/protobuf/descriptor.h>

#include <string>

namespace quorvel::generator {

// Returns false and sets `error` when the file cannot be turned into C++.
bool generateFile(const google::protobuf::FileDescriptor* file, google::protobuf::compiler::GeneratorContext* context,
                  std::string* error);

}  // namespace quorvel::generator
