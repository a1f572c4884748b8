// Class registry, binders and call thunks: argument and result conversions by native
// type, `this` checks, instance ownership and the travel of native errors.
#include <gtest/gtest.h>

#include <string>

#include "core/allocator.h"
#include "sq_test_util.h"
#include "squirrel/sqVec4f.h"

using sqbind::SqObject;
using sqbind::SquirrelError;

struct TestThing {
  int value;
  int get() { return value; }
  void set(int v) { value = v; }
  // Scaling b by 10 makes its fraction visible in an integer result: 0.25 adds int(2.5) = 2.
  int plus(int a, float b) const { return value + a + int(b * 10); }
};
// Has the same layout as TestThing, so reading one as the other would yield a plausible value;
// only the type checks can reveal the mix-up.
struct OtherThing {
  int value;
};

// Counts runs of the release hook; the fixture's SetUp resets it to 0 for each test.
static int thing_releases = 0;
// Frees with dlfree because new_block allocates with dlmalloc; the two must stay paired.
static SQInteger release_thing(SQUserPointer p, SQInteger) {
  ++thing_releases;
  dlfree(p);
  return 0;
}

// Both tags hold 0, so classes are told apart by the tag's address and not by its value.
template <> int32_t sqbind::ClassTag<TestThing>::uniqueTag = 0;
template <> int32_t sqbind::ClassTag<OtherThing>::uniqueTag = 0;
namespace sqbind {
// Supplies the script name and release hook for instances made from a returned native pointer,
// such as the result of thing_make.
template <> struct ScriptClass<TestThing> {
  static constexpr const char* name = "TestThing";
  static constexpr SQRELEASEHOOK release = release_thing;
};
template <> struct ScriptClass<OtherThing> {
  static constexpr const char* name = "OtherThing";
  static constexpr SQRELEASEHOOK release = release_vec4f;  // a plain dlfree
};
}  // namespace sqbind

namespace {

// No constructor runs on the raw block, so T must be a plain struct with a value member.
template <class T> T* new_block(int value) {
  T* p = static_cast<T*>(dlmalloc(sizeof(T)));
  p->value = value;
  return p;
}

// A bound constructor hands its block to the instance being built through init_script_instance,
// and that instance then owns it.
void make_thing(SQVM* vm, int value) { sqbind::init_script_instance(new_block<TestThing>(value), vm); }
// Attaches no native object, which ConstructorWithoutNativeObjectIsFatal relies on.
void make_nothing(SQVM*, int) {}
TestThing* thing_make(int value) { return new_block<TestThing>(value); }
TestThing* thing_none() { return nullptr; }
OtherThing* other_make(int value) { return new_block<OtherThing>(value); }
// The lanes count up from x, so vec4f(1) holds 1, 2, 3, 4 and sums to 10.
void make_vec(SQVM* vm, float x) {
  SqVec4f* v = static_cast<SqVec4f*>(dlmalloc(sizeof(SqVec4f)));
  v->v = v_make(x, x + 1, x + 2, x + 3);
  sqbind::init_script_instance(v, vm);
}

// The take_ functions record what native code received here, so the argument conversion can be
// checked apart from the conversion of the result.
int got_int;
unsigned got_unsigned;
float got_float;
bool got_bool;
std::string got_text;
TestThing* got_thing;
int got_type;

int take_int(int v) { return got_int = v; }
unsigned take_unsigned(unsigned v) { return got_unsigned = v; }
float take_float(float v) { return got_float = v; }
bool take_bool(bool v) { return got_bool = v; }
void take_text(const char* s) { got_text = s; }
int take_thing(TestThing* t) {
  got_thing = t;
  // The -1 lets a script see that null arrived as a null pointer.
  return t ? t->value : -1;
}
// Two parameters that can both fail to convert show which one is converted first.
int take_thing_after_int(int, TestThing* t) { return t ? 1 : 0; }
// The VM parameter is filled in by the call thunk; scripts pass just the object.
int take_object(const SqObject& o, SQVM* vm) { return got_type = int(o.type()); }
void take_raw(tagSQObject* o) { got_type = int(o->_type); }
float vec_sum(vec4f v) { return v_getx(v) + v_gety(v) + v_getz(v) + v_getw(v); }
vec4f vec_double(vec4f v) { return v_add(v, v); }
const char* text_or_null(int n) { return n ? "yes" : nullptr; }
SqObject pass_object(SqObject o) { return o; }
void fail_native(const char* message) { throw SquirrelError(message); }
int one() { return 1; }
int two() { return 2; }

class SqBindingTest : public sqtest::VmTest {
 protected:
  void SetUp() override {
    // The base SetUp has to come first, because the bindings below need its vm.
    VmTest::SetUp();
    thing_releases = 0;
    sqbind::SqClassDef<TestThing>(vm, "TestThing")
        .ctor(&make_thing)
        .method(&TestThing::get, "get")
        .method(&TestThing::set, "set")
        .method(&TestThing::plus, "plus")
        .staticMethod(&thing_make, "make")
        .staticMethod(&thing_none, "none");
    // Without a constructor bound here, scripts get usable OtherThing instances from make().
    sqbind::SqClassDef<OtherThing>(vm, "OtherThing").staticMethod(&other_make, "make");
    sqbind::SqClassDef<SqVec4f>(vm, "vec4f").ctor(&make_vec);
    sqbind::bind_global(vm, &take_int, "take_int");
    sqbind::bind_global(vm, &take_unsigned, "take_unsigned");
    sqbind::bind_global(vm, &take_float, "take_float");
    sqbind::bind_global(vm, &take_bool, "take_bool");
    sqbind::bind_global(vm, &take_text, "take_text");
    sqbind::bind_global(vm, &take_thing, "take_thing");
    sqbind::bind_global(vm, &take_thing_after_int, "take_thing_after_int");
    sqbind::bind_global(vm, &take_object, "take_object");
    sqbind::bind_global(vm, &take_raw, "take_raw");
    sqbind::bind_global(vm, &vec_sum, "vec_sum");
    sqbind::bind_global(vm, &vec_double, "vec_double");
    sqbind::bind_global(vm, &text_or_null, "text_or_null");
    sqbind::bind_global(vm, &pass_object, "pass_object");
    sqbind::bind_global(vm, &fail_native, "fail_native");
  }
  // Runs code that must fail with a native error carrying message.
  void expectNativeError(const char* code, const char* message) {
    // A native error must leave the stack as deep as it was before the call, so the height is
    // compared after the catch.
    SQInteger top = sq_gettop(vm);
    try {
      // The result of run() is ignored on purpose: a plain script error returns normally and lands
      // on the ADD_FAILURE below.
      run(code);
      ADD_FAILURE() << code << ": no native error";
    } catch (const SquirrelError& e) {
      EXPECT_STREQ(e.message, message) << code;
    }
    EXPECT_EQ(sq_gettop(vm), top);
  }
};

// Asking again for a class with a known tag must return the same class object, with its members
// intact, and not an empty replacement.
TEST_F(SqBindingTest, CreateClassReusesTheBoundClass) {
  SqObject again = sqbind::create_class(vm, "TestThing", nullptr, sqbind::class_tag<TestThing>());
  ASSERT_TRUE(again.isClass());
  EXPECT_EQ(again.object._unVal.pClass, global("TestThing").object._unVal.pClass);
  sq_pushregistrytable(vm);
  sq_pushuserpointer(vm, sqbind::class_tag<TestThing>());
  // sq_get replaces the key on top with the value found; -2 is the registry table beneath it.
  // Classes are stored there under their tag pointer.
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(vm, -2)));
  SqObject registered = sqbind::popValue<SqObject>(vm, -1);
  EXPECT_EQ(registered.object._unVal.pClass, again.object._unVal.pClass);
  ASSERT_TRUE(run("r <- TestThing(3).get()"));  // members survive the second binding
  EXPECT_EQ(global("r").toInt(), 3);
}

TEST_F(SqBindingTest, PushInstanceOfNullAndOfUnknownClass) {
  SQInteger top = sq_gettop(vm);
  // A null pointer is not an error: one script null is pushed and the call reports success.
  EXPECT_TRUE(sqbind::push_instance(vm, nullptr, sqbind::class_tag<TestThing>(), "TestThing", nullptr));
  EXPECT_EQ(sq_gettop(vm), top + 1);
  EXPECT_EQ(sq_gettype(vm, -1), OT_NULL);
  sq_pop(vm, 1);

  // No class is registered under this tag's address, so the lookup has to fail, both printing a
  // message and throwing.
  static int32_t unbound_tag;
  int dummy = 0;
  std::string out = sqtest::captured([&] {
    try {
      sqbind::push_instance(vm, &dummy, &unbound_tag, "Unbound", nullptr);
      ADD_FAILURE() << "no error";
    } catch (const SquirrelError& e) {
      EXPECT_STREQ(e.message, "can't get script class");
    }
  });
  EXPECT_NE(out.find("failed to create Unbound"), std::string::npos);
  EXPECT_EQ(sq_gettop(vm), top);
}

TEST_F(SqBindingTest, MethodsCheckThis) {
  // set() leaves 6, the argument 2.9 is cut to 2, and 0.25 contributes int(2.5) = 2, so the result
  // is 10.
  ASSERT_TRUE(run("t <- TestThing(5); t.set(t.get() + 1); r <- t.plus(2.9, 0.25);"));
  EXPECT_EQ(global("r").toInt(), 6 + 2 + 2);
  // Four wrong values of `this`: an instance of another class, a table, null, and the class itself
  // in place of an instance.
  ASSERT_TRUE(run("errors <- [];"
                  "foreach (self in [OtherThing.make(1), {}, null, TestThing]) {"
                  "  try { TestThing.get.call(self); errors.append(\"none\") } catch (e) { errors.append(e) } }"));
  SqObject errors = global("errors");
  ASSERT_EQ(errors.len(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(errors.getSlot<const char*>(i), "invalid 'this' in C++ method call") << i;
}

// The native type is inherited, so a Derived instance passes both the `this` check in get() and
// the pointer check of take_thing.
TEST_F(SqBindingTest, ScriptDerivedClassIsAccepted) {
  ASSERT_TRUE(run("class Derived extends TestThing { function twice() { return get() * 2 } }"
                  "d <- Derived(21); r <- d.twice(); r2 <- take_thing(d)"));
  EXPECT_EQ(global("r").toInt(), 42);
  EXPECT_EQ(global("r2").toInt(), 21);
}

TEST_F(SqBindingTest, InstancesOwnTheirNativeObjects) {
  ASSERT_TRUE(run("a <- TestThing(1); b <- TestThing.make(2); n <- TestThing.none(); rb <- b.get()"));
  EXPECT_TRUE(global("n").isNull());
  EXPECT_EQ(global("rb").toInt(), 2);
  ASSERT_TRUE(run("a = null; b = null"));
  sq_collectgarbage(vm);
  // One object came from the constructor and one from a returned pointer; both must be released
  // once. The null from none() has nothing to release, so the count is 2.
  EXPECT_EQ(thing_releases, 2);
}

TEST_F(SqBindingTest, NumberAndBoolArguments) {
  // Floats are cut toward zero, so -2.9 becomes -2. A wide integer keeps its low 32 bits, so
  // 0x100000007 becomes 7. Surplus arguments are ignored.
  struct Case {
    const char* code;
    int i;
  } ints[] = {{"take_int(2.9)", 2}, {"take_int(-2.9)", -2}, {"take_int(0x100000007)", 7}, {"take_int(7, 8, 9)", 7}};
  for (const Case& c : ints) {
    ASSERT_TRUE(run(c.code)) << c.code;
    EXPECT_EQ(got_int, c.i) << c.code;
  }
  ASSERT_TRUE(run("r <- take_unsigned(-1)"));
  EXPECT_EQ(got_unsigned, 0xFFFFFFFFu);
  // The unsigned result returns to the script through a signed 32-bit value, so it reads as -1 and
  // not 4294967295.
  EXPECT_EQ(global("r").toInt(), -1);
  ASSERT_TRUE(run("r <- take_float(3)"));
  EXPECT_FLOAT_EQ(got_float, 3.0f);
  EXPECT_TRUE(global("r").isFloat());

  const char* falses[] = {"0", "0.0", "null", "false"};
  for (const char* v : falses) {
    std::string code = std::string("take_bool(") + v + ")";
    // Preset to the opposite of the expected value, so a call that stored nothing would fail the
    // check.
    got_bool = true;
    ASSERT_TRUE(run(code.c_str()));
    EXPECT_FALSE(got_bool) << v;
  }
  // Script truth rules apply: an empty string, array or table is still true.
  const char* trues[] = {"\"\"", "[]", "{}", "0.5"};
  for (const char* v : trues) {
    std::string code = std::string("take_bool(") + v + ")";
    got_bool = false;
    ASSERT_TRUE(run(code.c_str()));
    EXPECT_TRUE(got_bool) << v;
  }
  ASSERT_TRUE(run("take_text(\"hello\")"));
  EXPECT_EQ(got_text, "hello");
}

TEST_F(SqBindingTest, ArgumentTypeErrors) {
  expectNativeError("take_int(\"2\")", "sq_get*() failed (type error)");
  // A missing argument fails the same way as one of the wrong type.
  expectNativeError("take_int()", "sq_get*() failed (type error)");
  expectNativeError("take_float(null)", "sq_get*() failed (type error)");
  expectNativeError("take_text(1)", "sq_get*() failed (type error)");
  expectNativeError("take_thing(OtherThing.make(1))", "getInst: invalid argument type");
  expectNativeError("take_thing(5)", "getInst: invalid argument type");
  // Unlike a pointer parameter, which accepts null, a vec4f passed by value needs a real instance.
  for (const char* v : {"null", "1", "[1, 2, 3, 4]", "TestThing(1)"}) {
    std::string code = std::string("vec_sum(") + v + ")";
    expectNativeError(code.c_str(), "getInst: invalid argument type");
  }
  // Converted from the last argument to the first: the pointer's error wins.
  expectNativeError("take_thing_after_int(\"x\", 5)", "getInst: invalid argument type");
}

TEST_F(SqBindingTest, ObjectAndPointerArguments) {
  ASSERT_TRUE(run("r <- take_thing(null)"));
  EXPECT_EQ(got_thing, nullptr);
  EXPECT_EQ(global("r").toInt(), -1);
  ASSERT_TRUE(run("r <- take_object([1])"));
  EXPECT_EQ(got_type, int(OT_ARRAY));
  // For an SqObject parameter a missing argument arrives as null, where take_int() with no
  // argument throws.
  ASSERT_TRUE(run("r <- take_object()"));
  EXPECT_EQ(got_type, int(OT_NULL));
  ASSERT_TRUE(run("take_raw(\"s\")"));
  EXPECT_EQ(got_type, int(OT_STRING));
}

TEST_F(SqBindingTest, Results) {
  // The returned vector is a new instance, so a == b is false, and a keeps its sum of 10 while b
  // has 20.
  ASSERT_TRUE(run("a <- vec4f(1); b <- vec_double(a); sa <- vec_sum(a); sb <- vec_sum(b); same <- a == b"));
  EXPECT_FLOAT_EQ(global("sa").toFloat(), 1 + 2 + 3 + 4);
  EXPECT_FLOAT_EQ(global("sb").toFloat(), 2 * (1 + 2 + 3 + 4));
  EXPECT_FALSE(global("same").toBool());
  // A null C string becomes script null, and an object passed through native code keeps its
  // identity.
  ASSERT_TRUE(run("y <- text_or_null(1); n <- text_or_null(0); t <- {}; p <- pass_object(t) == t"));
  EXPECT_STREQ(global("y").toString(), "yes");
  EXPECT_TRUE(global("n").isNull());
  EXPECT_TRUE(global("p").toBool());
}

// The error crosses the script function f() and arrives with its own text. No script call stack is
// printed, and the VM stays usable for the next call.
TEST_F(SqBindingTest, NativeErrorReachesTheNativeCallerUnchanged) {
  std::string out = sqtest::captured([&] {
    expectNativeError("function f() { fail_native(\"boom\") } f()", "boom");
  });
  EXPECT_EQ(out.find("CALLSTACK"), std::string::npos) << out;
  ASSERT_TRUE(run("r <- take_int(4)"));
  EXPECT_EQ(global("r").toInt(), 4);
}

TEST_F(SqBindingTest, NativeErrorInsideScriptTryIsSeenByTheScript) {
  // The thunk raises native errors as script errors, so a script try block sees them.
  ASSERT_TRUE(run("caught <- null; try { fail_native(\"inner\") } catch (e) { caught = e } after <- take_int(9)"));
  EXPECT_STREQ(global("caught").toString(), "inner");
  EXPECT_EQ(global("after").toInt(), 9);
  // A later script error is not mistaken for the caught native error, also when it
  // has the same text and when the try block is in an outer function.
  const char* later[] = {
      "throw \"scripted\"",
      "throw \"inner\"",
      "function f() { fail_native(\"deep\") } try { f() } catch (e) {} throw \"deep\"",
  };
  for (const char* code : later) {
    // For a real script error run() returns false and prints a call stack, whereas a native error
    // would leave run() as an exception.
    std::string out = sqtest::captured([&] {
      try {
        EXPECT_FALSE(run(code)) << code;
      } catch (const SquirrelError& e) {
        ADD_FAILURE() << code << ": reported as native: " << e.message;
      }
    });
    EXPECT_NE(out.find("CALLSTACK"), std::string::npos) << code;
  }
  // An uncaught one after all that is still native.
  expectNativeError("fail_native(\"inner\")", "inner");
}

TEST_F(SqBindingTest, NonFiniteNumbersAreRefused) {
  // 1e38 * 100 exceeds the largest float, about 3.4e38, and becomes infinite; infinity minus
  // infinity is NaN. Doubling 3e38 overflows a vector lane in the same way.
  const char* calls[] = {
      "take_float(1e38 * 100)",
      "take_float(-1e38 * 100)",
      "take_float(1e38 * 100 - 1e38 * 100)",
      "vec_sum(vec_double(vec4f(3e38)))",  // a vector argument with an infinite lane
      "vec4f(1e38 * 100)",
  };
  for (const char* code : calls) expectNativeError(code, "number is not finite");
  // Large but still finite, so it must pass.
  ASSERT_TRUE(run("r <- take_float(3e38)"));
  EXPECT_FLOAT_EQ(got_float, 3e38f);
}

// A constructor called through another class's instance must not use that
// instance's native pointer as its own.
TEST_F(SqBindingTest, ConstructorsCheckThis) {
  ASSERT_TRUE(run("v <- vec4f(1); t <- TestThing(4);"));
  const char* calls[] = {
      "TestThing.constructor.call(v, 5)",
      "TestThing.constructor.call({}, 5)",
      "TestThing.constructor.call(null, 5)",
      "vec4f.constructor.call(t, 2)",
  };
  for (const char* code : calls) {
    // This failure is reported as a script error: run() returns false and the text appears in the
    // captured output.
    std::string msg = sqtest::captured([&] { EXPECT_FALSE(run(code)) << code; });
    EXPECT_NE(msg.find("invalid 'this' in C++ constructor call"), std::string::npos) << code << msg;
  }
  // The refused calls must leave both native objects untouched, so t still holds 4 and v still
  // sums to 10.
  ASSERT_TRUE(run("rt <- t.get(); rv <- vec_sum(v)"));
  EXPECT_EQ(global("rt").toInt(), 4);
  EXPECT_FLOAT_EQ(global("rv").toFloat(), 10.0f);
}

TEST_F(SqBindingTest, BindingTwiceReplaces) {
  sqbind::bind_global(vm, &one, "value");
  sqbind::bind_global(vm, &two, "value");
  ASSERT_TRUE(run("r <- value()"));
  EXPECT_EQ(global("r").toInt(), 2);
  sq_pushroottable(vm);
  sq_newtable(vm);
  // bind_func adds the closure to the table on top of the stack, here the new one and not the root
  // table.
  EXPECT_TRUE(SQ_SUCCEEDED(sqbind::bind_func(vm, &one, "one")));
  sq_pushstring(vm, "ns", -1);
  sq_push(vm, -2);
  // The stack holds root, table, "ns", table, so -4 is the root table. sq_newslot removes the key
  // and value, leaving two entries for the pop.
  sq_newslot(vm, -4, SQFalse);
  sq_pop(vm, 2);
  ASSERT_TRUE(run("r <- ns.one()"));
  EXPECT_EQ(global("r").toInt(), 1);
}

TEST_F(SqBindingTest, ClosuresWithoutFunctionAreScriptErrors) {
  sq_pushroottable(vm);
  sq_pushstring(vm, "broken", -1);
  // The closure's one free variable is where the thunk looks for its function pointer; null must
  // give a script error and not a jump through it.
  sq_pushuserpointer(vm, nullptr);
  sq_newclosure(vm, &sqbind::FuncThunk<int (*)()>::call, 1);
  sq_newslot(vm, -3, SQFalse);
  sq_pop(vm, 1);
  ASSERT_TRUE(run("msg <- null; try { broken() } catch (e) { msg = e }"));
  EXPECT_STREQ(global("msg").toString(), "no function stored for C++ call");
}

using SqBindingDeathTest = SqBindingTest;

// EXPECT_EXIT runs the statement in a child process, so ending with exit code 100 does not stop
// the other tests.
TEST_F(SqBindingDeathTest, MissingBaseClassIsFatal) {
  static int32_t tag;
  EXPECT_EXIT(sqbind::create_class(vm, "Child", "NoSuchBase", &tag), testing::ExitedWithCode(100),
              "no base class 'NoSuchBase' bound for 'Child'");
}

// A constructor that returns without calling init_script_instance leaves the instance with no
// native pointer, and the assertion ends the process.
TEST_F(SqBindingDeathTest, ConstructorWithoutNativeObjectIsFatal) {
  sqbind::SqClassDef<OtherThing>(vm, "Hollow").ctor(&make_nothing);
  EXPECT_EXIT(run("Hollow(1)"), testing::ExitedWithCode(100), "sqbind\\([0-9]+\\): failed ASSERT\\(ptr\\)");
}

}  // namespace
