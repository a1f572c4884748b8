// The module's object base: what every game object of this module can do (step,
// save, load, draw), and the store that lists objects in their class lists, gives
// them serial ids and frees them.
#pragma once
#include "core/streams.h"
#include "core/vecmath.h"
#include "objectClasses.h"
#include "squirrel/sqObject.h"

#include "gameobj_api/gameobjApi.h"

namespace gobj {

class ModObject : public GameObj {
 public:
  vec4f pos = v_make(0, 0, 0, 1);
  sqbind::SqObject scriptData;  // the world script's data of the object, saved with it

  virtual int classId() const = 0;
  virtual void update(float dt) {}
  // Drawing: the frame's forward or G-buffer pass, the shadow casters, the debug shapes.
  virtual void render(float t) {}
  virtual void renderShadow(float t) {}
  virtual void renderDebug(float t) {}
  // The object's own fields in a world file (after its class and serial id).
  virtual void saveState(OutputStream& out) { out.writeVec4f(pos); }
  virtual void loadState(InputStream& in) { pos = in.readVec4f(); }

  const vec4f& get_pos(vec4f& out) override {
    out = pos;
    return out;
  }
  const char* getTypeName() override { return class_name(classId()); }
};

// A class this module makes: its factory and its table, registered at load by
// GAMEOBJ_CLASS(T) in the class's own file.
struct ClassEntry {
  int id;
  BaseObject* (*make)();
  void* (*table)();
};
void register_class(const ClassEntry& entry);

template <class T>
void* class_table_of() {
  static T probe;
  return *reinterpret_cast<void**>(&probe);
}

#define GAMEOBJ_CLASS(T, ID)                                                                   \
  static const bool registered_##T = (::gobj::register_class(::gobj::ClassEntry{               \
                                          ID, []() -> BaseObject* { return new T; },           \
                                          &::gobj::class_table_of<T>}),                          \
                                      true)

// The program's list of a class, null for a class without one.
DynArray<BaseObject*>* class_list(int id);
// The listed object of that serial id, not destroyed; null when none.
BaseObject* find_object(int serial);
// The objects section of a world file; errors are the streams' exceptions or
// the binding layer's, and what a failed load made stays listed.
void save_objects(OutputStream& out);
void load_objects(InputStream& in);
// Frees every object; no bin or queued deletion is left.
void remove_all_objects();
// Frees the objects destroyed since the last call.
void delete_destroyed_objects();

// Lists the object in its class's list; a serial id of 0 gets the next free one.
void add_object(ModObject* obj);
// Unlists and frees the object (also from the proximity grid and the destruction queue).
void free_object(BaseObject* obj);
// Every listed object not yet destroyed, in list order.
template <class F>
void for_each_object(F f) {
  for (DynArray<BaseObject*>* list : gameobj_lists)
    for (int i = 0; i < list->size(); ++i) {
      BaseObject* obj = (*list)[i];
      if (!(obj->flags & BaseObject::DESTROYED)) f(static_cast<ModObject*>(obj));
    }
}

template <class T>
T* spawn_object(vec4f pos) {
  T* obj = new T;
  obj->pos = pos;
  add_object(obj);
  return obj;
}

extern int next_serial_id;

// World position wrapped into [0, 256) on x and z.
float wrap_world(float v);
// Height of the land at (x, z), bilinear; 0 without a world.
float land_height(float x, float z);
// Height of the land or the fluid over it, whichever is higher.
float ground_height(float x, float z);

}  // namespace gobj
