// Script-class pieces both world maps (BitMap, IntMap) share: the bounds array and
// handing a block built by a constructor to the instance being constructed.
#pragma once
#include <squirrel.h>

#include <cstring>

#include "squirrel/sqbind.h"

// [x0, z0, width, height] as a script array.
inline sqbind::SqObject map_bounds_array(SQVM* vm, int x0, int z0, int width, int height) {
  sqbind::SqObject a = sqbind::newArray(vm, 4);
  sqbind::setArrayItem(vm, a, 0, x0);
  sqbind::setArrayItem(vm, a, 1, z0);
  sqbind::setArrayItem(vm, a, 2, width);
  sqbind::setArrayItem(vm, a, 3, height);
  return a;
}

// Called on a live instance, a constructor refills that instance's block from m and
// false is returned (m stays the caller's); otherwise the new instance takes m: true.
template <class Map>
bool adopt_map_block(SQVM* vm, Map* m) {
  Map* held = sqbind::constructed_instance<Map>(vm);
  if (held) {
    std::memcpy(held, m, sizeof(Map));
    return false;
  }
  sqbind::init_script_instance(m, vm);
  return true;
}
