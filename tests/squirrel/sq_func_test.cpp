// Script function handles: lookup by name, environments held weakly, argument pushing,
// result conversion and the errors a call reports.
#include <gtest/gtest.h>

#include <string>

#include "core/allocator.h"
#include "sq_test_util.h"
#include "squirrel/sqVec4f.h"

using sqbind::SqFunc;
using sqbind::SqObject;
using sqbind::SquirrelError;

namespace {

void fail_native(const char* message) { throw SquirrelError(message); }
// Reads one lane, which is enough to show that the vector reached the script and came back.
float vec_x(vec4f v) { return v_getx(v); }

// Defines the script functions in the root table, where a handle built from a VM and a name looks
// them up.
class SqFuncTest : public sqtest::VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    // No constructor is bound: scripts here receive vec4f instances from native calls and do not
    // create them.
    sqbind::create_class(vm, "vec4f", nullptr, sqbind::class_tag<SqVec4f>()).release();
    sqbind::bind_global(vm, &fail_native, "fail_native");
    sqbind::bind_global(vm, &vec_x, "vec_x");
    ASSERT_TRUE(run(
        "function nothing() {}"
        "function one() { return 1 }"
        "function two() { return 2 }"
        "function text() { return \"2\" }"
        "function add(a, b) { return a + b }"
        "function concat(s, n) { return s + n }"
        "function who() { return this.name }"
        "function throws() { throw \"script says no\" }"
        "function native_throws() { fail_native(\"native says no\") }"
        "function bump(v) { return vec_x(v) }"
        "function kind(o) { return typeof o }"));
  }
  // Runs fn, which must throw SquirrelError with exactly this message and leave the VM stack at
  // its earlier height.
  template <class Fn> void expectError(Fn&& fn, const char* message) {
    SQInteger top = sq_gettop(vm);
    try {
      fn();
      ADD_FAILURE() << "no SquirrelError, expected " << message;
    } catch (const SquirrelError& e) {
      EXPECT_STREQ(e.message, message);
    }
    EXPECT_EQ(sq_gettop(vm), top);
  }
};

// A failed lookup prints nothing and leaves a null handle; the error comes when the handle is
// called. A default-constructed handle behaves the same way.
TEST_F(SqFuncTest, MissingNameGivesNullHandleSilently) {
  std::string out = sqtest::captured([&] {
    SqFunc<void> f(vm, "generate_world");
    EXPECT_TRUE(f.isNull());
    expectError([&] { f.call(); }, "SqFunc<> call failed");
  });
  EXPECT_EQ(out.find("generate_world"), std::string::npos);
  SqFunc<void> empty;
  EXPECT_TRUE(empty.isNull());
  expectError([&] { empty.call(); }, "SqFunc<> call failed");
}

TEST_F(SqFuncTest, ResultsConvertByType) {
  // nothing() returns null, which converts to false for a bool result.
  EXPECT_FALSE(SqFunc<bool>(vm, "nothing").call());
  EXPECT_TRUE(SqFunc<bool>(vm, "one").call());
  EXPECT_EQ(SqFunc<int>(vm, "add").call(2, 3), 5);
  EXPECT_FLOAT_EQ(SqFunc<float>(vm, "two").call(), 2.0f);
  EXPECT_FLOAT_EQ(SqFunc<float>(vm, "add").call(0.25f, 0.5f), 0.75f);
  EXPECT_STREQ(SqFunc<SqObject>(vm, "concat").call("n=", 4).toString(), "n=4");
  // The string "2" is not parsed as a number, so both the float and int conversions throw.
  SqFunc<float> text(vm, "text");
  expectError([&] { text.call(); }, "sq_get*() failed (type error)");
  SqFunc<int> textInt(vm, "text");
  expectError([&] { textInt.call(); }, "sq_get*() failed (type error)");
  SqObject table = sqbind::newTable(vm, 0);
  EXPECT_STREQ(SqFunc<SqObject>(vm, "kind").call(table).toString(), "table");
}

TEST_F(SqFuncTest, EnvironmentIsTheCallsThisAndIsHeldWeakly) {
  ASSERT_TRUE(run("obj <- { name = \"obj\", function get() { return name } }; other <- { name = \"other\" }"));
  SqFunc<SqObject> get;
  // bind() finds the function in the given table and also makes that table the call's `this`.
  get.bind(vm, global("obj"), "get");
  EXPECT_FALSE(get.isNull());
  EXPECT_STREQ(get.call().toString(), "obj");
  // Only `this` changes: the function still comes from obj but now reads the name of other.
  get.setEnv(global("other"));
  EXPECT_STREQ(get.call().toString(), "other");

  // Binding to obj again makes it the environment once more, so clearing the script variable next
  // drops the last strong reference to the table.
  get.bind(vm, global("obj"), "get");
  ASSERT_TRUE(run("obj = null"));
  sq_collectgarbage(vm);
  EXPECT_TRUE(get.isNull());  // the function is still held, its table is gone
  EXPECT_FALSE(get.func.isNull());
}

TEST_F(SqFuncTest, HandleFromAFunctionValue) {
  SqFunc<int> f(vm, global("add"));
  EXPECT_EQ(f.call(20, 22), 42);
  // Without an explicit environment the call runs on the root table, so who() finds the root slot
  // "name", even though it is set after the handle was made.
  SqFunc<SqObject> who(vm, global("who"));
  ASSERT_TRUE(run("name <- \"root\""));
  EXPECT_STREQ(who.call().toString(), "root");
}

// An integer is not reference counted and cannot be held by a weak reference. The handle therefore
// counts as null although its function exists, and the message differs from that of a missing
// function.
TEST_F(SqFuncTest, EnvironmentThatIsNoReferenceCannotBePushed) {
  SqFunc<int> f(vm, "one");
  sq_pushinteger(vm, 3);
  SqObject three;
  three.fromStack(vm, -1);
  sq_pop(vm, 1);
  f.setEnv(three);
  EXPECT_TRUE(f.isNull());
  expectError([&] { f.call(); }, "SqFunc: can't deref weakptr to object");
}

// The native vector is wrapped in a script instance for each call, which is why typeof reports
// "instance".
TEST_F(SqFuncTest, Vec4fArgumentIsANewInstance) {
  SqFunc<float> bump(vm, "bump");
  vec4f v = v_make(1.5f, 2, 3, 4);
  EXPECT_FLOAT_EQ(bump.call(v), 1.5f);
  EXPECT_FLOAT_EQ(v_getx(v), 1.5f);
  SqFunc<SqObject> kind(vm, "kind");
  EXPECT_STREQ(kind.call(v).toString(), "instance");
}

// A script throw prints its text and reaches the caller as the general call error. A native error
// keeps its own message and prints no call stack.
TEST_F(SqFuncTest, ErrorsOfTheCall) {
  SqFunc<void> throws(vm, "throws"), nativeThrows(vm, "native_throws");
  std::string out = sqtest::captured([&] { expectError([&] { throws.call(); }, "SqFunc<> call failed"); });
  EXPECT_NE(out.find("ERROR: script says no"), std::string::npos) << out;
  out = sqtest::captured([&] { expectError([&] { nativeThrows.call(); }, "native says no"); });
  EXPECT_EQ(out.find("CALLSTACK"), std::string::npos) << out;
}

}  // namespace
