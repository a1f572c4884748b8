// What the program gives the game objects of gameobj.so: the base class with its
// script instance and destruction queue, the proximity grid, the spell table and
// the global resources (amounts kept in the universe table).
#pragma once
#include <squirrel.h>

#include "cont/zu_dynArray.h"
#include "cont/zu_weakRef.h"
#include "core/vecmath.h"
#include "squirrel/sqObject.h"

// Base of the script-visible game objects; allocated with dlmalloc.
class BaseObject : public WeakRefTarget {
 public:
  enum { DESTROYED = 1, RELINK_MARK = 2 };

  sqbind::SqObject instance;  // the script instance, null when none
  int flags = 0;
  int serialId = 0;

  BaseObject();
  virtual ~BaseObject();
  // Queues the object once in deleted_gameobjs and calls onDestroy.
  virtual void destroy();
  virtual void onDestroy() {}
  virtual void onLoaded() {}
  virtual int hookWithArg(void* arg) { return 0; }
  virtual const char* getTypeName() { return "BaseObject"; }
  virtual int hookNoArg() { return 0; }
  // Pushes the script instance; the base has none to push and throws.
  virtual void push(SQVM* vm);

  static void* operator new(size_t size);
  static void operator delete(void* p);
};

// Destroyed objects not yet freed by the module; the program only appends.
extern DynArray<BaseObject*> deleted_gameobjs;

class GameObj;

// ---- proximity grid ----
constexpr int PROXIMITY_FINE_BINS = 1024;    // 32 x 32 cells of 8 units
constexpr int PROXIMITY_COARSE_BINS = 256;   // 16 x 16 cells of 16 units, shifted by 4
constexpr int PROXIMITY_LARGE_BIN = 1280;    // everything else
constexpr int PROXIMITY_BIN_COUNT = 1281;

extern DynArray<GameObj*> proximity[PROXIMITY_BIN_COUNT];

// The bin of the rectangle (x0, z0, x1, z1).
int proximity_bin_of(vec4f rect);
void update_proximity(GameObj* obj, vec4f rect);
void remove_proximity_object(GameObj* obj);

struct ProximityQuery {
  DynArray<int> bins;
  int cursor = 0;
  int indexInBin = -1;
  // The non-empty bins that may hold objects near rect; bin 1280 unless skip_large.
  void proximityQuery(vec4f rect, bool skip_large);
};

// ---- spells and global resources ----
struct SpellInfo {
  int id;  // the spell's object class id in the module; 0 ends the table
  const char* className;
  const char* title;
  const char* iconName;
  int layout;
  int iconId;  // -1 until init_spell_icons
};
extern SpellInfo spell_info[];

struct GlobResInfo {
  const char* name;
  const char* title;
  const char* iconName;
  int iconId;
};
constexpr int GLOB_RES_COUNT = 5;
extern GlobResInfo glob_res_info[GLOB_RES_COUNT];

SpellInfo* get_spell_info(int id);
SpellInfo* get_spell_info(const char* class_name);
int get_glob_res_id(const char* name);
void init_spell_icons();
int get_glob_res_amount(const char* name);
bool add_glob_res_amount(const char* name, int delta);
