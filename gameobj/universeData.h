// The universe as the universe screen reads it: the script's tables read defensively
// (a missing or ill-typed field takes a fallback, never a script error), one entry per
// world with its look by kind.
#pragma once
#include <squirrel.h>

#include <cstdint>

#include "cont/zu_dynArray.h"
#include "core/color.h"
#include "misc/zu_utils.h"
#include "squirrel/sqObject.h"

namespace uniscreen {

constexpr int MAX_WORLDS = 1000;  // the save format's limit (w000 to w999)

struct WorldEntry {
  bool valid = false;  // a table with a finite place on the map
  String name, kind;
  float x = 0, y = 0;
  uint32_t seed = 0;
  D3dColor colour = D3dColor(0xFF808080u);
  bool visited = false;
  DynArray<int> links;
};

// Pushes container[key] (a field name or an index) and returns true, or leaves the
// stack as it was.
bool push_field(SQVM* vm, const HSQOBJECT& container, const char* key);
bool push_index(SQVM* vm, const HSQOBJECT& container, int index);
// The value on top, popped; the fallback when it is of another type.
float pop_float(SQVM* vm, float fallback);
int pop_int(SQVM* vm, int fallback);
bool pop_bool(SQVM* vm);
String pop_string(SQVM* vm);

// Base colour of a kind of world; unknown kinds get a steady colour from the name.
D3dColor colour_of_kind(const char* kind);
// The entry of the world table obj (invalid for anything else).
void read_world(SQVM* vm, const HSQOBJECT& obj, WorldEntry& w);
// worlds[i] as a held script value; null when there is none.
sqbind::SqObject world_object(int i);
// The universe's "enteredWorld", -1 when it has none.
int entered_world_index();
// What the script returns for a world's tooltip, or the empty text.
String world_tooltip(int i);

}  // namespace uniscreen
