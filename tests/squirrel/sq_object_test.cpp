// Held script values, slot helpers, SquirrelError and the vector/colour conversions.
#include <gtest/gtest.h>

#include "core/allocator.h"
#include "sq_test_util.h"
#include "squirrel/sqVec4f.h"

using sqbind::SqObject;
using sqbind::SquirrelError;

namespace {

// Adds a vec4f class to the VM of the base fixture, so that tests can hand native vectors to the
// conversions as script instances.
class SqObjectTest : public sqtest::VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    // Needs the VM that the base SetUp opens, so it comes second. The class carries the type tag
    // of SqVec4f, which ties script instances to the native type.
    sqbind::create_class(vm, "vec4f", nullptr, sqbind::class_tag<SqVec4f>()).release();
  }
  // Expects fn to throw SquirrelError with this message.
  template <class Fn> void expectError(Fn&& fn, const char* message) {
    // ADD_FAILURE records the failure without throwing, so it can stand inside the try. Only
    // SquirrelError is caught here; another exception type would leave the helper and fail the
    // test by itself.
    try {
      fn();
      ADD_FAILURE() << "no SquirrelError, expected " << message;
    } catch (const SquirrelError& e) {
      EXPECT_STREQ(e.message, message);
    }
  }
  SqObject vecValue(float x, float y, float z, float w) {
    sqbind::push_new_vec4f(vm, v_make(x, y, z, w));
    SqObject o;
    // The handle takes its reference while the stack still holds the instance. Popping first would
    // drop the only reference to it.
    o.fromStack(vm, -1);
    sq_pop(vm, 1);
    return o;
  }
};

// Compares each lane with gtest's float tolerance of 4 ULPs, so results of conversions need not
// match bit for bit.
void expect_vec(vec4f v, float x, float y, float z, float w) {
  EXPECT_FLOAT_EQ(v_getx(v), x);
  EXPECT_FLOAT_EQ(v_gety(v), y);
  EXPECT_FLOAT_EQ(v_getz(v), z);
  EXPECT_FLOAT_EQ(v_getw(v), w);
}

TEST_F(SqObjectTest, EmptyHandleOwnsNothing) {
  SqObject empty;
  // Copy construction and copy assignment are separate paths, and both must carry the null VM over
  // instead of trying to add a reference.
  SqObject copy(empty);
  EXPECT_EQ(copy.vm, nullptr);
  EXPECT_TRUE(copy.isNull());
  copy = empty;
  EXPECT_EQ(copy.vm, nullptr);
}

// A handle without a VM (empty, or a raw copy) never calls the library.
TEST_F(SqObjectTest, HandleWithoutVmNeverCallsTheVm) {
  SqObject empty;
  // A length of -1 means there is nothing to measure, and a loop that counts up to len() then runs
  // no times.
  EXPECT_EQ(empty.len(), -1);
  // Returns the message instead of checking it, so that one comparison covers both outcomes: a
  // call that fails to throw shows up as "no error".
  auto no_vm = [](auto&& fn) {
    try {
      fn();
      return std::string("no error");
    } catch (const sqbind::SquirrelError& e) {
      return std::string(e.message);
    }
  };
  EXPECT_EQ(no_vm([&] { empty.getSlot<int>("enteredWorld"); }), "script value without a VM");
  EXPECT_EQ(no_vm([&] { empty.getSlot<SqObject>(0); }), "script value without a VM");
  EXPECT_EQ(no_vm([&] { empty["x"]; }), "script value without a VM");
  EXPECT_EQ(no_vm([&] { empty.setSlot("x", 1); }), "script value without a VM");
  EXPECT_EQ(no_vm([&] { empty.newSlot("x", 1); }), "script value without a VM");
  EXPECT_EQ(no_vm([&] { sqbind::script_value_to_vec4f(nullptr, empty); }), "script value without a VM");
  // The test for a slot is the exception among these calls: without a VM it answers false and does
  // not throw.
  EXPECT_FALSE(sqbind::hasSlot(nullptr, empty, "x"));
  // A raw copy of a live table: the same.
  ASSERT_TRUE(run("t <- { a = 1 }"));
  // Only the object field is copied, so raw.vm stays null and raw holds no reference of its own.
  // The root slot t keeps the table alive meanwhile.
  SqObject raw;
  raw.object = global("t").object;
  EXPECT_EQ(raw.len(), -1);
  EXPECT_EQ(no_vm([&] { raw.getSlot<int>("a"); }), "script value without a VM");
}

TEST_F(SqObjectTest, HandleKeepsValueAliveUntilReleased) {
  // A weak reference read from a slot reads as its value (null once that is gone).
  ASSERT_TRUE(run("t <- { v = 7 }; w <- t.weakref();"));
  // This is the second strong reference beside the root slot t. Once t is set to null, the handle
  // alone keeps the table alive, and w shows whether it does.
  SqObject held = global("t");
  ASSERT_TRUE(run("t = null;"));
  sq_collectgarbage(vm);
  ASSERT_TRUE(run("alive <- w != null;"));
  EXPECT_TRUE(global("alive").toBool());
  EXPECT_EQ(held.getSlot<int>("v"), 7);

  // Assigning a handle its own value, or a copy of the value it holds the last
  // reference to, keeps the value alive.
  SqObject& alias = held;
  // Self-assignment goes through a reference to the same handle. An assignment that released the
  // old value before taking the new one would destroy the table here.
  held = alias;
  SqObject copy(held);
  held = copy;
  // After this, held is the last owner again. If one of the assignments had dropped a reference
  // too many, the read below would hit a dead table.
  copy.release();
  EXPECT_EQ(held.getSlot<int>("v"), 7);

  // No strong reference is left now, so the weak reference w must read as null.
  held.release();
  sq_collectgarbage(vm);
  ASSERT_TRUE(run("alive <- w != null;"));
  EXPECT_FALSE(global("alive").toBool());
}

TEST_F(SqObjectTest, FromStackReplacesTheOldReference) {
  ASSERT_TRUE(run("a <- {}; wa <- a.weakref(); b <- {};"));
  // The handle becomes the only owner of the first table once the root slot a is cleared, so wa
  // reveals whether fromStack lets go of it.
  SqObject h = global("a");
  ASSERT_TRUE(run("a = null;"));
  sq_pushroottable(vm);
  sq_pushstring(vm, "b", -1);
  sq_get(vm, -2);
  // sq_get has replaced the key with the value of b, so the stack holds the root table and b, and
  // the pop below takes two.
  h.fromStack(vm, -1);
  sq_pop(vm, 2);
  ASSERT_TRUE(run("gone <- wa == null;"));
  EXPECT_TRUE(global("gone").toBool());
}

TEST_F(SqObjectTest, SlotReadsConvertByType) {
  ASSERT_TRUE(run("t <- { f = 2.75, s = \"2\", z = 0.0, e = {}, i = 3, big = 0x100000005, n = null }"));
  SqObject t = global("t");
  // Float to int cuts off the fraction: 2.75 reads as 2, not 3.
  EXPECT_EQ(t.getSlot<int>("f"), 2);
  EXPECT_FLOAT_EQ(t.getSlot<float>("i"), 3.0f);
  // Bool follows script truth and so accepts every type used here: 0.0 and null are false, an
  // empty table is true.
  EXPECT_FALSE(t.getSlot<bool>("z"));
  EXPECT_TRUE(t.getSlot<bool>("e"));
  EXPECT_FALSE(t.getSlot<bool>("n"));
  EXPECT_STREQ(t.getSlot<const char*>("s"), "2");
  EXPECT_EQ(t.getSlot<int>("big"), 5);  // 64-bit script integers are truncated to 32 bits
  // Numbers convert among themselves, but text is not parsed: the string "2" is a type error as an
  // int. Null has a truth value but no numeric one.
  expectError([&] { t.getSlot<int>("s"); }, "sq_get*() failed (type error)");
  expectError([&] { t.getSlot<float>("n"); }, "sq_get*() failed (type error)");
  expectError([&] { t.getSlot<const char*>("i"); }, "sq_get*() failed (type error)");
}

TEST_F(SqObjectTest, MissingSlotThrowsLastErrorAndLogs) {
  ASSERT_TRUE(run("t <- { a = 1 }; arr <- [1, 2]"));
  SqObject t = global("t");
  SqObject arr = global("arr");
  SQInteger top = sq_gettop(vm);
  // The capture encloses expectError, so it collects what is logged before the exception is
  // thrown. A failed read by name both logs and throws.
  std::string out = sqtest::captured([&] { expectError([&] { t.getSlot<int>("nope"); }, "the index 'nope' does not exist"); });
  EXPECT_NE(out.find("getSlot 'nope' failed"), std::string::npos);
  EXPECT_EQ(sq_gettop(vm), top);

  // A failed read by index throws in the same way but logs nothing. Each failure also has to leave
  // the stack at its old height.
  out = sqtest::captured([&] { expectError([&] { arr.getSlot<int>(5); }, "the index '5' does not exist"); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(sq_gettop(vm), top);

  out = sqtest::captured([&] { expectError([&] { sqbind::getGlobal<SqObject>(vm, "absent"); }, "the index 'absent' does not exist"); });
  EXPECT_NE(out.find("getGlobal 'absent' failed"), std::string::npos);
  EXPECT_EQ(sq_gettop(vm), top);
}

TEST_F(SqObjectTest, WeakHandleReadsThroughUntilTargetDies) {
  ASSERT_TRUE(run("t <- { a = 4 }"));
  SqObject weak;
  // The temporary from global("t") ends with this statement, and the weak handle does not count as
  // an owner, so only the root slot t keeps the table alive.
  weak.setWeak(vm, global("t").object);
  EXPECT_EQ(weak.type(), OT_WEAKREF);
  EXPECT_EQ(weak.getSlot<int>("a"), 4);
  EXPECT_TRUE(sqbind::hasSlot(vm, weak, "a"));
  ASSERT_TRUE(run("t = null"));
  sq_collectgarbage(vm);
  // With its target gone the handle is still usable: the read ends in the usual missing-slot
  // error.
  expectError([&] { weak.getSlot<int>("a"); }, "the index 'a' does not exist");
}

TEST_F(SqObjectTest, ErrorFromVmWithoutStringIsUnknown) {
  // The thrown value becomes the VM's last error. An integer has no text to take, so the message
  // falls back to "unknown error", just as it does after the error is reset.
  sq_pushinteger(vm, 5);
  sq_throwobject(vm);
  EXPECT_STREQ(SquirrelError(vm).message, "unknown error");
  sq_reseterror(vm);
  EXPECT_STREQ(SquirrelError(vm).message, "unknown error");
  SquirrelError copy = SquirrelError("owned text");
  SquirrelError other("x");
  // Assignment has to replace the text "x", and both message and what() must then show the new
  // text.
  other = copy;
  EXPECT_STREQ(other.message, "owned text");
  EXPECT_STREQ(other.what(), "owned text");
}

TEST_F(SqObjectTest, WritersAndTests) {
  ASSERT_TRUE(run("t <- { a = 1 }; arr <- [0, 0]"));
  SqObject t = global("t");
  SQInteger top = sq_gettop(vm);
  EXPECT_FALSE(sqbind::hasSlot(vm, t, "missing"));
  EXPECT_EQ(sq_gettop(vm), top);

  t.setSlot("a", -1);
  EXPECT_EQ(t.getSlot<int>("a"), -1);
  // setSlot only changes slots that exist, and newSlot is what creates them. The failed write must
  // neither add b nor leave anything on the stack.
  expectError([&] { t.setSlot("b", 2); }, "the index 'b' does not exist");
  EXPECT_EQ(sq_gettop(vm), top);

  t.newSlot("b", 2);
  t.newSlot("name", "text");
  // The table now contains itself, which counts as one slot like the others: a, b, name and self
  // make 4.
  t.newSlot("self", t);
  EXPECT_EQ(t.len(), 4);
  SqObject arr = global("arr");
  sqbind::setArrayItem(vm, arr, 0, 5);
  sqbind::setArrayItem(vm, arr, 1, 0.5f);
  sqbind::setArrayItem(vm, arr, 9, 1);  // out of range: ignored, stack intact
  // Squirrel resolves constants while compiling, so K_INT and K_STR have to be set before the text
  // that uses them is run.
  sqbind::setConst(vm, "K_INT", 12);
  sqbind::setConst(vm, "K_STR", "str");
  sqbind::setGlobal(vm, "g", sqbind::newArray(vm, 3));
  // Leaves a root slot that holds null. The script below compares it with null, and reading a name
  // that does not exist would be an error instead.
  sqbind::clearGlobal(vm, "cleared");
  EXPECT_EQ(sq_gettop(vm), top);
  ASSERT_TRUE(run("r <- t.b + arr[0] + arr[1] + K_INT + g.len() + K_STR.len() + (cleared == null ? 100 : 0)"));
  // The terms in order are t.b, arr[0], arr[1], K_INT, the length of g, the length of "str" and
  // 100 for the cleared slot, 125.5 in total.
  EXPECT_FLOAT_EQ(global("r").toFloat(), 2 + 5 + 0.5f + 12 + 3 + 3 + 100);
  EXPECT_STREQ(t.getSlot<const char*>("name"), "text");
  // The 8 does not create slots: the new table is empty, whereas newArray(vm, 3) above has a
  // length of 3.
  EXPECT_EQ(sqbind::newTable(vm, 8).len(), 0);
}

TEST_F(SqObjectTest, NativeIntegersCrossAs32Bit) {
  SQInteger top = sq_gettop(vm);
  sq_pushroottable(vm);
  sqbind::push(vm, -1);
  sqbind::setGlobal(vm, "neg", sqbind::popValue<SqObject>(vm, -1));  // pops the value and the root
  EXPECT_EQ(sq_gettop(vm), top);
  // The unsigned value has its top bit set and is taken as a signed 32-bit number before it widens
  // to the script's 64 bits, so the script sees -2147483648 and not 2147483648.
  sqbind::push(vm, 0x80000000u);
  // getStack leaves the value in place, unlike popValue above, so it needs its own pop.
  sqbind::setGlobal(vm, "high", sqbind::getStack<SqObject>(vm, -1));
  sq_pop(vm, 1);
  ASSERT_TRUE(run("ok <- neg == -1 && high == -2147483648"));
  EXPECT_TRUE(global("ok").toBool());
}

TEST_F(SqObjectTest, ValueToVec4f) {
  ASSERT_TRUE(run("three <- 3; half <- 0.5; a3 <- [1, 2, 3]; a5 <- [1, 2, 3, 4, 5]; s <- \"x\"; astr <- [1, 2, \"3\", 4]"));
  // A single number fills all four lanes, whether it is an integer or a float.
  expect_vec(sqbind::script_value_to_vec4f(vm, global("three")), 3, 3, 3, 3);
  expect_vec(sqbind::script_value_to_vec4f(vm, global("half")), 0.5f, 0.5f, 0.5f, 0.5f);
  // Arrays give their first four items, so the 5 is ignored, while the three-item array below
  // fails at index 3.
  expect_vec(sqbind::script_value_to_vec4f(vm, global("a5")), 1, 2, 3, 4);
  expect_vec(sqbind::script_value_to_vec4f(vm, vecValue(1, 2, 3, 4)), 1, 2, 3, 4);
  SQInteger top = sq_gettop(vm);
  expectError([&] { sqbind::script_value_to_vec4f(vm, global("a3")); }, "the index '3' does not exist");
  expectError([&] { sqbind::script_value_to_vec4f(vm, global("astr")); }, "sq_get*() failed (type error)");
  // A value that is neither number nor array is treated as an instance, which is why a string and
  // a null value end in getInst's message.
  expectError([&] { sqbind::script_value_to_vec4f(vm, global("s")); }, "getInst: invalid argument type");
  expectError([&] { sqbind::script_value_to_vec4f(vm, SqObject()); }, "getInst: invalid argument type");
  EXPECT_EQ(sq_gettop(vm), top);
}

TEST_F(SqObjectTest, ColorConversions) {
  // Lanes are clamped to 0..1 and packed as alpha, red, green, blue: alpha 1 gives FF, red 1.5
  // gives FF, green 0.5 gives 80 and blue -1 gives 00.
  EXPECT_EQ(uint32_t(sqbind::script_color_to_d3dcolor(vm, vecValue(1.5f, 0.5f, -1, 1))), 0xFFFF8000u);
  ASSERT_TRUE(run("packed <- 0x80112233; blue <- 0xFF0000FF; grey <- 0.5"));
  // An integer is already a packed colour and passes through unchanged, whereas the float 0.5 is
  // spread over all four channels, alpha included.
  EXPECT_EQ(uint32_t(sqbind::script_color_to_d3dcolor(vm, global("packed"))), 0x80112233u);
  EXPECT_EQ(uint32_t(sqbind::script_color_to_d3dcolor(vm, global("grey"))), 0x80808080u);
  // Unpacking 0xFF0000FF gives alpha 1, red 0, green 0 and blue 1, returned in the order red,
  // green, blue, alpha.
  expect_vec(sqbind::script_color_to_vec4f(vm, global("blue")), 0, 0, 1, 1);
  expect_vec(sqbind::script_color_to_vec4f(vm, global("grey")), 0.5f, 0.5f, 0.5f, 0.5f);
}

}  // namespace
