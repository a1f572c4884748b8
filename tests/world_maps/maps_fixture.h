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
#include "squirrel/sqbind.h"
#include "world/bitMap.h"
#include "world/bitMapPlace.h"
#include "world/hmMask.h"
#include "world/intMap.h"
#include "world/scriptMath.h"

namespace maptest {

class MapsTest : public testing::Test {
 protected:
  SQVM* vm = nullptr;

  void SetUp() override {
    vm = sqbind::open_vm(1024);
    ASSERT_NE(vm, nullptr);
    bind_hmap_mask(vm);
    bind_int_map(vm);
    bind_bit_map(vm);
    bind_math_functions(vm);
    game_rnd_seed = 12345;
  }
  void TearDown() override { sqbind::close_vm(vm); }

  // The message of the error running text raises, "" when it runs.
  std::string err(const char* text) {
    try {
      if (!sqbind::compile_buffer(vm, text, int(std::strlen(text)), "test.nut")) return "compile error";
      sq_pushroottable(vm);
      SQRESULT r = sq_call(vm, 1, SQFalse, SQTrue);
      sq_pop(vm, 1);
      if (SQ_FAILED(r)) {
        sqbind::rethrow_native_error(vm);
        return sqbind::SquirrelError(vm).message;
      }
      return "";
    } catch (const sqbind::SquirrelError& e) {
      return e.message;
    }
  }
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
  template <class T> T* inst(const char* name) {
    sqbind::SqObject o = global(name);
    sqbind::StackRestore restore(vm);
    o.push(vm);
    return sqbind::instance_ptr<T>(vm, -1);
  }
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
