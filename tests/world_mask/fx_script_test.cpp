// The effect script: particle parameters read from script tables, and the effect VM
// over "test/fx.nut" with its per-step call, call_fx_script and the in-place reload.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/paths.h"
#include "fx/fxScript.h"
#include "mask_fixture.h"
#include "script_env.h"
#include "test_env.h"

namespace {

using masktest::ScriptVmTest;

// Text for the inside of a table constructor, without braces, so a test can append more keys or
// rename one. The names ca and sa must exist as script globals before it is run.
const char* const FULL_PARAMS =
    "accel = vec4f(0, -1, 0, 0), life = 2, delay = 0.5, size = 3, mapU = 10, mapV = 20, mapSize = 32,"
    " startRoll = 0.25, rollScale = -1, colorAnim = ca, sizeAnim = sa, rollAnim = null, color = 0x80FF0000";

class FxParamsTest : public ScriptVmTest {
 protected:
  // The base set-up comes first because the binding and the script line below it both work on vm.
  // The two ramps are made as globals so that FULL_PARAMS can refer to them by name.
  void SetUp() override {
    ScriptVmTest::SetUp();
    bind_fx_script_functions(vm);
    ok("ca <- ColorRamp.constRamp(1); sa <- FloatRamp.linear(1, 2)");
  }
  // Runs the table as script global p, then lets the native reader take it. Position and velocity
  // are fixed at splats of 1 and 2, so they stay apart from the table's values. A SquirrelError
  // from the reader passes through to the caller.
  FxParticleArgs read(const std::string& table) {
    std::string text = "p <- {" + table + "}";
    EXPECT_EQ(err(text.c_str()), "");
    return read_fx_particle_args(vm, v_splats(1), v_splats(2), global("p"));
  }
};

TEST_F(FxParamsTest, ParamsTableGivesTheSpawnArguments) {
  FxParticleArgs a = read(FULL_PARAMS);
  EXPECT_EQ(v_gety(a.accel), -1.0f);
  EXPECT_EQ(v_getx(a.pos), 1.0f);
  EXPECT_EQ(v_getx(a.vel), 2.0f);
  EXPECT_EQ(a.life, 2.0f);
  EXPECT_EQ(a.delay, 0.5f);
  EXPECT_EQ(a.size, 3.0f);
  EXPECT_EQ(a.mapU, 10.0f);
  EXPECT_EQ(a.mapV, 20.0f);
  EXPECT_EQ(a.mapSize, 32.0f);
  EXPECT_EQ(a.startRoll, 0.25f);
  EXPECT_EQ(a.rollScale, -1.0f);
  // Compared by address: the arguments point at the ramp inside the script object, not at a copy
  // of it.
  EXPECT_EQ(a.colorAnim, static_cast<ColorRamp*>(inst<SqColorRamp>("ca")));
  EXPECT_EQ(a.sizeAnim, static_cast<FloatRamp*>(inst<SqFloatRamp>("sa")));
  EXPECT_EQ(a.rollAnim, nullptr);
  EXPECT_EQ(uint32_t(a.color), 0x80FF0000u);
  // A vector colour is clamped and packed.
  std::string vectorColour = std::string(FULL_PARAMS) + ", color = vec4f(2, 0.5, -1, 1)";
  // The appended color key comes later in the table constructor and replaces the one in
  // FULL_PARAMS. Red 2 clamps to FF, green 0.5 becomes 80, blue -1 clamps to 00 and alpha 1 gives
  // FF.
  EXPECT_EQ(uint32_t(read(vectorColour).color), 0xFFFF8000u);
}

TEST_F(FxParamsTest, MissingKeyIsLoggedAndRaised) {
  for (const char* key : {"accel", "life", "mapSize", "colorAnim", "rollAnim", "color"}) {
    std::string table = FULL_PARAMS;
    // Searching with " = " keeps "color" from matching inside "colorAnim".
    size_t at = table.find(std::string(key) + " = ");
    ASSERT_NE(at, std::string::npos);
    // Renaming leaves a valid table that lacks just this key. For rollAnim this separates an
    // absent key, which raises, from a key holding null, which is accepted as no ramp.
    table.replace(at, std::strlen(key), std::string("x_") + key);  // the key is gone
    bool threw = false;
    // The exception is caught inside the lambda so that captured can still return the log text.
    std::string log = masktest::captured([&] {
      try {
        read(table);
      } catch (const sqbind::SquirrelError&) {
        threw = true;
      }
    });
    EXPECT_TRUE(threw) << key;
    EXPECT_NE(log.find(std::string("getSlot '") + key + "' failed"), std::string::npos) << key << log;
  }
}

TEST_F(FxParamsTest, WrongTypesAreScriptErrors) {
  // The table is rebuilt in front of each case's text, so a case that overwrites a field of p
  // doesn't affect the next one. The newline ends the statement.
  std::string p = std::string("p <- {") + FULL_PARAMS + "}\n";
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"add_glow_particle(vec4f(0), vec4f(0), p)", ""},
      {"add_blend_particle(vec4f(0), vec4f(0), p)", ""},
      {"add_glow_particle(5, vec4f(0), p)", "getInst: invalid argument type"},
      {"add_blend_particle(vec4f(0), [0, 0, 0, 0], p)", "getInst: invalid argument type"},
      {"p.accel = 5; add_glow_particle(vec4f(0), vec4f(0), p)", "getInst: invalid argument type"},
      {"p.life = \"long\"; add_glow_particle(vec4f(0), vec4f(0), p)", "sq_get*() failed (type error)"},
      {"p.colorAnim = sa; add_glow_particle(vec4f(0), vec4f(0), p)", "getInst: invalid argument type"},
      {"p.color = \"red\"; add_glow_particle(vec4f(0), vec4f(0), p)", "getInst: invalid argument type"},
  };
  // The first two cases expect an empty message: they show that the unmodified table is accepted,
  // so the later errors come from the one value changed.
  for (const Case& c : cases) EXPECT_EQ(err((p + c.text).c_str()), c.message) << c.text;
}

// The effect VM in a program folder of its own.
class FxScriptTest : public qmscript::AppFolderTest {
 protected:
  void SetUp() override {
    enter_app_folder("fxscript");
    std::filesystem::create_directories(dir + "test");
    set_error_message(nullptr);
  }
  // The effect VM and update_fx_func are globals shared between tests, so the VM is closed here,
  // before the folder is left. ClosedVmIgnoresCalls relies on finding it null.
  void TearDown() override {
    close_fx_script();
    set_error_message(nullptr);
    leave_app_folder();
  }
  void write(const std::string& text) { write_stamped("test/fx.nut", text); }
  // Looks in the effect VM, which must be open.
  sqbind::SqObject global(const char* name) { return sqbind::getGlobal<sqbind::SqObject>(fx_script_vm.vm, name); }
  std::string error_line() { return get_error_message(); }
};

TEST_F(FxScriptTest, UpdateAndCallsReachTheScript) {
  write("steps <- 0.0\n"
        "function update_fx(dt) { steps += dt }\n"
        "function burst(a, b, c, f) { got <- [getx(a), gety(b), c[2], f, vec4f(1) * 2, ColorRamp.constRamp(0)] }\n");
  init_fx_script();
  ASSERT_EQ(error_line(), "");
  ASSERT_FALSE(update_fx_func.isNull());
  update_fx_script(0.05f);
  update_fx_script(0.05f);
  // Two steps of 0.05 add up to 0.1, so each call ran the function once with its own dt.
  EXPECT_FLOAT_EQ(global("steps").toFloat(), 0.1f);

  // The script stores its arguments in an array, reading the vectors by getx, by gety and by
  // index. The last two elements use vector arithmetic and a ramp, so those types must be bound in
  // this VM too.
  call_fx_script("burst", v_make(1, 0, 0, 0), v_make(0, 2, 0, 0), v_make(0, 0, 3, 0), 4.5f);
  EXPECT_EQ(error_line(), "");
  sqbind::SqObject got = global("got");
  EXPECT_EQ(got.getSlot<float>(0), 1.0f);
  EXPECT_EQ(got.getSlot<float>(1), 2.0f);
  EXPECT_EQ(got.getSlot<float>(2), 3.0f);
  EXPECT_EQ(got.getSlot<float>(3), 4.5f);
  got.release();

  call_fx_script("nope", v_zero(), v_zero(), v_zero(), 0);
  // An unknown function name is reported on the error line, after the same prefix as a script
  // error.
  EXPECT_EQ(error_line(), "Error in fx script:\nNo 'nope' function in script");
}

TEST_F(FxScriptTest, ErrorsGoToTheErrorLine) {
  write("function update_fx(dt) { throw \"broken step\" }\n"
        "function boom(a, b, c, f) { add_glow_particle(1, a, {}) }\n");
  init_fx_script();
  update_fx_script(0.05f);
  EXPECT_EQ(error_line(), "Error in fx script:\nSqFunc<> call failed");
  // Cleared so that the next check sees the message of the second call and not a leftover.
  set_error_message(nullptr);
  call_fx_script("boom", v_zero(), v_zero(), v_zero(), 0);
  EXPECT_EQ(error_line(), "Error in fx script:\ngetInst: invalid argument type");
}

TEST_F(FxScriptTest, FailedScriptLeavesNoUpdateFunction) {
  // Squirrel compiles a whole file before running it, so the bad second line also keeps the valid
  // update_fx above it from being defined.
  write("function update_fx(dt) {}\n this is not squirrel\n");
  init_fx_script();
  EXPECT_NE(fx_script_vm.vm, nullptr);
  EXPECT_TRUE(update_fx_func.isNull());
  update_fx_script(0.05f);  // nothing to call
  EXPECT_EQ(error_line(), "");
}

TEST_F(FxScriptTest, ReloadRerunsAChangedScript) {
  write("version <- 1\nfunction update_fx(dt) { seen <- version }\n");
  init_fx_script();
  reload_fx_script();  // unchanged: nothing happens
  EXPECT_EQ(global("version").toInt(), 1);

  write("version <- 2\nfunction update_fx(dt) { seen <- version * 10 }\n");
  // A stale message is planted to show that a successful reload clears the error line.
  set_error_message("old");
  reload_fx_script();
  EXPECT_EQ(error_line(), "");
  update_fx_script(0.05f);
  // The result is 2 * 10 from the new function. Had update_fx_func still held the old one, seen
  // would be 2.
  EXPECT_EQ(global("seen").toInt(), 20);

  write("version <- \n");
  reload_fx_script();
  // With position 0, rfind tests for a prefix, so the compiler's own wording after it is left
  // open.
  EXPECT_EQ(error_line().rfind("Error in fx script:\n", 0), 0u) << error_line();
}

TEST_F(FxScriptTest, ClosedVmIgnoresCalls) {
  ASSERT_EQ(fx_script_vm.vm, nullptr);
  call_fx_script("burst", v_zero(), v_zero(), v_zero(), 0);
  update_fx_script(0.05f);
  reload_fx_script();
  EXPECT_EQ(error_line(), "");
}

}  // namespace
