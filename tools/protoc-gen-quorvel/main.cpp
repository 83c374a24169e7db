#include <google/protobuf/compiler/plugin.h>
#include <google/protobuf/compiler/code_generator.h>
#include <google/protobuf/io/printer.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/descriptor.h>
#include <memory>
#include <string>

namespace {
class Generator final : public google::protobuf::compiler::CodeGenerator {
 public:
  bool Generate(const google::protobuf::FileDescriptor* file, const std::string&,
                google::protobuf::compiler::GeneratorContext* context, std::string*) const override {
    std::string base = file->name().substr(0, file->name().size() - 6);
    for (const char* ext : {".qv.h", ".qv.cpp"}) {
      std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> out(context->Open(base + ext));
      google::protobuf::io::Printer p(out.get(), '$');
      p.Print("// generated\n");
    }
    return true;
  }
};
}  // namespace

int main(int argc, char* argv[]) {
  Generator generator;
  return google::protobuf::compiler::PluginMain(argc, argv, &generator);
}
