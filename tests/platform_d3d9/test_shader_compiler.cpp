// The shader compiler library, loaded by name as the program loads it: defines and
// stage selection, includes through the caller's handler, conditionals, messages
// with file names and lines, and code that the device accepts.
#include <dlfcn.h>

#include <map>

#include "d3d9_fixture.h"
#include "shader_compiler/shader_compiler.h"

using namespace d3dtest;

namespace {

// A failed dlopen leaves the pointers null rather than throwing, so a test checks compile for null
// before calling through it and prints dlerror. The handle stays open, which keeps the looked-up
// functions valid for the rest of the run.
struct Library {
  void* handle = nullptr;
  pD3DCompile compile = nullptr;
  pD3DDisassemble disassemble = nullptr;
  Library() {
    handle = dlopen(QM_BIN_DIR "/" SHADER_COMPILER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    compile = (pD3DCompile)dlsym(handle, "D3DCompile");
    disassemble = (pD3DDisassemble)dlsym(handle, "D3DDisassemble");
  }
};
// The function-local static loads the library on the first call and shares that one load between
// the tests.
Library& lib() {
  static Library l;
  return l;
}

// An include handler that serves files from memory. Names must match a key exactly, and opened
// logs successful opens in call order, so a test can see which includes were really reached.
class Includes final : public ID3DInclude {
 public:
  std::map<std::string, std::string> files;
  std::vector<std::string> opened;
  // The caller gets its own copy, without a terminating NUL, and must rely on the byte count. The
  // copy belongs to the caller until it is handed to Close. An unknown name yields a null pointer,
  // zero bytes and a failure code, and is not logged.
  HRESULT Open(D3D_INCLUDE_TYPE, const char* name, const void*, const void** data, UINT* bytes) override {
    auto it = files.find(name);
    if (it == files.end()) {
      *data = nullptr, *bytes = 0;
      return D3DERR_INVALIDCALL;
    }
    opened.push_back(name);
    char* copy = new char[it->second.size()];
    memcpy(copy, it->second.data(), it->second.size());
    *data = copy, *bytes = (UINT)it->second.size();
    return S_OK;
  }
  HRESULT Close(const void* data) override {
    // The cast back to char matters: the buffer came from new char[], and deleting through a void
    // pointer is undefined.
    delete[] (const char*)data;
    return S_OK;
  }
};

struct Result {
  HRESULT hr;
  std::string code, errors;
};

// Runs one compile and copies both blobs into strings, so that they can be released here. The
// defines come by value because the list is extended below. By default warnings count as errors; a
// test that wants them to pass gives its own flags.
Result compile(const std::string& src, const char* target, std::vector<D3D_SHADER_MACRO> defines, Includes* inc,
               UINT flags = D3DCOMPILE_DEBUG | D3DCOMPILE_OPTIMIZATION_LEVEL3 | D3DCOMPILE_WARNINGS_ARE_ERRORS) {
  // D3DCompile takes no count of macros; it reads until an entry with a null name. An empty list
  // therefore still needs this terminator.
  defines.push_back({nullptr, nullptr});
  ID3DBlob *code = nullptr, *errors = nullptr;
  Result r;
  r.hr = lib().compile(src.data(), src.size(), "main.sh", defines.data(), inc, target[0] == 'v' ? "vsh" : "psh",
                       target, flags, 0, &code, &errors);
  if (code) {
    // The string stops at the first NUL, so the size check below would also catch a NUL in the
    // middle of the code.
    r.code = std::string((const char*)code->GetBufferPointer());
    EXPECT_EQ(code->GetBufferSize(), r.code.size() + 1);  // the size counts the NUL
    code->Release();
  }
  // Messages are read whatever the result was, since a successful compile can still carry
  // warnings.
  if (errors) {
    r.errors = (const char*)errors->GetBufferPointer();
    errors->Release();
  }
  return r;
}

// One source serves both stages, with VSH or PSH choosing the block. LOC_POSITION0 is defined
// neither here nor in the include files, so it has to come from the compiler. colour.sh is named
// only inside the PSH block, so a vertex compile must not open it.
const char* MAIN =
    "#include \"common.sh\"\n"
    "#ifdef VSH\n"
    "layout(location=LOC_POSITION0) in vec3 pos;\n"
    "void main() { gl_Position = vec4(pos * SCALE, 1.0); }  // scaled\n"
    "#endif\n"
    "#ifdef PSH\n"
    "#include \"colour.sh\"\n"
    "layout(location=0) out vec4 col;\n"
    "/* the colour\n   comes from the include */\n"
    "void main() { col = COLOUR; }\n"
    "#endif\n";

class ShaderCompiler : public Device {
 protected:
  Includes inc;
  void SetUp() override {
    // The device comes first because compiling needs a current OpenGL context, which the last test
    // in these cases shows from the other side.
    Device::SetUp();
    ASSERT_NE(lib().compile, nullptr) << dlerror();
    inc.files["common.sh"] = "uniform vec4 vc[256];\n#define SCALE 1.0\n";
    inc.files["colour.sh"] = "#define COLOUR vec4(1.0, 0.5, 0.25, 1.0)\n";
  }
};

TEST_F(ShaderCompiler, SelectsTheStageExpandsIncludesAndRecordsThemInOrder) {
  // The macro values start with a space, which is why the expected define below has two spaces
  // before the 1.
  Result v = compile(MAIN, "vs_3_0", {{"SHADOW", " 1"}, {"VSH", " 1"}}, &inc);
  ASSERT_EQ(v.hr, S_OK) << v.errors;
  // Searching backwards from position 0 can match only at the very start, so this checks a prefix.
  EXPECT_EQ(v.code.rfind("#version 450 core\n", 0), 0u);
  EXPECT_NE(v.code.find("#define SHADOW  1\n"), std::string::npos);
  EXPECT_NE(v.code.find("#define LOC_POSITION0 0\n"), std::string::npos);
  EXPECT_NE(v.code.find("gl_Position"), std::string::npos);
  EXPECT_EQ(v.code.find("COLOUR;"), std::string::npos);
  EXPECT_EQ(v.code.find("scaled"), std::string::npos);  // comments are gone
  EXPECT_EQ(inc.opened, std::vector<std::string>{"common.sh"});

  // The handler is shared by both compiles; without the clear, the pixel list would begin with the
  // vertex compile's common.sh.
  inc.opened.clear();
  Result p = compile(MAIN, "ps_3_0", {{"SHADOW", " 1"}, {"PSH", " 1"}}, &inc);
  ASSERT_EQ(p.hr, S_OK) << p.errors;
  EXPECT_EQ(p.code.find("gl_Position"), std::string::npos);
  EXPECT_EQ(inc.opened, (std::vector<std::string>{"common.sh", "colour.sh"}));

  // the code is what the device takes
  dev->BeginScene();
  dev->SetVertexShader(vs(v.code.c_str()));
  dev->SetPixelShader(ps(p.code.c_str()));
  draw_fullscreen();
  dev->EndScene();
  // The colour 1.0, 0.5, 0.25 becomes 255, 128 and 64, which is FF8040. The mask drops alpha.
  EXPECT_EQ(read_back_buffer()[0] & 0xFFFFFF, 0xFF8040u);

  ID3DBlob* listing = nullptr;
  // The size passed includes the NUL, as the blob's own size does. The listing must equal the code
  // itself, with no instruction count added.
  ASSERT_EQ(lib().disassemble(p.code.c_str(), p.code.size() + 1, 0, nullptr, &listing), S_OK);
  std::string text = (const char*)listing->GetBufferPointer();
  listing->Release();
  EXPECT_EQ(text, p.code);
  EXPECT_EQ(text.find(" instruction slot"), std::string::npos);
}

TEST_F(ShaderCompiler, StageMacroComesFromTheTargetWhenNotGiven) {
  Result p = compile(MAIN, "ps_3_0", {}, &inc);
  ASSERT_EQ(p.hr, S_OK) << p.errors;
  EXPECT_NE(p.code.find("#define PSH 1\n"), std::string::npos);
  // The helper passes the psh entry name for this target too, as it only looks for a leading v.
  EXPECT_EQ(compile(MAIN, "gs_4_0", {}, &inc).hr, E_FAIL);
}

// A null quality leaves QUALITY undefined, which is a different case from defining it as 0.
struct Branch {
  const char* quality;
  const char* chosen;
};

class Conditionals : public ShaderCompiler, public ::testing::WithParamInterface<Branch> {};

TEST_P(Conditionals, ChooseTheBranchOfTheDefines) {
  // LEVEL uses QUALITY before any check that it exists, which works because a macro body is
  // expanded only where it is used. With QUALITY 2, LEVEL is 4 and 2 % 2 is 0, so the inner test
  // gives 1 and picks high. With 5, LEVEL is 10 but the remainder is 1, so it picks odd. With 1,
  // LEVEL is only 2 and the later branch picks mid. PSH comes from the target.
  const char* src =
      "#define LEVEL (QUALITY * 2)\n"
      "#if !defined(QUALITY)\n"
      "  #define PICK none\n"
      "#elif LEVEL >= 4 && defined PSH\n"
      "  #if QUALITY == 3 || (QUALITY % 2 == 1 ? 0 : 1)\n"
      "    #define PICK high\n"
      "  #else\n"
      "    #define PICK odd\n"
      "  #endif\n"
      "#elif QUALITY == 1\n"
      "  #define PICK mid\n"
      "#else\n"
      "  #define PICK low\n"
      "#endif\n"
      "layout(location=0) out vec4 col;\n"
      "void main() { col = vec4(1.0); }\n";
  std::vector<D3D_SHADER_MACRO> d;
  if (GetParam().quality) d.push_back({"QUALITY", GetParam().quality});
  Result r = compile(src, "ps_3_0", d, &inc);
  ASSERT_EQ(r.hr, S_OK) << r.errors;
  EXPECT_NE(r.code.find(std::string("#define PICK ") + GetParam().chosen), std::string::npos) << r.code;
  // The defines of the branches not taken must be missing from the output, not merely inactive.
  for (const char* other : {"none", "high", "odd", "mid", "low"})
    if (strcmp(other, GetParam().chosen)) {
      EXPECT_EQ(r.code.find(std::string("PICK ") + other), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Quality, Conditionals,
                         ::testing::Values(Branch{nullptr, "none"}, Branch{" 0", "low"}, Branch{" 1", "mid"},
                                           Branch{" 2", "high"}, Branch{" 3", "high"}, Branch{" 5", "odd"}));

struct Failure {
  const char* source;
  const char* message;  // expected in the error blob
};

class Failures : public ShaderCompiler, public ::testing::WithParamInterface<Failure> {};

TEST_P(Failures, ReportFileAndLine) {
  inc.files["broken.sh"] = "float f() {\n  return 1.0 +;\n}\n";
  inc.files["nested.sh"] = "\n#include \"missing.sh\"\n";
  Result r = compile(GetParam().source, "ps_3_0", {}, &inc);
  EXPECT_EQ(r.hr, E_FAIL);
  EXPECT_TRUE(r.code.empty());
  EXPECT_NE(r.errors.find(GetParam().message), std::string::npos) << r.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Failures,
    ::testing::Values(
        Failure{"\n#include \"broken.sh\"\nvoid main() {}\n", "broken.sh(2,"},
        Failure{"void main() {\n  undefined_thing = 1;\n}\n", "main.sh(2,"},
        Failure{"#include \"nested.sh\"\n", "nested.sh(2): error: can't open include file 'missing.sh'"},
        Failure{"\n\n#error stop here\n", "main.sh(3): error: #error stop here"},
        Failure{"#if 1\nvoid main() {}\n", "main.sh(3): error: unterminated #if"},
        Failure{"#endif\n", "main.sh(1): error: #endif without a matching #if"},
        Failure{"#if 1 / 0\n#endif\n", "main.sh(1): error: division by zero in #if"},
        Failure{"#extension GL_QM_not_there : warn\nvoid main() {}\n", "warning"},
        Failure{"void helper();\nvoid main() { helper(); }\n", "main.sh: error: unresolved reference"}));

TEST_F(ShaderCompiler, WarningsPassWhenTheyAreNotErrors) {
  // Flags of 0 drop the warnings-as-errors option, so a source that fails among the cases above
  // now succeeds and still reports its warning.
  Result r = compile("#extension GL_QM_not_there : warn\nvoid main() {}\n", "ps_3_0", {}, &inc, 0);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_FALSE(r.code.empty());
  EXPECT_NE(r.errors.find("main.sh(1"), std::string::npos) << r.errors;
}

// A plain TEST without the Device fixture, so nothing here creates a context.
TEST(ShaderCompilerWithoutDevice, NeedsACurrentContext) {
  ASSERT_NE(lib().compile, nullptr) << dlerror();
  Result r = compile("void main() {}\n", "vs_3_0", {}, nullptr);
  EXPECT_EQ(r.hr, E_FAIL);
  EXPECT_NE(r.errors.find("needs a current OpenGL"), std::string::npos);
  // The missing handler is reported even without a context, so this error does not depend on
  // OpenGL.
  r = compile("#include \"x.sh\"\n", "vs_3_0", {}, nullptr);
  EXPECT_NE(r.errors.find("main.sh(1): error: #include \"x.sh\" without an include handler"), std::string::npos);
}

}  // namespace
