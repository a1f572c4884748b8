// Shader table, cache files and hot reload: sharing by (file, defines), cache hits,
// stale and invalid caches with and without the compiler, reload of a shared include
// and a syntax error during reload.
#include <cstdint>

#include "render_fixture.h"

namespace {

using rtest::Renderer;
namespace fs = std::filesystem;

// A shader whose code shows the include's MARK (the cached code is the preprocessed text).
const char* with_include(const char* include) {
  // The string is static so that the returned pointer outlives the call. The next call overwrites
  // it, so the text has to be used before then.
  static std::string s;
  s = std::string("#include \"shaders/common.sh\"\n#include \"") + include +
      "\"\n"
      "#ifdef VSH\n"
      "layout(location = LOC_POSITION0) in vec4 in_pos;\n"
      "void main() { gl_Position = in_pos * vc[0].x * MARK; }\n"
      "#endif\n"
      "#ifdef PSH\n"
      "layout(location = 0) out vec4 out_color;\n"
      "void main() { out_color = pc[0]; }\n"
      "#endif\n";
  return s.c_str();
}

// The statement without an expression is on the third line, which the reload test looks for in the
// error message. The source needs no inc.sh and defines no MARK.
const char* BROKEN_VSH =
    "#include \"shaders/common.sh\"\n"
    "#ifdef VSH\n"
    "void main() { gl_Position = ; }\n"
    "#endif\n"
    "#ifdef PSH\n"
    "layout(location = 0) out vec4 out_color;\n"
    "void main() { out_color = pc[0]; }\n"
    "#endif\n";

// Each stage compiles (and links alone); together they do not: the pixel stage
// reads an input the vertex stage never writes.
const char* UNLINKABLE_PAIR =
    "#include \"shaders/common.sh\"\n"
    "#ifdef VSH\n"
    "layout(location = LOC_POSITION0) in vec4 in_pos;\n"
    "void main() { gl_Position = in_pos * vc[0].x; }\n"
    "#endif\n"
    "#ifdef PSH\n"
    "in vec4 never_written;\n"
    "layout(location = 0) out vec4 out_color;\n"
    "void main() { out_color = pc[0] + never_written; }\n"
    "#endif\n";

// A cache file taken apart: a header of four 32-bit values, then l bytes of dependency names, v of
// vertex code and p of pixel code. ok stays false unless the sizes add up.
struct CacheFile {
  uint32_t magic = 0, l = 0, v = 0, p = 0;
  std::vector<std::string> deps;
  std::string vs, ps;
  bool ok = false;
};

// Reads the header, checks the lengths against the file size, then cuts out the three parts. The
// magic is returned but not compared, so a test that cares has to do that itself.
CacheFile parse_cache(const std::string& data) {
  CacheFile c;
  if (data.size() < 16) return c;
  std::memcpy(&c.magic, data.data(), 4);
  std::memcpy(&c.l, data.data() + 4, 4);
  std::memcpy(&c.v, data.data() + 8, 4);
  std::memcpy(&c.p, data.data() + 12, 4);
  // The sum is made in 64 bits; in 32 bits, lengths near the maximum could wrap round and seem to
  // match.
  if (16ull + c.l + c.v + c.p != data.size()) return c;
  std::string block = data.substr(16, c.l);
  // Names end in a NUL, and an empty name ends the list. A block of "a.sh", NUL, "inc.sh", NUL,
  // NUL gives two entries.
  for (size_t at = 0; at < block.size() && block[at];) {
    size_t z = block.find('\0', at);
    c.deps.push_back(block.substr(at, z - at));
    at = z + 1;
  }
  c.vs = data.substr(16 + c.l, c.v);
  c.ps = data.substr(16 + c.l + c.v, c.p);
  c.ok = true;
  return c;
}

TEST_F(Renderer, ShadersAreSharedByFileAndDefines) {
  write("inc.sh", "#define MARK 1.0\n");
  write("a.sh", with_include("inc.sh"));
  write("A.sh", with_include("inc.sh"));
  static const char shadow[] = "SHADOW\0 1\0";
  Shader* s1 = create_shader("a.sh", nullptr);
  // A null define list and an empty one are the same key, so this returns the first shader and
  // raises its count to 2.
  Shader* s2 = create_shader("a.sh", "");
  EXPECT_EQ(s1, s2);
  EXPECT_EQ(s1->refcount, 2);
  Shader* s3 = create_shader("a.sh", shadow);
  EXPECT_NE(s3, s1);
  EXPECT_EQ(create_shader("a.sh", shadow), s3);
  EXPECT_EQ(s3->refcount, 2);
  // File names are compared with their case: A.sh has the same text as a.sh and still gets its own
  // entry.
  Shader* upper = create_shader("A.sh", nullptr);
  EXPECT_NE(upper, s1);
  EXPECT_NE(upper, s3);

  destroy_shader(s1);
  // The first destroy only lowers the count from 2 to 1, so the shader objects must still exist.
  EXPECT_NE(s1->vs, nullptr);
  destroy_shader(s2);
  EXPECT_EQ(s1->vs, nullptr);  // the slot is free again
  EXPECT_EQ(s1->deps.size(), 0);
  // A null pointer is accepted and does nothing.
  destroy_shader(nullptr);
}

TEST_F(Renderer, DestroyingMoreOftenThanCreatedIsFatal) {
  write("inc.sh", "#define MARK 1.0\n");
  write("a.sh", with_include("inc.sh"));
  Shader* s = create_shader("a.sh", nullptr);
  // This brings the count to zero. The second call then runs in a child process and trips the
  // assertion there.
  destroy_shader(s);
  EXPECT_EXIT(destroy_shader(s), ::testing::ExitedWithCode(100),
              "shaders\\([0-9]+\\): failed ASSERT\\(s->refcount>0\\)");
}

TEST_F(Renderer, CacheFileNamesEncodeTheDefineList) {
  struct Case {
    const char* name;
    // The length is passed to std::string because the literals contain NULs, which would otherwise
    // end the text. "SINGLE_RT\0 1\0" is 9 + 1 + 2 + 1 = 13 characters.
    std::string defines;  // without the final NUL of the list
    const char* expected;
  } cases[] = {
      {"land.sh", "", "cache/land.sh.cache"},
      {"effect.sh", std::string("SINGLE_RT\0 1\0", 13), "cache/effect.sh@SINGLE_RT@_1.cache"},
      {"land.sh", std::string("QUALITY\0 2\0INST\0 1\0", 19), "cache/land.sh@QUALITY@_2@INST@_1.cache"},
      {"dr/x-y.sh", std::string("A.B\0-\0", 6), "cache/dr/x-y.sh@A_B@_.cache"},
  };
  // In the file name each string of the list follows an '@', and characters such as the space, dot
  // and minus become '_'. "A.B" with the value "-" therefore gives "@A_B@_". The shader's own name
  // is kept as it is, folder and minus included.
  for (const Case& c : cases) {
    Shader s{};
    std::snprintf(s.name, sizeof(s.name), "%s", c.name);
    // Copies the list with the NUL that c_str adds; the next line puts one more behind it, so the
    // list is terminated even when empty.
    std::memcpy(s.defines, c.defines.c_str(), c.defines.size() + 1);
    s.defines[c.defines.size() + 1] = 0;
    char out[260];
    ASSERT_TRUE(get_shader_cache_name(&s, out, sizeof(out))) << c.name;
    EXPECT_STREQ(out, c.expected);
  }
  // An encoding that does not fit gives no cache name instead of a cut one.
  Shader s{};
  std::snprintf(s.name, sizeof(s.name), "%s", std::string(200, 'n').c_str());
  // The list is joined from single characters because a literal converted to a string would stop
  // at its first NUL. With the shader name held whole, the result would be 6 + 200 + 1 + 60 + 1 +
  // 2 + 6 = 276 characters, too many for 260.
  std::string longList = std::string(60, 'D') + '\0' + " 1" + '\0';
  std::memcpy(s.defines, longList.c_str(), longList.size() + 1);
  char out[260];
  EXPECT_FALSE(get_shader_cache_name(&s, out, sizeof(out)));
}

TEST_F(Renderer, CompilationWritesCacheWithDependencies) {
  write("inc.sh", "#define MARK 1.0\n");
  write("a.sh", with_include("inc.sh"));
  Shader* s = create_shader("a.sh", nullptr);
  CacheFile c = parse_cache(read("cache/a.sh.cache"));
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.magic, SHADER_CACHE_MAGIC);
  // Each entry point reads the source and its includes again.
  std::vector<std::string> expected = {"a.sh", "shaders/common.sh", "inc.sh", "a.sh", "shaders/common.sh", "inc.sh"};
  EXPECT_EQ(c.deps, expected);
  // The names with their NULs take 5, 18 and 7 bytes, twice over for the two stages, and one NUL
  // ends the list: 61 bytes.
  EXPECT_EQ(c.l, 1 + (5 + 18 + 7) * 2u);
  EXPECT_NE(c.vs.find("MARK 1.0"), std::string::npos);
  EXPECT_NE(c.ps.find("#version 450"), std::string::npos);
  // The loaded shader keeps the repeated names too, each with the file time that a later reload
  // compares.
  ASSERT_EQ(s->deps.size(), 6);
  EXPECT_STREQ(s->deps[2].path, "inc.sh");
  EXPECT_EQ(s->deps[2].time, get_file_time(path("inc.sh").c_str()));
}

TEST_F(Renderer, ValidCacheIsUsedWithoutCompiling) {
  write("inc.sh", "#define MARK 1.0\n");
  write("a.sh", with_include("inc.sh"));
  // Leaves the cache file behind but frees the shader, so the next create cannot simply share the
  // loaded one.
  destroy_shader(create_shader("a.sh", nullptr));
  // Older sources that no longer compile: only the cache can give the shader.
  write("a.sh", BROKEN_VSH);
  set_time("a.sh", -100);
  set_time("inc.sh", -100);
  // The comparison at the end shows that a cache hit does not rewrite the file.
  std::string before = read("cache/a.sh.cache");
  Shader* s = create_shader("a.sh", nullptr);
  EXPECT_NE(s->vs, nullptr);
  EXPECT_NE(s->ps, nullptr);
  EXPECT_EQ(s->deps.size(), 6);
  EXPECT_EQ(read("cache/a.sh.cache"), before);
}

TEST_F(Renderer, StaleCacheIsRecompiledWithCompiler) {
  write("inc.sh", "#define MARK 1.0\n");
  write("a.sh", with_include("inc.sh"));
  destroy_shader(create_shader("a.sh", nullptr));
  // The cache is dated 100 seconds back so that the include is newer even where file times are
  // coarse.
  set_time("cache/a.sh.cache", -100);
  write("inc.sh", "#define MARK 2.0\n");  // newer than the cache
  create_shader("a.sh", nullptr);
  CacheFile c = parse_cache(read("cache/a.sh.cache"));
  ASSERT_TRUE(c.ok);
  // The new value can only come from compiling again; the old cache still held 1.0.
  EXPECT_NE(c.vs.find("MARK 2.0"), std::string::npos);
}

TEST_F(Renderer, StaleCacheIsUsedWithoutCompiler) {
  write("inc.sh", "#define MARK 1.0\n");
  write("a.sh", with_include("inc.sh"));
  destroy_shader(create_shader("a.sh", nullptr));
  // This also moves the program folder, so paths taken before it are no longer valid. The helpers
  // build theirs from the current folder.
  reload_compiler(false);
  EXPECT_EQ(d3d_compile, nullptr);
  set_time("cache/a.sh.cache", -100);
  write("a.sh", BROKEN_VSH);  // newer, and broken
  std::string before = read("cache/a.sh.cache");
  Shader* s = create_shader("a.sh", nullptr);
  // Compiling would fail on the new source, so this shader comes from the cache although its age
  // speaks against it.
  EXPECT_NE(s->vs, nullptr);
  EXPECT_EQ(read("cache/a.sh.cache"), before);
  ASSERT_EQ(s->deps.size(), 6);
  EXPECT_EQ(s->deps[0].time, 0);  // no times without a compiler
  reload_shaders(true);           // nothing is reloaded without a compiler
  EXPECT_FALSE(has_error_message());
}

TEST_F(Renderer, MissingCacheWithoutCompilerIsFatal) {
  write("inc.sh", "#define MARK 1.0\n");
  write("a.sh", with_include("inc.sh"));
  reload_compiler(false);
  // Without a compiler the cache is the only source, and the message says so; with one, the
  // failure names the shader source instead.
  EXPECT_EXIT(create_shader("a.sh", nullptr), ::testing::ExitedWithCode(100),
              "can't create shader from cache for 'a.sh'");
}

TEST_F(Renderer, BrokenSourceWithoutCacheIsFatal) {
  write("a.sh", BROKEN_VSH);
  EXPECT_EXIT(create_shader("a.sh", nullptr), ::testing::ExitedWithCode(100), "can't create shader from 'a.sh'");
}

// Corrupt caches are never fatal: with the compiler the shader is compiled and the
// cache rewritten; the source here is the good one.
TEST_F(Renderer, InvalidCacheIsCompiled) {
  write("inc.sh", "#define MARK 1.0\n");
  write("a.sh", with_include("inc.sh"));
  destroy_shader(create_shader("a.sh", nullptr));
  const std::string good = read("cache/a.sh.cache");
  CacheFile c = parse_cache(good);
  ASSERT_TRUE(c.ok);
  // Overwrites one header field of the good file: the magic is at 0, L at 4, V at 8 and P at 12.
  auto with_u32 = [&](size_t at, uint32_t v) {
    std::string s = good;
    std::memcpy(s.data() + at, &v, 4);
    return s;
  };
  // Builds a header with the right magic, so that a hand-made file gets past that check and fails
  // on its contents.
  auto header = [](uint32_t l, uint32_t v, uint32_t p) {
    std::string s(16, '\0');
    uint32_t f[4] = {SHADER_CACHE_MAGIC, l, v, p};
    std::memcpy(s.data(), f, 16);
    return s;
  };
  // In "unterminated dependency" L covers just the four letters of "a.sh", with no NUL. The
  // over-long name is 300 letters and its NUL, hence 301. "code the device refuses" has consistent
  // lengths and an empty list, so only creating the shader can reveal it.
  struct Case {
    const char* what;
    std::string data;
  } cases[] = {
      {"wrong magic", with_u32(0, 0x20100716)},
      {"truncated header", good.substr(0, 10)},
      {"truncated code", good.substr(0, good.size() - 5)},
      {"L past the end", with_u32(4, 0xFFFFFFF0u)},
      {"V past the end", with_u32(8, c.v + 100)},
      {"P past the end", with_u32(12, 0x7FFFFFFF)},
      {"unterminated dependency", header(4, 1, 1) + "a.sh" + "x" + "y"},
      {"over-long dependency", header(301, 1, 1) + std::string(300, 'd') + '\0' + "x" + "y"},
      {"code the device refuses", header(1, 4, 4) + '\0' + "bad!" + "bad!"},
      {"empty file", ""},
  };
  for (const Case& k : cases) {
    write("cache/a.sh.cache", k.data);
    // With a date in the future, only the contents can make the cache be rejected.
    set_time("cache/a.sh.cache", 100);  // never stale by time
    Shader* s = create_shader("a.sh", nullptr);
    EXPECT_NE(s->vs, nullptr) << k.what;
    // Six dependencies and a readable cache file show that the source was compiled and the result
    // saved again.
    EXPECT_EQ(s->deps.size(), 6) << k.what;
    CacheFile again = parse_cache(read("cache/a.sh.cache"));
    EXPECT_TRUE(again.ok) << k.what;
    // Without this the next round would share the loaded shader and never read its cache file.
    destroy_shader(s);
  }
}

TEST_F(Renderer, WithoutCacheFolderShadersWorkAndNothingIsWritten) {
  fs::remove_all(path("cache"));
  write("inc.sh", "#define MARK 1.0\n");
  write("a.sh", with_include("inc.sh"));
  Shader* s = create_shader("a.sh", nullptr);
  EXPECT_NE(s->vs, nullptr);
  // Compiling does not bring the folder back.
  EXPECT_FALSE(fs::exists(path("cache")));
}

TEST_F(Renderer, TouchingSharedIncludeReloadsExactlyItsShaders) {
  write("inc.sh", "#define MARK 1.0\n");
  write("other.sh", "#define MARK 3.0\n");
  for (const char* n : {"a.sh", "b.sh", "c.sh"}) write(n, with_include("inc.sh"));
  write("d.sh", with_include("other.sh"));
  Shader* s[4] = {create_shader("a.sh", nullptr), create_shader("b.sh", nullptr), create_shader("c.sh", nullptr),
                  create_shader("d.sh", nullptr)};
  IDirect3DVertexShader9* before[4];
  for (int i = 0; i < 4; i++) before[i] = s[i]->vs;
  // A first pass with unchanged files sets the baseline: shader objects keep their addresses
  // unless something is reloaded.
  reload_shaders(false);
  for (int i = 0; i < 4; i++) EXPECT_EQ(s[i]->vs, before[i]) << "unchanged files reload nothing";

  // Only the date changes, not the text, which is enough to count as changed. d.sh uses another
  // include and must keep its shader.
  set_time("inc.sh", 50);
  reload_shaders(false);
  for (int i = 0; i < 3; i++) EXPECT_NE(s[i]->vs, before[i]) << i;
  EXPECT_EQ(s[3]->vs, before[3]);
  EXPECT_FALSE(has_error_message());

  IDirect3DVertexShader9* d = s[3]->vs;
  // The argument true reloads without asking for changed dates, so now d.sh gets a new shader too.
  reload_shaders(true);
  EXPECT_NE(s[3]->vs, d);
}

TEST_F(Renderer, ReloadKeepsOldShaderOnSyntaxError) {
  write("inc.sh", "#define MARK 1.0\n");
  write("a.sh", with_include("inc.sh"));
  Shader* s = create_shader("a.sh", nullptr);
  IDirect3DVertexShader9* oldVs = s->vs;
  IDirect3DPixelShader9* oldPs = s->ps;
  std::string cache = read("cache/a.sh.cache");

  write("a.sh", BROKEN_VSH);
  // The later date guarantees a difference from the recorded time, even when both writes fall into
  // the same clock step.
  set_time("a.sh", 50);
  reload_shaders(false);
  EXPECT_EQ(s->vs, oldVs);
  EXPECT_EQ(s->ps, oldPs);
  ASSERT_TRUE(has_error_message());
  std::string err = get_error_message();
  // Searching backwards from position 0 tests whether the message starts with this text.
  EXPECT_EQ(err.rfind("HLSL 'a.sh', func 'vsh':\na.sh(3", 0), 0u) << err;
  EXPECT_NE(err.find("\nFAILED to reload shader 'a.sh'"), std::string::npos) << err;
  EXPECT_EQ(read("cache/a.sh.cache"), cache);

  // Not retried until a file changes again; the error line stays.
  reload_shaders(false);
  EXPECT_EQ(get_error_message(), err);

  write("a.sh", with_include("inc.sh"));
  // The date must differ from the 50 seconds set for the failed attempt, or the repaired file
  // would count as already tried. Success then clears the error line.
  set_time("a.sh", 100);
  reload_shaders(false);
  EXPECT_NE(s->vs, oldVs);
  EXPECT_FALSE(has_error_message());
}

// A pair whose stages compile but do not link is no shader: the working pair stays,
// and the reason is on the error line and in the log.
TEST_F(Renderer, ReloadKeepsOldShaderWhenTheStagesDoNotLink) {
  write("inc.sh", "#define MARK 1.0\n");
  write("b.sh", with_include("inc.sh"));
  Shader* s = create_shader("b.sh", nullptr);
  IDirect3DVertexShader9* oldVs = s->vs;
  IDirect3DPixelShader9* oldPs = s->ps;
  std::string cache = read("cache/b.sh.cache");

  // Both stages compile, so the failure comes only when they are joined. The linker's text names
  // the input that the vertex stage does not supply.
  write("b.sh", UNLINKABLE_PAIR);
  set_time("b.sh", 50);
  reload_shaders(false);
  EXPECT_EQ(s->vs, oldVs);
  EXPECT_EQ(s->ps, oldPs);
  ASSERT_TRUE(has_error_message());
  std::string err = get_error_message();
  EXPECT_EQ(err.rfind("HLSL 'b.sh': the stages do not link:\n", 0), 0u) << err;
  EXPECT_NE(err.find("never_written"), std::string::npos) << err;
  EXPECT_NE(err.find("\nFAILED to reload shader 'b.sh'"), std::string::npos) << err;
  // The cache still holds the working pair, so a restart would not pick up the one that failed.
  EXPECT_EQ(read("cache/b.sh.cache"), cache);
  // Log lines may still be held in memory, so they are flushed before the file is read.
  flush_debug_log();
  std::string log = qmtest::read_file(std::string(get_appdata_folder_path("log.txt")));
  EXPECT_NE(log.find("d3d9: shader pair does not link"), std::string::npos) << "the layer logs to log.txt";
}

}  // namespace
