// The code generator as protoc runs it: its output for the golden schema is
// the golden copy kept beside it, and schema files it cannot turn into C++
// fail with a message that names what is wrong, through protoc's error.
//
// After an intended change of the output, QUORVEL_UPDATE_GOLDEN=1 makes the
// golden test write the new output over the golden copy.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "tests/generator/golden/golden.qv.h"

namespace QuorvelAds {
namespace {

namespace fs = std::filesystem;

// Outcome of one protoc run; exitCode stays -1 when the pipe cannot be opened or protoc does not
// exit normally.
struct GeneratorRun {
  int exitCode;
  std::string output;  // standard output and error
};

// Runs protoc with the generator over `file` (relative to `includeDir`),
// writing into `outDir`.
GeneratorRun runGenerator(const fs::path& includeDir, const std::string& file, const fs::path& outDir) {
  // The trailing 2>&1 sends protoc's standard error into the pipe, so the error messages the
  // rejection cases search for end up in output. The extra include roots let a schema import files
  // such as google/protobuf/descriptor.proto and the generator's own options file.
  const std::string command = std::string(QUORVEL_PROTOC) + " --plugin=protoc-gen-quorvel=" + QUORVEL_PLUGIN +
                              " --quorvel_out=" + outDir.string() + " -I" + includeDir.string() +
                              " -I" + QUORVEL_SOURCE_DIR + " -I" + QUORVEL_PROTOBUF_INCLUDE + " " + file + " 2>&1";
  // A failed popen returns this as it is: no output and a nonzero code, which fails the golden
  // test's ASSERT_EQ and passes the rejection check's EXPECT_NE.
  GeneratorRun run{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer;
  size_t read;
  while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), read);
  // pclose waits for protoc and returns its wait status. It runs only after the pipe is drained,
  // so protoc is never left blocked writing into a full pipe.
  const int status = pclose(pipe);
  // WEXITSTATUS is meaningful only after a normal exit; death by a signal is mapped to -1 instead.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Owns a uniquely named temporary directory for its lifetime and deletes it, with everything
// inside, when destroyed.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (fs::temp_directory_path() / "quorvel-generator-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in pattern's buffer in place and creates that directory.
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDirectory() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(Generator, WritesTheGoldenOutputForTheGoldenSchema) {
  const ScratchDirectory out;
  // With the source directory as include root, protoc writes under out at the schema's relative
  // path, tests/generator/golden/golden.qv.h and golden.qv.cpp.
  const GeneratorRun run = runGenerator(QUORVEL_SOURCE_DIR, "tests/generator/golden/golden.proto", out.path());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const fs::path golden = fs::path(QUORVEL_SOURCE_DIR) / "tests/generator/golden";
  // Only the variable's presence counts, so any value, even 0 or empty, turns on rewriting.
  const bool update = std::getenv("QUORVEL_UPDATE_GOLDEN") != nullptr;
  for (const char* suffix : {".qv.h", ".qv.cpp"}) {
    SCOPED_TRACE(suffix);
    const std::string written = contentsOf(out.path() / ("tests/generator/golden/golden" + std::string(suffix)));
    const fs::path kept = golden / ("golden" + std::string(suffix) + ".golden");
    // The temporary stream is flushed and closed at the end of this statement, so the comparison
    // below reads the new text and passes.
    if (update) std::ofstream(kept, std::ios::binary) << written;
    EXPECT_EQ(written, contentsOf(kept)) << "the generated code differs from " << kept
                                         << "; QUORVEL_UPDATE_GOLDEN=1 rewrites it after an intended change";
  }
}

// The golden output compiles and works: a value built through its accessors
// survives a round trip.
TEST(Generator, GoldenOutputRoundTrips) {
  Golden_Shape shape;
  shape.setName("square");
  shape.mutableCorners().resize(4);
  shape.setCentre(Golden_Point());
  shape.mutableData().setDescription_p("four sides");
  Golden_Wide wide;
  wide.setF16({true, false});
  wide.mutableF17().push_back(shape);
  // The whole Shape, including its oneof choice, travels nested inside f17 through serialization
  // and parsing.
  const auto decoded = Golden_Wide::fromBytes(wide.serializedBytes());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, wide);
  // Setting centre selected it as the fill oneof's case, and that choice must survive the round
  // trip.
  EXPECT_EQ(decoded->f17()[0].fill().currentCase(), Golden_Shape::OneOf_Fill::Case::centre);
}

struct RejectedSchema {
  std::string_view name;
  std::string_view schema;
  // Only a substring is required, so the surrounding text of protoc's message may vary.
  std::string_view error;  // a part of the message protoc reports
};

// Each schema is written as bad.proto in package bad, which is why the expected messages name
// bad.M, bad.E and similar.
constexpr RejectedSchema kRejected[] = {
    {"group", R"(syntax = "proto2"; package bad;
       message M { optional group G = 1 { optional int32 a = 2; } })",
     "bad.M.g: groups are not supported"},
    {"extension of a message", R"(syntax = "proto2"; package bad;
       message M { extensions 100 to 199; }
       extend M { optional int32 x = 100; })",
     "extensions are not supported"},
    {"extension of the options", R"(syntax = "proto3"; package bad;
       import "google/protobuf/descriptor.proto";
       extend google.protobuf.FieldOptions { string tag = 50000; })",
     "extensions are not supported"},
    {"first enumeration value other than 0", R"(syntax = "proto2"; package bad;
       enum E { ONE = 1; TWO = 2; })",
     "bad.E: the first value must be numbered 0"},
    {"proto2", R"(syntax = "proto2"; package bad; message M { optional int32 a = 1; })",
     "only proto3 schema files are supported"},
    {"proto3 optional", R"(syntax = "proto3"; package bad; message M { optional int32 a = 1; })",
     "bad.M.a: proto3 optional fields are not supported"},
    {"field and accessor of one name", R"(syntax = "proto3"; package bad;
       message M { M child = 1; bool has_child = 2; })",
     "bad.M: two members are named hasChild"},
    {"field and setter of one name", R"(syntax = "proto3"; package bad;
       message M { string value = 1; int32 set_value = 2; })",
     "bad.M: two members are named setValue"},
    {"oneof member named as the oneof's own call", R"(syntax = "proto3"; package bad;
       message M { oneof choice { int32 clear = 1; string text = 2; } })",
     "bad.M.choice: two members are named clear"},
    {"enumeration values of one name", R"(syntax = "proto3"; package bad;
       import "QuorvelAds/schema/quorvel/options.proto";
       enum E { E_UNKNOWN = 0; RED = 1; CRIMSON = 2 [(quorvel.value_member) = "red"]; })",
     "bad.E: two members are named red"},
};

// Each call gets its own scratch directory, so output left by one case cannot affect a later
// case's emptiness check.
void expectRejected(std::string_view schema, std::string_view error) {
  const ScratchDirectory dir;
  // Created before the run so that the final is_empty check has an existing directory to inspect.
  fs::create_directory(dir.path() / "out");
  std::ofstream(dir.path() / "bad.proto") << schema;
  const GeneratorRun run = runGenerator(dir.path(), "bad.proto", dir.path() / "out");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.output.find(error), std::string::npos) << run.output;
  // A rejected schema must leave no partial .qv.h or .qv.cpp behind.
  EXPECT_TRUE(fs::is_empty(dir.path() / "out")) << "no output for a rejected file";
}

TEST(Generator, RejectsWhatItCannotGenerateThroughProtocsError) {
  for (const RejectedSchema& rejected : kRejected) {
    SCOPED_TRACE(rejected.name);
    expectRejected(rejected.schema, rejected.error);
  }
  // Names are kept as offsets and lengths of at most 255 bytes.
  const std::string longName(256, 'a');
  expectRejected("syntax = \"proto3\"; package bad; message M { int32 " + longName + " = 1; }",
                 longName + ": names longer than 255 characters are not supported");
}

}  // namespace
}  // namespace QuorvelAds
