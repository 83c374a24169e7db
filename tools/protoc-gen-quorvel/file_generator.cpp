#include "file_generator.h"

#include <google/protobuf/io/printer.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "field_generators.h"
#include "field_model.h"
#include "message_generator.h"
#include "name_block.h"
#include "names.h"

namespace quorvel::generator {

namespace {

namespace pb = google::protobuf;
using Vars = std::map<std::string, std::string>;

std::string sanitizedFileId(const pb::FileDescriptor* file) {
  std::string id = fileBase(file);
  for (char& c : id) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return id;
}

// Messages of a file in an order in which each class is defined before any
// class that holds it by value (a repeated field is a List of it):
// depth first over those dependencies, starting from the declaration order
// with nested types before their parents.
void collectMessages(const pb::Descriptor* message, std::vector<const pb::Descriptor*>& out) {
  for (int i = 0; i < message->nested_type_count(); ++i) collectMessages(message->nested_type(i), out);
  out.push_back(message);
}

std::vector<const pb::Descriptor*> definitionOrder(const pb::FileDescriptor* file) {
  std::vector<const pb::Descriptor*> declared;
  for (int i = 0; i < file->message_type_count(); ++i) collectMessages(file->message_type(i), declared);
  std::vector<const pb::Descriptor*> ordered;
  std::set<const pb::Descriptor*> visiting;
  std::set<const pb::Descriptor*> done;
  std::function<void(const pb::Descriptor*)> visit = [&](const pb::Descriptor* message) {
    if (done.count(message) || visiting.count(message)) return;  // a cycle is left as declared
    visiting.insert(message);
    for (int i = 0; i < message->field_count(); ++i) {
      const pb::FieldDescriptor* field = message->field(i);
      if (field->is_repeated() && field->message_type() && field->message_type()->file() == file) {
        visit(field->message_type());
      }
    }
    visiting.erase(message);
    done.insert(message);
    ordered.push_back(message);
  };
  for (const pb::Descriptor* message : declared) visit(message);
  return ordered;
}

void collectEnums(const pb::Descriptor* message, std::vector<const pb::EnumDescriptor*>& out) {
  for (int i = 0; i < message->enum_type_count(); ++i) out.push_back(message->enum_type(i));
  for (int i = 0; i < message->nested_type_count(); ++i) collectEnums(message->nested_type(i), out);
}

class FileGenerator {
 public:
  FileGenerator(const pb::FileDescriptor* file, std::string* error) : file_(file), error_(error) {
    for (const pb::Descriptor* message : definitionOrder(file)) messages_.emplace_back(message);
    for (int i = 0; i < file->enum_type_count(); ++i) enums_.push_back(file->enum_type(i));
    for (int i = 0; i < file->message_type_count(); ++i) collectEnums(file->message_type(i), enums_);
    for (const MessageGenerator& message : messages_) message.addNames(names_);
  }

  // Rejects what the generated code cannot express; member names that clash
  // are found while the header is written.
  bool check();
  bool writeHeader(pb::io::Printer& p);
  void writeSource(pb::io::Printer& p);

 private:
  bool fail(const std::string& message) {
    *error_ = file_->name() + ": " + message;
    return false;
  }

  void writeEnum(pb::io::Printer& p, const pb::EnumDescriptor* e, MemberNames& names);
  void writeEnumTraits(pb::io::Printer& p, const pb::EnumDescriptor* e);

  const pb::FileDescriptor* file_;
  std::string* error_;
  std::vector<MessageGenerator> messages_;
  std::vector<const pb::EnumDescriptor*> enums_;
  // The names of every message and field of the file.
  NameBlock names_;
};

// The names of an enumeration's values: proto names and member names.
NameBlock enumNames(const pb::EnumDescriptor* e) {
  NameBlock names;
  for (int i = 0; i < e->value_count(); ++i) {
    names.add(e->value(i)->name());
    names.add(enumValueMemberName(e->value(i)));
  }
  return names;
}

// Each construct the schema must not use, in the order a reader would name
// them; the file's syntax last, so that a proto2 file is told what in it
// cannot be generated.
bool FileGenerator::check() {
  if (file_->extension_count() > 0) return fail("extensions are not supported");
  std::vector<const pb::Descriptor*> messages;
  for (int i = 0; i < file_->message_type_count(); ++i) collectMessages(file_->message_type(i), messages);
  for (const pb::Descriptor* message : messages) {
    if (message->extension_count() > 0 || message->extension_range_count() > 0) {
      return fail(message->full_name() + ": extensions are not supported");
    }
    for (int i = 0; i < message->field_count(); ++i) {
      const pb::FieldDescriptor* field = message->field(i);
      if (field->type() == pb::FieldDescriptor::TYPE_GROUP) return fail(field->full_name() + ": groups are not supported");
      if (field->containing_oneof() && !field->real_containing_oneof()) {
        return fail(field->full_name() + ": proto3 optional fields are not supported");
      }
    }
  }
  for (const pb::EnumDescriptor* e : enums_) {
    if (e->value(0)->number() != 0) return fail(e->full_name() + ": the first value must be numbered 0");
    if (const std::string error = enumNames(e).error(); !error.empty()) return fail(e->full_name() + ": " + error);
  }
  if (!names_.error().empty()) return fail(names_.error());
  if (file_->syntax() != pb::FileDescriptor::SYNTAX_PROTO3) return fail("only proto3 schema files are supported");
  return true;
}

// ----- header -------------------------------------------------------------

bool FileGenerator::writeHeader(pb::io::Printer& p) {
  p.Print("// Generated by protoc-gen-quorvel from $file$. Do not edit.\n#pragma once\n\n", "file", file_->name());
  p.Print("#include \"QuorvelAds/platform/protobuf/generated_support.h\"\n");
  for (int i = 0; i < file_->dependency_count(); ++i) {
    const pb::FileDescriptor* dependency = file_->dependency(i);
    const std::string& name = dependency->name();
    if (name.rfind("google/protobuf/", 0) == 0 || name == "QuorvelAds/schema/quorvel/options.proto") continue;
    p.Print("#include \"$base$.qv.h\"\n", "base", fileBase(dependency));
  }
  p.Print("\nnamespace QuorvelAds {\n\n");
  for (const MessageGenerator& message : messages_) message.declareClasses(p);
  p.Print("\n");
  std::string error;
  for (const pb::EnumDescriptor* e : enums_) {
    MemberNames names(e->full_name(), {});
    writeEnum(p, e, names);
    if (error.empty()) error = names.error();
  }
  p.Print("}  // namespace QuorvelAds\n\nnamespace QuorvelAds::protobuf {\n\n");
  for (const pb::EnumDescriptor* e : enums_) writeEnumTraits(p, e);
  p.Print("}  // namespace QuorvelAds::protobuf\n\nnamespace QuorvelAds {\n\n");
  for (const MessageGenerator& message : messages_) message.writeOneofClasses(p, error);
  for (const MessageGenerator& message : messages_) message.writeClass(p, error);
  p.Print("// ----- inline definitions -----\n\n");
  for (const MessageGenerator& message : messages_) message.writeInline(p);
  p.Print("}  // namespace QuorvelAds\n\n");
  p.Print(
      "namespace QuorvelAds::schema {\n"
      "// Every message and enumeration type of this file.\n"
      "std::span<const ::QuorvelAds::protobuf::MessageTypeInfo* const> messageTypesOf_$id$();\n"
      "std::span<const ::QuorvelAds::protobuf::EnumTypeInfo> enumTypesOf_$id$();\n"
      "}  // namespace QuorvelAds::schema\n",
      "id", sanitizedFileId(file_));
  if (!error.empty()) return fail(error);
  return true;
}

void FileGenerator::writeEnum(pb::io::Printer& p, const pb::EnumDescriptor* e, MemberNames& names) {
  p.Print("// $full$: open; any other 32-bit number is the UNRECOGNIZED value carrying it.\n", "full", e->full_name());
  p.Print("enum class $class$ : int32_t {\n", "class", className(e));
  p.Indent();
  for (int i = 0; i < e->value_count(); ++i) {
    names.claim(enumValueIdentifier(e->value(i)));
    p.Print("$id$ = $number$,\n", "id", enumValueIdentifier(e->value(i)), "number", std::to_string(e->value(i)->number()));
  }
  p.Outdent();
  p.Print("};\n\n");
}

void FileGenerator::writeEnumTraits(pb::io::Printer& p, const pb::EnumDescriptor* e) {
  Vars v = {{"class", qualifiedClass(e)},
            {"type", typeName(e)},
            {"proto", e->full_name()},
            {"count", std::to_string(e->value_count())}};
  p.Print(v,
          "template <>\n"
          "struct EnumTraits<$class$> {\n"
          "  static constexpr std::string_view typeName = \"$type$\";\n"
          "  static constexpr std::string_view protoName = \"$proto$\";\n"
          "  static constexpr char names[] =\n");
  const NameBlock names = enumNames(e);
  names.printLiteral(p, "      ");
  p.Print(v, ";\n  static constexpr std::array<EnumValueInfo, $count$> values = {{\n");
  p.Indent();
  p.Indent();
  for (int i = 0; i < e->value_count(); ++i) {
    p.Print("{$number$, $name$, $member$},  // $proto$\n", "number", std::to_string(e->value(i)->number()), "name",
            names.refOf(e->value(i)->name()), "member", names.refOf(enumValueMemberName(e->value(i))), "proto",
            e->value(i)->name());
  }
  p.Outdent();
  p.Outdent();
  p.Print("  }};\n};\n\n");
}

// ----- source -------------------------------------------------------------

void FileGenerator::writeSource(pb::io::Printer& p) {
  p.Print("// Generated by protoc-gen-quorvel from $file$. Do not edit.\n", "file", file_->name());
  p.Print("#include \"$base$.qv.h\"\n\n#include <cstddef>\n\n", "base", fileBase(file_));
  // The field tables take the offsets of members of classes that are not
  // standard-layout, which both compilers of the project lay out as declared.
  p.Print("#pragma GCC diagnostic ignored \"-Winvalid-offsetof\"\n\nnamespace QuorvelAds {\n\n");
  if (!messages_.empty()) {
    p.Print("namespace {\n\n// The names of every message and field of this file.\nconstexpr char kNames[] =\n");
    names_.printLiteral(p, "    ");
    p.Print(";\n\n}  // namespace\n\n");
  }
  for (const MessageGenerator& message : messages_) message.writeSource(p, names_);
  p.Print("}  // namespace QuorvelAds\n\nnamespace QuorvelAds::schema {\n\n");
  const std::string id = sanitizedFileId(file_);
  p.Print("std::span<const ::QuorvelAds::protobuf::MessageTypeInfo* const> messageTypesOf_$id$() {\n", "id", id);
  if (messages_.empty()) {
    p.Print("  return {};\n}\n\n");
  } else {
    p.Print("  static constexpr const ::QuorvelAds::protobuf::MessageTypeInfo* types[] = {\n");
    // In declaration order, parents before their nested types.
    std::vector<const pb::Descriptor*> ordered;
    std::function<void(const pb::Descriptor*)> add = [&](const pb::Descriptor* m) {
      ordered.push_back(m);
      for (int i = 0; i < m->nested_type_count(); ++i) add(m->nested_type(i));
    };
    for (int i = 0; i < file_->message_type_count(); ++i) add(file_->message_type(i));
    for (const pb::Descriptor* m : ordered) p.Print("      &$class$::_typeInfo,\n", "class", qualifiedClass(m));
    p.Print("  };\n  return types;\n}\n\n");
  }
  p.Print("std::span<const ::QuorvelAds::protobuf::EnumTypeInfo> enumTypesOf_$id$() {\n", "id", id);
  if (enums_.empty()) {
    p.Print("  return {};\n}\n\n");
  } else {
    p.Print("  static constexpr ::QuorvelAds::protobuf::EnumTypeInfo types[] = {\n");
    for (const pb::EnumDescriptor* e : enums_) {
      p.Print("      ::QuorvelAds::protobuf::enumTypeInfoOf<$class$>(),\n", "class", qualifiedClass(e));
    }
    p.Print("  };\n  return types;\n}\n\n");
  }
  p.Print("}  // namespace QuorvelAds::schema\n");
}

}  // namespace

bool generateFile(const pb::FileDescriptor* file, pb::compiler::GeneratorContext* context, std::string* error) {
  FileGenerator generator(file, error);
  if (!generator.check()) return false;
  // The header is written in memory first: a clash of member names found
  // while writing it leaves no output behind.
  std::string header;
  {
    pb::io::StringOutputStream out(&header);
    pb::io::Printer printer(&out, '$');
    if (!generator.writeHeader(printer)) return false;
  }
  const std::string base = fileBase(file);
  {
    std::unique_ptr<pb::io::ZeroCopyOutputStream> out(context->Open(base + ".qv.h"));
    pb::io::CodedOutputStream(out.get()).WriteString(header);
  }
  {
    std::unique_ptr<pb::io::ZeroCopyOutputStream> out(context->Open(base + ".qv.cpp"));
    pb::io::Printer printer(out.get(), '$');
    generator.writeSource(printer);
  }
  return true;
}

}  // namespace quorvel::generator
