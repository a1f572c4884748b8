// Script VMs: running files, the compiler and runtime error reports, sq_debug_object
// and a VM that stays usable after any number of native errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sq_test_util.h"
#include "squirrel/sqInternals.h"
#include "test_env.h"

using sqbind::SqObject;
using sqbind::SquirrelError;

namespace {

// Throws a C++ exception from inside a script call, which then has to travel through the VM's own
// frames to reach the test.
void fail_native(const char* message) { throw SquirrelError(message); }
int plain(int v) { return v + 1; }

// Calls the script function `name` through a handle from inside a native function.
int call_back(const char* name, SQVM* vm) {
  sqbind::SqFunc<int> f(vm, name);
  // The argument is fixed at 1, so an error raised by the callee carries 1 whatever number the
  // outer script call was given.
  return f.call(1);
}

// Binds three natives that succeed, throw and call back into the script, and writes script files
// into a folder of its own.
class SqVmTest : public sqtest::VmTest {
 protected:
  std::string dir;
  void SetUp() override {
    VmTest::SetUp();
    dir = qmtest::make_temp_dir("sqvm");
    sqbind::bind_global(vm, &fail_native, "fail_native");
    sqbind::bind_global(vm, &plain, "plain");
    sqbind::bind_global(vm, &call_back, "call_back");
  }
  std::string file(const char* name, const std::string& text) {
    std::string path = dir + "/" + name;
    qmtest::write_file(path, text);
    return path;
  }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(SqVmTest, RunFileOfMissingFileIsSilent) {
  // Only the false result tells the caller that the file is absent; nothing is logged.
  std::string out = sqtest::captured([&] { EXPECT_FALSE(sqbind::run_file(vm, (dir + "/none.nut").c_str())); });
  EXPECT_EQ(out, "");
  EXPECT_FALSE(sqbind::compile_file(vm, dir.c_str()));  // a folder is not a script
}

TEST_F(SqVmTest, RunFileRunsInTheRootTable) {
  // Mixes both line endings to show that neither disturbs the compiler.
  std::string path = file("ok.nut", "x <- 41;\r\nx += 1;\n");
  EXPECT_TRUE(sqbind::run_file(vm, path.c_str()));
  EXPECT_EQ(global("x").toInt(), 42);
  // An empty file is a valid script with nothing to do. The temporary path lives until the whole
  // expression ends, so c_str() stays valid during the call.
  EXPECT_TRUE(sqbind::run_file(vm, file("empty.nut", "").c_str()));
}

TEST_F(SqVmTest, RuntimeErrorReportsCallStackAndLocals) {
  std::string text;
  for (int i = 1; i < 11; ++i) text += "// filler\n";
  text +=
      "function f(a) {\n"                          // line 11
      "  local flag = false, half = 0.5, s = \"str\", n = null, t = {}, arr = [1]; local i = 7;\n"
      "  return a.nope;\n"                         // line 13
      "}\n"
      "function main() {\n"
      "  f({});\n"                                  // line 16
      "}\n"
      "main();\n";
  std::string path = file("a.nut", text);
  std::string out = sqtest::captured([&] { EXPECT_FALSE(sqbind::run_file(vm, path.c_str())); });
  EXPECT_TRUE(contains(out, "\nCALLSTACK\n")) << out;
  // The innermost frame carries the message and the line of the failing read. Its callers follow
  // as plain CALLSTACK lines with the line of their call.
  EXPECT_TRUE(contains(out, "bin/" + path + "(13): ERROR: the index 'nope' does not exist (in f())\n")) << out;
  EXPECT_TRUE(contains(out, "bin/" + path + "(16): function main() (CALLSTACK)\n")) << out;
  EXPECT_TRUE(contains(out, "\nLOCALS\n")) << out;
  // Parameters and this are listed along with the declared locals. Strings are quoted, and
  // containers show their type without their contents.
  for (const char* line : {"[flag] false\n", "[half] 0.5\n", "[s] \"str\"\n", "[n] NULL\n", "[t] TABLE\n",
                           "[arr] ARRAY\n", "[i] 7\n", "[a] TABLE\n", "[this] TABLE\n"})
    EXPECT_TRUE(contains(out, line)) << line << out;
  EXPECT_LT(out.find("CALLSTACK"), out.find("LOCALS"));
}

TEST_F(SqVmTest, NonStringErrorIsUnknown) {
  // The thrown value is an integer, so the report has no text to print, but it still names the
  // function.
  std::string out = sqtest::captured([&] { EXPECT_FALSE(run("function g() { throw 5 } g()")); });
  EXPECT_TRUE(contains(out, "): ERROR: unknown (in g())")) << out;
}

TEST_F(SqVmTest, CompileErrorReportsLineAndColumn) {
  SQInteger top = sq_gettop(vm);
  std::string out = sqtest::captured([&] {
    // The 17 is the exact length of the text: 7 characters, a line break and 9 more. The error
    // lies on the second line, hence the 2 in the report.
    EXPECT_FALSE(sqbind::compile_buffer(vm, "x <- 1;\nlocal = ;", 17, "bad.nut"));
  });
  EXPECT_TRUE(contains(out, "bin/bad.nut(2,")) << out;
  EXPECT_TRUE(contains(out, "): error: ")) << out;
  EXPECT_EQ(sq_gettop(vm), top);
}

TEST_F(SqVmTest, LocalsAreListedForTwentyLevelsAtMost) {
  std::string out = sqtest::captured([&] {
    EXPECT_FALSE(run("function deep(n) { local marker = n; if (n == 0) throw \"bottom\"; deep(n - 1) } deep(30)"));
  });
  int markers = 0;
  for (size_t at = out.find("[marker]"); at != std::string::npos; at = out.find("[marker]", at + 1)) ++markers;
  // The levels go from 0 to 19, which leaves 19 for script frames. The innermost has marker 0 and
  // the last one shown has 18, so 19 must be absent.
  EXPECT_EQ(markers, 19);  // level 0 is the error handler itself
  EXPECT_TRUE(contains(out, "[marker] 0\n"));
  EXPECT_FALSE(contains(out, "[marker] 19\n"));
}

TEST_F(SqVmTest, DebugObjectDescribesValues) {
  ASSERT_TRUE(run("i <- 7; s <- \"abc\"; t <- {}"));
  SqObject i = global("i"), s = global("s"), plainFn = global("plain");
  // The order of the calls is the order of the lines compared below: an integer prints as (null),
  // a string as its bare text, a native function as an address.
  std::string out = sqtest::captured([&] {
    sq_debug_object(&i.object);
    sq_debug_object(&s.object);
    sq_debug_object(&plainFn.object);
  });
  char expected[64];
  // The address printed is that of the binding thunk for this signature, not of plain itself,
  // because the thunk is what the VM calls.
  std::snprintf(expected, sizeof(expected), "(native func %p)",
                reinterpret_cast<void*>(&sqbind::FuncThunk<int (*)(int)>::call));
  EXPECT_EQ(out, std::string("(null)\nabc\n") + expected + "\n");
}

TEST_F(SqVmTest, CloseOfNullVmDoesNothing) { sqbind::close_vm(nullptr); }

TEST_F(SqVmTest, ThousandNativeErrorsLeaveTheVmUsable) {
  ASSERT_TRUE(run("function bad(x) { return fail_native(\"nope\" + x) }"
                  "function nested(x) { return call_back(\"bad\", x) }"
                  "function good(x) { return plain(x) * 2 }"));
  sqbind::SqFunc<int> bad(vm, "bad"), nested(vm, "nested"), good(vm, "good");
  SQInteger top = sq_gettop(vm);
  std::string out = sqtest::captured([&] {
    for (int i = 0; i < 1000; ++i) {
      try {
        (i % 2 ? nested : bad).call(i);
        ADD_FAILURE() << "no error at " << i;
        // Stops at the first wrong round, so one defect does not produce a thousand failures.
        break;
      } catch (const SquirrelError& e) {
        // Round 4 expects "nope4", while round 7 expects "nope1", because call_back passes 1
        // instead of i.
        if (std::string(e.message) != (i % 2 ? "nope1" : "nope" + std::to_string(i))) {
          ADD_FAILURE() << i << ": " << e.message;
          break;
        }
      }
    }
  });
  // An error thrown by a native goes to the C++ caller as an exception and is not reported as a
  // script runtime error.
  EXPECT_FALSE(contains(out, "CALLSTACK"));
  EXPECT_EQ(sq_gettop(vm), top);
  // The exception skips the VM's normal returns, so its counters must be wound back by hand. A
  // leak of one per round would stand at 1000 here.
  auto state = sqbind::internal::vm_call_state(vm);
  EXPECT_EQ(state.nativeCalls, 0);
  EXPECT_EQ(state.callFrames, 0);
  EXPECT_EQ(state.traps, 0);
  // plain(20) is 21, doubled to 42, so calls from script into natives still work.
  EXPECT_EQ(good.call(20), 42);
  std::string path = file("after.nut", "after <- plain(1)");
  EXPECT_TRUE(sqbind::run_file(vm, path.c_str()));
  EXPECT_EQ(global("after").toInt(), 2);
}

TEST_F(SqVmTest, NativeErrorPassesThroughRunFile) {
  std::string path = file("throws.nut", "x <- 1; fail_native(\"from file\"); x = 2;");
  try {
    // run_file returns false for script errors but lets a native's exception through.
    sqbind::run_file(vm, path.c_str());
    ADD_FAILURE() << "no error";
  } catch (const SquirrelError& e) {
    EXPECT_STREQ(e.message, "from file");
  }
  // The assignment before the failing call took effect and the one after it did not.
  EXPECT_EQ(global("x").toInt(), 1);
}

}  // namespace
