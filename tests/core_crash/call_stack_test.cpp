// Call stacks of debug_dump_stack, their text, the bounded report writer and the
// symbol loading of modules found by path.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/crashReport.h"
#include "crash/crash.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Each entry of a formatted call stack, from its "  0x" to the next one.
std::vector<std::string> frame_entries(const std::string& text) {
  // An entry starts at a newline, two spaces and "0x", so source lines, which are indented deeper,
  // stay inside the entry of their frame. Text without such a start gives an empty list.
  std::vector<std::string> out;
  size_t at = text.find("\n  0x");
  while (at != std::string::npos) {
    size_t next = text.find("\n  0x", at + 1);
    // Adding 1 to at drops the newline the match begins with, and taking 1 off the length drops
    // the newline before the next entry. The last entry runs to the end of the text and keeps its
    // final newline.
    out.push_back(text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
    at = next;
  }
  return out;
}

__attribute__((noinline)) int dump_from_here(const char* title, int skip) {
  // The value is the number of the line just below, so the call to debug_dump_stack must stay
  // directly under this one. The first test looks for that number in the stack text.
  int line = __LINE__ + 1;
  debug_dump_stack(title, skip);
  asm volatile("" ::: "memory");  // keeps this frame on the stack
  return line;
}

TEST(DebugDumpStack, StartsWithItsOwnFrameAndNamesOurSourceLines) {
  CaptureStdout();
  int line = dump_from_here(nullptr, 0);
  std::string out = GetCapturedStdout();
  ASSERT_EQ(out.rfind("Call stack (", 0), 0u) << out;
  // The printed text is also left in the global crash_report_text, without the extra newline that
  // goes to standard output.
  EXPECT_EQ(out, std::string(crash_report_text) + "\n");
  std::vector<std::string> frames = frame_entries(out);
  ASSERT_GE(frames.size(), 3u) << out;
  // The count in the header must match the entries found by splitting the text, so a frame that is
  // counted but not printed shows up here.
  EXPECT_EQ(out.rfind("Call stack (" + std::to_string(frames.size()) + " frames):\n", 0), 0u) << out;
  EXPECT_NE(frames[0].find(" test_core_crash! debug_dump_stack(char const*, int)  +"), std::string::npos) << out;
  // Source files are named by their build path without the leading "/".
  const std::string src_dir = std::string(QM_SOURCE_DIR).substr(1);
  // The source position is sought inside frames[0], on a line of its own indented by six spaces,
  // which ties it to this frame and not just to the text.
  EXPECT_NE(frames[0].find("\n      " + src_dir + "/src/core/crashReport.cpp("), std::string::npos) << out;
  EXPECT_NE(frames[1].find(" test_core_crash! (anonymous namespace)::dump_from_here(char const*, int)  +"),
            std::string::npos) << out;
  EXPECT_NE(frames[1].find("tests/core_crash/call_stack_test.cpp(" + std::to_string(line) + ")    +"),
            std::string::npos) << out;
}

TEST(DebugDumpStack, SkipLeavesOutInnerFramesAndTitleIsPrefixed) {
  CaptureStdout();
  dump_from_here("boom", 1);
  std::string out = GetCapturedStdout();
  ASSERT_EQ(out.rfind("boom: Call stack (", 0), 0u) << out;
  std::vector<std::string> frames = frame_entries(out);
  ASSERT_GE(frames.size(), 2u) << out;
  // A skip of 1 leaves out debug_dump_stack itself, so its caller comes first and the test body
  // second.
  EXPECT_NE(frames[0].find("dump_from_here(char const*, int)"), std::string::npos) << out;
  EXPECT_NE(frames[1].find("_Test::TestBody()"), std::string::npos) << out;
}

TEST(CallStackText, UnknownAddressesAndEmptyList) {
  // The frame list is shared global state, filled by hand here. NO_STACK_FRAME ends it, so one
  // address before the marker is counted as 1 frame, and the marker at index 0 gives the empty
  // list below.
  stack_frames[0] = 0x10;
  stack_frame_exact[0] = false;
  stack_frames[1] = NO_STACK_FRAME;
  EXPECT_STREQ(format_call_stack(), "Call stack (1 frames):\n  0x10 --unknown--\n");
  stack_frames[0] = NO_STACK_FRAME;
  EXPECT_STREQ(format_call_stack(), "Call stack (0 frames):\n");
}

TEST(CallStackText, WriterCutsAtTheLastCharacterAndThenStops) {
  // Of the 16 bytes one is for the terminator: the first piece takes 10, the second only 5 of its
  // 10 characters, "abcde". After that left is 0 and later pieces change nothing.
  char buf[16];
  ReportWriter w(buf, sizeof(buf));
  w.print("%s", "0123456789");
  w.print("%s", "abcdefghij");
  EXPECT_STREQ(buf, "0123456789abcde");
  EXPECT_EQ(w.left, 0);
  w.print("x");
  EXPECT_STREQ(buf, "0123456789abcde");

  // A piece that fits exactly, terminator included, is not cut.
  ReportWriter exact(buf, sizeof(buf));
  exact.print("%s", "123456789012345");
  EXPECT_STREQ(buf, "123456789012345");
  exact.print("y");
  EXPECT_STREQ(buf, "123456789012345");
}

// Gives debug_dump_stack the argument-free signature that probe_call expects. The last test also
// uses its address as a known place inside the test program.
void dump_stack_plain() { debug_dump_stack(nullptr, 0); }

TEST(SymhlpLoad, FindsBaseAndSizeOfALibraryLoadedLater) {
  ASSERT_TRUE(crash::symbols_init());  // the session sees the process before the library comes
  void* lib = dlopen(CRASH_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto probe_call = reinterpret_cast<void (*)(void (*)())>(dlsym(lib, "probe_call"));
  ASSERT_NE(probe_call, nullptr);
  Dl_info info;
  // dladdr asks the dynamic loader for the library's base, a value independent of
  // crash::find_module that the result can be checked against.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(probe_call), &info), 0);
  uintptr_t fn = reinterpret_cast<uintptr_t>(probe_call);

  CaptureStdout();
  bool loaded = symhlp_load(CRASH_PROBE_PATH, 0, 0);
  std::string out = GetCapturedStdout();
  EXPECT_TRUE(loaded);
  uintptr_t base = 0, size = 0;
  ASSERT_TRUE(crash::find_module(CRASH_PROBE_PATH, base, size));
  EXPECT_EQ(base, reinterpret_cast<uintptr_t>(info.dli_fbase));
  // The module has to reach past probe_call, so its size must be larger than that function's
  // offset from the base.
  EXPECT_GT(size, fn - base);
  char expect[512];
  snprintf(expect, sizeof(expect), "symhlp_load: <%s> base=%08llX size=%08llX\n", CRASH_PROBE_PATH,
           (unsigned long long)base, (unsigned long long)size);
  EXPECT_EQ(out, expect);

  // By file name too, in any case.
  uintptr_t base2 = 0, size2 = 0;
  // Only the file name is given here, in upper case, and it must lead to the same module as the
  // full path.
  EXPECT_TRUE(crash::find_module("LIBCORE_CRASH_PROBE.SO", base2, size2));
  EXPECT_EQ(base2, base);
  EXPECT_EQ(size2, size);

  // A stack through the library names it, its function and its source.
  CaptureStdout();
  // The library calls back into the program, so its own frame lies between two frames of the test
  // program.
  probe_call(dump_stack_plain);
  out = GetCapturedStdout();
  EXPECT_NE(out.find(" libcore_crash_probe.so! probe_call  +"), std::string::npos) << out;
  EXPECT_NE(out.find("tests/core_crash/probe/probe.cpp("), std::string::npos) << out;

  CaptureStdout();
  // Unloading the symbols comes before dlclose, while the library is still mapped, and the logged
  // line has to show the same base as the load.
  EXPECT_TRUE(symhlp_unload(CRASH_PROBE_PATH, 0));
  out = GetCapturedStdout();
  snprintf(expect, sizeof(expect), "symhlp_unload: <%s> base=%08llX\n", CRASH_PROBE_PATH,
           (unsigned long long)base);
  EXPECT_EQ(out, expect);
  dlclose(lib);
}

TEST(SymhlpLoad, UnknownModuleIsLoggedAndFails) {
  CaptureStdout();
  // Both calls write their log line even when the module is not found, with zeros for base and
  // size, and report the failure through the return value.
  bool loaded = symhlp_load("no_such_module.so", 0, 0);
  bool unloaded = symhlp_unload("no_such_module.so", 0);
  std::string out = GetCapturedStdout();
  EXPECT_FALSE(loaded);
  EXPECT_FALSE(unloaded);
  EXPECT_EQ(out,
            "symhlp_load: <no_such_module.so> base=00000000 size=00000000\n"
            "symhlp_unload: <no_such_module.so> base=00000000\n");
}

TEST(SymhlpLoad, InstallingTheHandlerLoadsTheProgramFirst) {
  Dl_info info;
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&dump_stack_plain), &info), 0);
  CaptureStdout();
  set_except_report_handler();
  std::string out = GetCapturedStdout();
  uintptr_t base = 0, size = 0;
  ASSERT_TRUE(crash::find_module(crash::program_path(), base, size));
  EXPECT_EQ(base, reinterpret_cast<uintptr_t>(info.dli_fbase));
  // A Linux path can take up to 4096 bytes, so the buffer leaves about 100 for the fixed text and
  // the two numbers.
  char expect[4200];
  snprintf(expect, sizeof(expect), "symhlp_load: <%s> base=%08llX size=%08llX\n", crash::program_path(),
           (unsigned long long)base, (unsigned long long)size);
  // Comparing the whole output also proves that installing the handler prints nothing besides this
  // one line.
  EXPECT_EQ(out, expect);
}

}  // namespace
