// Shared pieces of the bit-map and integer-map tests: a script VM with the masks and
// the maps bound, running script text, and native access to the maps it makes.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/allocator.h"
#include "core/randomGen.h"
#include "script_env.h"
#include "squirrel/sqbind.h"
#include "world/bitMap.h"
#include "world/bitMapPlace.h"
#include "world/hmMask.h"
#include "world/intMap.h"
#include "world/scriptMath.h"

namespace maptest {

class MapsTest : public qmscript::VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    if (HasFatalFailure()) return;
    bind_hmap_mask(vm);
    bind_int_map(vm);
    bind_bit_map(vm);
    bind_math_functions(vm);
    game_rnd_seed = 12345;
  }

  // The message of the error running text raises, "" when it runs.
  std::string err(const char* text) { return qmscript::error_of(vm, text, "compile error"); }
  void ok(const std::string& text) { ASSERT_EQ(err(text.c_str()), "") << text; }
  sqbind::SqObject global(const char* name) { return sqbind::getGlobal<sqbind::SqObject>(vm, name); }
  int intOf(const std::string& expr) {
    ok("_r <- (" + expr + ")");
    return global("_r").toInt();
  }
  float floatOf(const std::string& expr) {
    ok("_r <- (" + expr + ").tofloat()");
    return global("_r").toFloat();
  }
  template <class T> T* inst(const char* name) { return qmscript::instance_of<T>(vm, name); }
  BitMap* bits(const char* name) { return inst<BitMap>(name); }
};

// A native reference of a cell count over all cells, for checking the word-wise code.
template <class Pred> int count_cells(Pred pred) {
  int n = 0;
  for (int z = 0; z < 256; ++z)
    for (int x = 0; x < 256; ++x) n += pred(x, z) ? 1 : 0;
  return n;
}

// Sets a pseudo-random pattern of about density/256 of the cells.
inline void scatter(BitMap& m, uint64_t seed, int density) {
  uint64_t s = seed;
  m.clearAll();
  for (int z = 0; z < 256; ++z)
    for (int x = 0; x < 256; ++x)
      if (int(rnd_next(s) & 255) < density) m.put(x, z, true);
}

}  // namespace maptest
