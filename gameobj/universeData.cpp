// The universe screen's view of the universe table: fields read with fallbacks, the
// worlds' entries and their colours by kind.
#include "universeData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/universe.h"
#include "world/worldScript.h"

using sqbind::SqObject;

namespace uniscreen {

namespace {

// Base colours by kind; a world's own "color" slot (0xRRGGBB) wins.
struct KindColour {
  const char* kind;
  uint32_t colour;
};
const KindColour kind_colours[] = {{"hills", 0x4F9A34}, {"mountains", 0x8E9AAE}, {"islands", 0x2E90B8},
                                   {"mesas", 0xC27A3C}, {"volcanic", 0xD0401E}, {"marsh", 0x667E3A}};

}  // namespace

// sq_get takes the key off the stack whether or not it succeeds. On failure just the container is
// left to pop; on success the container lies under the value and is removed from there, so the net
// effect is one value or nothing.
bool push_field(SQVM* vm, const HSQOBJECT& container, const char* key) {
  sq_pushobject(vm, container);
  sq_pushstring(vm, key, -1);
  if (SQ_FAILED(sq_get(vm, -2))) {
    sq_pop(vm, 1);
    return false;
  }
  sq_remove(vm, -2);
  return true;
}
// Follows the same stack steps as push_field with an integer key. An index outside an array makes
// sq_get fail, so callers need no range check of their own.
bool push_index(SQVM* vm, const HSQOBJECT& container, int index) {
  sq_pushobject(vm, container);
  sq_pushinteger(vm, index);
  if (SQ_FAILED(sq_get(vm, -2))) {
    sq_pop(vm, 1);
    return false;
  }
  sq_remove(vm, -2);
  return true;
}

// Takes one value off the stack whatever its type, so a caller's stack stays balanced. Integers
// are converted, and an infinite or NaN value gives the fallback just as a wrong type does.
float pop_float(SQVM* vm, float fallback) {
  SQFloat f = fallback;
  SQObjectType t = sq_gettype(vm, -1);
  if (t == OT_FLOAT || t == OT_INTEGER) sq_getfloat(vm, -1, &f);
  sq_pop(vm, 1);
  return std::isfinite(f) ? float(f) : fallback;
}
// Floats lose their fraction, and the result is cut to 32 bits even where the script's integers
// are wider. Callers use that to read seeds and colours as raw bits.
int pop_int(SQVM* vm, int fallback) {
  SQInteger i = fallback;
  SQObjectType t = sq_gettype(vm, -1);
  if (t == OT_INTEGER || t == OT_FLOAT) sq_getinteger(vm, -1, &i);
  sq_pop(vm, 1);
  return int32_t(i);
}
// Uses the script's own idea of truth instead of requiring a bool: null, false and zero read as
// false, so a flag stored as 1 works too.
bool pop_bool(SQVM* vm) {
  SQBool b = SQFalse;
  sq_tobool(vm, -1, &b);
  sq_pop(vm, 1);
  return b != SQFalse;
}
String pop_string(SQVM* vm) {
  const SQChar* s = nullptr;
  String out;
  // The characters belong to the script's string, so they are taken over while the value is still
  // on the stack and keeps that string alive.
  if (sq_gettype(vm, -1) == OT_STRING && SQ_SUCCEEDED(sq_getstring(vm, -1, &s))) out = s;
  sq_pop(vm, 1);
  return out;
}


D3dColor colour_of_kind(const char* kind) {
  for (const KindColour& k : kind_colours)
    if (std::strcmp(k.kind, kind) == 0) return D3dColor(0xFF000000u | k.colour);
  // Unknown kinds get a steady colour of their own from the name.
  uint32_t h = 2166136261u;
  // An FNV-1a hash of the name, so the same kind gets the same colour in each run. The mask and
  // the OR keep each channel between 0x40 and 0x7F: a hash byte of 0x95 becomes 0x15, then 0x55.
  for (const char* p = kind; *p; ++p) h = (h ^ uint8_t(*p)) * 16777619u;
  return D3dColor(0xFF404040u | (h & 0x7F7F7Fu));
}

// Expects a fresh entry, since a missing field leaves what w already holds and links are appended.
// Anything but a table leaves it invalid.
void read_world(SQVM* vm, const HSQOBJECT& obj, WorldEntry& w) {
  if (obj._type != OT_TABLE) return;
  w.valid = true;
  if (push_field(vm, obj, "name")) w.name = pop_string(vm);
  if (push_field(vm, obj, "kind")) w.kind = pop_string(vm);
  // NaN as the fallback marks a coordinate of the wrong type, which the check below turns into an
  // invalid entry. A missing coordinate keeps the default of 0.
  if (push_field(vm, obj, "x")) w.x = pop_float(vm, NAN);
  if (push_field(vm, obj, "y")) w.y = pop_float(vm, NAN);
  if (!std::isfinite(w.x) || !std::isfinite(w.y)) w.valid = false;
  if (push_field(vm, obj, "seed")) w.seed = uint32_t(pop_int(vm, 0));
  if (push_field(vm, obj, "visited")) w.visited = pop_bool(vm);
  w.colour = colour_of_kind(w.kind.c_str());
  // Comes after the colour by kind so that it can replace it. The alpha bits are forced to opaque,
  // and a value that isn't an integer is popped unread to keep the stack level.
  if (push_field(vm, obj, "color")) {
    if (sq_gettype(vm, -1) == OT_INTEGER) w.colour = D3dColor(0xFF000000u | uint32_t(pop_int(vm, 0)));
    else sq_pop(vm, 1);
  }
  if (push_field(vm, obj, "links")) {
    HSQOBJECT links;
    // This handle holds no reference of its own; the array stays on the stack until the loop is
    // done, which keeps it alive.
    sq_getstackobj(vm, -1, &links);
    if (links._type == OT_ARRAY) {
      int n = std::min(int(sq_getsize(vm, -1)), MAX_WORLDS);
      // A link of the wrong type is stored as -1, so users of the list must check the range before
      // indexing with it.
      for (int i = 0; i < n; ++i)
        if (push_index(vm, links, i)) w.links.push_back(pop_int(vm, -1));
    }
    sq_pop(vm, 1);
  }
}

// The value that push_index leaves on the stack is taken into the returned object, and the restore
// object puts the stack back on return. A bad index gives a null object.
SqObject world_object(int i) {
  SqObject o;
  if (worlds.isNull() || !worlds.vm) return o;
  SQVM* vm = worlds.vm;
  sqbind::StackRestore restore(vm);
  if (push_index(vm, worlds.object, i)) o.fromStack(vm, -1);
  return o;
}

int entered_world_index() {
  if (universe.isNull() || !universe.vm) return -1;
  SQVM* vm = universe.vm;
  sqbind::StackRestore restore(vm);
  return push_field(vm, universe.object, "enteredWorld") ? pop_int(vm, -1) : -1;
}

// Runs script code, so callers ask for it when the world changes and not on each frame. A result
// that isn't a string counts as no tooltip.
String world_tooltip(int i) {
  SqObject w = world_object(i);
  if (w.isNull()) return String();
  SqObject text = get_world_tooltip(w);
  return text.isString() ? String(text.toString()) : String();
}

}  // namespace uniscreen
