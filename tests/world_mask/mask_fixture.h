// Shared pieces of the mask and ramp tests: a script VM with the ramps, the math and
// the masks over a freshly reset world grid, and running script text in it.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/visualLog.h"
#include "fx/fxRamps.h"
#include "script_env.h"
#include "squirrel/sqbind.h"
#include "world/hmData.h"
#include "world/hmMask.h"
#include "world/scriptMath.h"

namespace masktest {

using qmscript::captured;
using qmscript::error_of;
using qmscript::run;

// Gives each test a script VM of its own and helpers that run script text in it and read the
// results. SetUp resets the grids before it opens the VM, then adds the bindings and the ground
// and surface constants. The helpers share that VM, so a global made by one call is there for the
// next until TearDown closes it.
class ScriptVmTest : public testing::Test {
 protected:
  SQVM* vm = nullptr;

  void SetUp() override {
    alloc_heightmap_data();
    HeightmapData::reset();
    set_error_message(nullptr);
    vm = sqbind::open_vm(1024);
    ASSERT_NE(vm, nullptr);
    bind_ramp_classes(vm);
    bind_hmap_mask(vm);
    bind_math_functions(vm);
    const struct {
      const char* name;
      int value;
    } constants[] = {{"GT_HOUSE", GT_HOUSE}, {"GT_ROCK", GT_ROCK}, {"GT_SAND", GT_SAND}, {"GT_SOIL", GT_SOIL},
                     {"ST_NONE", ST_NONE},   {"ST_GRASS", ST_GRASS}, {"ST_ASH", ST_ASH},  {"ST_SNOW", ST_SNOW},
                     {"ST_ROAD", ST_ROAD}};
    for (const auto& c : constants) sqbind::setConst(vm, c.name, c.value);
  }
  void TearDown() override {
    sqbind::close_vm(vm);
    set_error_message(nullptr);
  }
  // A failed ASSERT returns from this helper only; the test body carries on.
  void ok(const char* text) { ASSERT_EQ(error_of(vm, text), "") << text; }
  std::string err(const char* text) { return error_of(vm, text); }
  sqbind::SqObject global(const char* name) { return sqbind::getGlobal<sqbind::SqObject>(vm, name); }
  float num(const char* expr) {
    // The parentheses make tofloat apply to the whole expression: "1 + 2" runs as _r <- (1 +
    // 2).tofloat() and gives 3.0.
    std::string t = std::string("_r <- (") + expr + ").tofloat()";
    EXPECT_EQ(error_of(vm, t.c_str()), "") << expr;
    return global("_r").toFloat();
  }
  template <class T> T* inst(const char* name) { return qmscript::instance_of<T>(vm, name); }
};

}  // namespace masktest
