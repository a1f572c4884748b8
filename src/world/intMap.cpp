// IntMap: the label block, its cached bounds, overlap counts, the script class with
// its constructor from a value or a function, and the packed-index functions.
#include "world/intMap.h"

#include <cstring>

#include "core/allocator.h"
#include "squirrel/sqbind.h"
#include "world/mapScript.h"
#include "world/bitMap.h"

using sqbind::SqObject;
using sqbind::SquirrelError;

IntMap* new_int_map() {
  IntMap* m = static_cast<IntMap*>(dlmalloc(sizeof(IntMap)));
  if (!m) throw SquirrelError("can't allocate IntMap");
  std::memset(m, 0, sizeof(IntMap));
  return m;
}

void IntMap::updateCache() {
  if (valid) return;
  bool cols[256] = {}, rows[256] = {};
  for (int z = 0; z < 256; ++z)
    for (int x = 0; x < 256; ++x)
      if (cells[(z << 8) | x]) cols[x] = rows[z] = true;
  toroidal_interval(cols, x0, width);
  toroidal_interval(rows, z0, height);
  valid = 1;
}

SqObject IntMap::bounds(SQVM* vm) {
  updateCache();
  return map_bounds_array(vm, x0, z0, width, height);
}

int IntMap::testOverlap(IntMap* other, int dx, int dz) {
  if (!other) return 0;
  int count = 0;
  for (int z = 0; z < 256; ++z) {
    const int32_t* a = cells + (z << 8);
    const int32_t* b = other->cells + (((z - dz) & 255) << 8);
    for (int x = 0; x < 256; ++x) count += (a[x] != 0) & (b[(x - dx) & 255] != 0);
  }
  return count;
}

int make_map_index(int x, int z) { return ((z << 8) & 0xFFFF) | (x & 255); }
int map_index_x(int i) { return i & 255; }
int map_index_z(int i) { return (i >> 8) & 255; }

namespace {

struct IntMapHolder {
  IntMap* m = new_int_map();
  ~IntMapHolder() {
    if (m) dlfree(m);
  }
};

// IntMap(integer) fills every cell; IntMap(f) sets each cell to f(x, z). Called again
// on a live instance, it refills that instance's block.
void int_map_ctor(SQVM* vm, SqObject arg) {
  IntMapHolder h;
  if (arg.isInt()) {
    int v = arg.toInt();
    for (int32_t& c : h.m->cells) c = v;
  } else {
    sqbind::SqFunc<int> fn(vm, arg);
    for (int z = 0; z < 256; ++z)
      for (int x = 0; x < 256; ++x) h.m->cells[(z << 8) | x] = fn.call(x, z);
  }
  h.m->valid = 0;
  if (adopt_map_block(vm, h.m)) h.m = nullptr;
}

}  // namespace

void bind_int_map(SQVM* vm) {
  sqbind::SqClassDef<IntMap>(vm, "IntMap")
      .ctor(&int_map_ctor)
      .method(&IntMap::get, "get")
      .method(&IntMap::set, "set")
      .method(&IntMap::_get, "_get")
      .method(&IntMap::_set, "_set")
      .method(&IntMap::bounds, "bounds")
      .method(&IntMap::testOverlap, "testOverlap");
  sqbind::bind_global(vm, &make_map_index, "make_map_index");
  sqbind::bind_global(vm, &map_index_x, "map_index_x");
  sqbind::bind_global(vm, &map_index_z, "map_index_z");
}
