// IntMap: a 256 x 256 map of 32-bit labels that wraps like the world, with the cached
// toroidal bounds of its non-zero cells, the script class and the packed-index
// root functions make_map_index, map_index_x and map_index_z.
#pragma once
#include <squirrel.h>

#include <cstdint>

#include "squirrel/sqObject.h"

struct IntMap {
  int32_t cells[65536];  // cell (x, z) at z * 256 + x
  int32_t x0, z0, width, height;
  uint8_t valid;

  static int index_of(int x, int z) { return ((z & 255) << 8) | (x & 255); }
  void updateCache();

  // Script methods.
  int get(int x, int z) { return cells[index_of(x, z)]; }
  void set(int x, int z, int value) {
    cells[index_of(x, z)] = value;
    valid = 0;
  }
  int _get(int index) { return cells[index & 0xFFFF]; }
  void _set(int index, int value) {
    cells[index & 0xFFFF] = value;
    valid = 0;
  }
  sqbind::SqObject bounds(SQVM* vm);
  int testOverlap(IntMap* other, int dx, int dz);
};

// A new zero-filled map; throws SquirrelError when no block can be had.
IntMap* new_int_map();

int make_map_index(int x, int z);
int map_index_x(int i);
int map_index_z(int i);

// Registers the class "IntMap" and the three index functions.
void bind_int_map(SQVM* vm);
