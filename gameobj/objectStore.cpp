// The object store: class lists, serial ids, freeing, and the objects section of a
// world file (the world script's globals first, then every object's class, serial id
// and fields, then every object's script data, in one script-state pass).
#include <cstdio>
#include <cstring>

#include "core/debug.h"
#include "game/universe.h"
#include "objects.h"
#include "squirrel/sqSerialize.h"
#include "world/hmData.h"
#include "world/worldScript.h"

namespace gobj {

// Keeps the world's objects in lists by class, numbers them, frees them and writes them to or
// reads them from a stream. add_object puts an object into its class's list and keeps this counter
// above every serial id it has seen; free_object takes it out of every place the store knows
// before deleting it. Loading makes each object by its class id, lists it, reads its fields, then
// reads all script data, and calls onLoaded last.
int next_serial_id = 1;

namespace {

// "GOBJ", then the section's version.
constexpr int32_t OBJECTS_MAGIC = 0x4A424F47;
// Loading accepts this exact number only, so a change to the layout of any saveState needs a new
// one.
constexpr int32_t OBJECTS_VERSION = 1;
// More objects than this in one world means a corrupt file.
constexpr int32_t MAX_OBJECTS = 1 << 16;

DynArray<BaseObject*>* lists_by_id[CLS_COUNT];
bool lists_mapped = false;

// Runs once, on the first class_list call. The names come from the same list macro by position, so
// gameobj_lists must stand in the macro's order; a list whose name has no class id is left out.
void map_lists() {
  if (lists_mapped) return;
  static const char* const names[GAMEOBJ_LIST_COUNT] = {
#define GOBJ_LIST_NAME(cls) #cls,
      GAMEOBJ_CLASS_LISTS(GOBJ_LIST_NAME)
#undef GOBJ_LIST_NAME
  };
  for (int i = 0; i < GAMEOBJ_LIST_COUNT; ++i) {
    int id = class_id(names[i]);
    if (id > 0) lists_by_id[id] = gameobj_lists[i];
  }
  lists_mapped = true;
}

void unlist(DynArray<BaseObject*>& list, BaseObject* obj) {
  for (int i = 0; i < list.size(); ++i)
    if (list[i] == obj) {
      list.remove(i, 1);
      return;
    }
}

// Drops what a failed pass left in the script-object list.
void end_failed_pass() { script_objects.clear(); }

vec4f first_player_pos() {
  vec4f p = v_make(0, 0, 0, 1);
  if (Player_list.size()) static_cast<ModObject*>(Player_list[0])->get_pos(p);
  return p;
}

}  // namespace

DynArray<BaseObject*>* class_list(int id) {
  map_lists();
  return id > 0 && id < CLS_COUNT ? lists_by_id[id] : nullptr;
}

// Walks every list, so the cost grows with the world. A destroyed object that is still listed is
// passed over as if it were gone.
BaseObject* find_object(int serial) {
  for (DynArray<BaseObject*>* list : gameobj_lists)
    for (BaseObject* obj : *list)
      if (obj->serialId == serial && !(obj->flags & BaseObject::DESTROYED)) return obj;
  return nullptr;
}

// A serial id of 0 or less means a new object and gets the next number. A loaded one keeps its own
// and pushes the counter past it: with the counter at 5, serial 12 makes it 13.
void add_object(ModObject* obj) {
  if (obj->serialId <= 0) obj->serialId = next_serial_id++;
  else if (obj->serialId >= next_serial_id) next_serial_id = obj->serialId + 1;
  if (DynArray<BaseObject*>* list = class_list(obj->classId())) list->push_back(obj);
}

// All references held by the store go before the delete, or the lists and the grid would keep a
// dangling pointer.
void free_object(BaseObject* obj) {
  for (DynArray<BaseObject*>* list : gameobj_lists) unlist(*list, obj);
  unlist(deleted_gameobjs, obj);
  remove_proximity_object(static_cast<GameObj*>(obj));
  if (local_player == obj) local_player = nullptr;
  delete obj;
}

void remove_all_objects() {
  // free_object shortens the list it is taken from, so the last element is fetched anew each time
  // instead of iterating.
  for (DynArray<BaseObject*>* list : gameobj_lists)
    while (list->size()) free_object((*list)[list->size() - 1]);
  while (deleted_gameobjs.size()) free_object(deleted_gameobjs[deleted_gameobjs.size() - 1]);
  for (DynArray<GameObj*>& bin : proximity) bin.clear();
  local_player = nullptr;
}

void delete_destroyed_objects() {
  while (deleted_gameobjs.size()) free_object(deleted_gameobjs[deleted_gameobjs.size() - 1]);
}

// Brings a coordinate into 0..256. Adding 16 turns the cast's truncation into a floor for values
// down to -4096: -10 becomes 15.9609, whose fraction times 256 is 246; 300 becomes 44.
float wrap_world(float v) { return (v / 256.0f + 16.0f - float(int(v / 256.0f + 16.0f))) * 256.0f; }

float land_height(float x, float z) {
  if (!HeightmapData::hmap) return 0;
  int xi = hm_floor(x), zi = hm_floor(z);
  float fx = x - float(xi), fz = z - float(zi);
  const float* h = HeightmapData::hmap;
  float a = h[hm_index(xi, zi)], b = h[hm_index(xi + 1, zi)];
  float c = h[hm_index(xi, zi + 1)], d = h[hm_index(xi + 1, zi + 1)];
  // Blends along x on both rows, then along z. With a, b, c, d = 2, 4, 6, 8, fx 0.5 and fz 0.25
  // the rows give 3 and 7, and the result is 4.
  return (a + (b - a) * fx) * (1 - fz) + (c + (d - c) * fx) * fz;
}

float ground_height(float x, float z) {
  float land = land_height(x, z);
  if (!HeightmapData::water) return land;
  // The fluid of the four cells around the point: its highest surface counts.
  int xi = hm_floor(x), zi = hm_floor(z);
  float top = land;
  for (int dz = 0; dz < 2; ++dz)
    for (int dx = 0; dx < 2; ++dx) {
      int i = hm_index(xi + dx, zi + dz);
      float depth = HeightmapData::water[i].depth;
      if (depth != 0) {
        // A negative depth counts by its size: land 10 with depth -3 has its surface at 13. Only 0
        // means no fluid.
        float surface = HeightmapData::hmap[i] + (depth > 0 ? depth : -depth);
        if (surface > top) top = surface;
      }
    }
  return top;
}

namespace {

// One line of how many objects of each class there are, in class id order.
void log_class_counts(const char* what, const DynArray<ModObject*>& objects) {
  int counts[CLS_COUNT] = {};
  for (ModObject* obj : objects) {
    int id = obj->classId();
    if (id > 0 && id < CLS_COUNT) ++counts[id];
  }
  char line[1024];
  int n = std::snprintf(line, sizeof(line), "%s objects by class:", what);
  // snprintf returns the length it wanted, which can exceed the buffer; the test on n ends the
  // loop before the remaining size would wrap around.
  for (int id = 1; id < CLS_COUNT && n > 0 && n < int(sizeof(line)); ++id)
    if (counts[id]) n += std::snprintf(line + n, sizeof(line) - size_t(n), " %s %d", class_name(id) ? class_name(id) : "?", counts[id]);
  debug("%s", line);
}

}  // namespace

void save_objects(OutputStream& out) {
  SQVM* vm = get_world_script_vm();
  if (!vm) throw OutputStream::Exception("no world script to save the objects with", -1);
  sqbind::SqObject globals = get_savegame_globals();
  if (globals.isNull() || sq_type(globals.object) != OT_TABLE) {
    // The pass must begin with a table: the script keeps no globals.
    globals = sqbind::newTable(vm, 0);
  }
  // Collected once so that both loops below walk the same order: script data carries no serial id
  // and is matched to its object by position alone.
  DynArray<ModObject*> objects;
  for_each_object([&](ModObject* obj) { objects.push_back(obj); });
  try {
    out.writeInt(OBJECTS_MAGIC);
    out.writeInt(OBJECTS_VERSION);
    save_script_data(globals, out);
    out.writeInt(objects.size());
    for (ModObject* obj : objects) {
      out.writeInt(obj->classId());
      out.writeInt(obj->serialId);
      obj->saveState(out);
    }
    for (ModObject* obj : objects) save_script_data(obj->scriptData, out);
    save_script_refs(out);
  } catch (...) {
    end_failed_pass();
    throw;
  }
  vec4f p = first_player_pos();
  debug("saved %d game objects (player at %.2f %.2f %.2f)", objects.size(), v_getx(p), v_gety(p), v_getz(p));
  log_class_counts("saved", objects);
}

void load_objects(InputStream& in) {
  SQVM* vm = get_world_script_vm();
  if (!vm) throw InputStream::Exception("no world script to load the objects into", in.getPos());
  if (in.readInt() != OBJECTS_MAGIC) throw InputStream::Exception("not a game objects section", in.getPos());
  if (in.readInt() != OBJECTS_VERSION) throw InputStream::Exception("unsupported game objects version", in.getPos());
  DynArray<ModObject*> objects;
  try {
    load_script_data(in, vm);  // the globals: object 0 of the pass
    int32_t n = in.readInt();
    if (n < 0 || n > MAX_OBJECTS) throw InputStream::Exception("bad game object count", in.getPos());
    for (int32_t i = 0; i < n; ++i) {
      int32_t id = in.readInt();
      int32_t serial = in.readInt();
      // Serial ids must be positive, or add_object would renumber the object, and unique among the
      // objects already listed, including those read earlier in this loop.
      if (serial <= 0 || find_object(serial))
        throw InputStream::Exception("bad game object serial id", in.getPos());
      BaseObject* made = make_object(id);
      if (!made) throw InputStream::Exception("unknown game object class", in.getPos());
      ModObject* obj = static_cast<ModObject*>(made);
      // Set before add_object, which would otherwise hand out a fresh number.
      obj->serialId = serial;
      add_object(obj);
      objects.push_back(obj);
      obj->loadState(in);
    }
    for (ModObject* obj : objects) obj->scriptData = load_script_data(in, vm);
    finish_loading_script_data(vm);
  } catch (...) {
    end_failed_pass();
    throw;
  }
  // Runs only when every object and its script data are in place, so an object can look up another
  // by serial id even if that one came later in the file.
  for (ModObject* obj : objects) obj->onLoaded();
  vec4f p = first_player_pos();
  debug("loaded %d game objects (player at %.2f %.2f %.2f)", objects.size(), v_getx(p), v_gety(p), v_getz(p));
  log_class_counts("loaded", objects);
}

}  // namespace gobj
