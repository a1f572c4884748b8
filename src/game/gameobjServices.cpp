// The base of the game objects, their destruction queue and script access, the
// spell table and the global resources kept in the universe table.
#include "gameobj_api/gameobjServices.h"

#include <cstring>

#include "core/allocator.h"
#include "game/universe.h"
#include "render/distIcons.h"
#include "squirrel/sqSerialize.h"

// Gives game objects their lifetime and script link, and looks up spells and global resources.
// destroy() only marks an object and queues it in the list below; the destructor later cuts its
// script instance loose. Both info tables start with icon ids of -1, which init_spell_icons()
// replaces by name. Resource amounts live in the "resources" table of the script's universe, and a
// missing table or script error there comes back as 0 or false.
DynArray<BaseObject*> deleted_gameobjs;

BaseObject::BaseObject() {}

// A script may still hold the instance after the object is gone, so its native pointer is cleared
// before the reference is released. A weak reference is first resolved to its target, and a dead
// one yields no instance and is skipped. sq_settop then drops whatever was pushed.
BaseObject::~BaseObject() {
  if (!instance.isNull() && instance.vm) {
    SQVM* vm = instance.vm;
    SQInteger top = sq_gettop(vm);
    instance.push(vm);
    if (sq_gettype(vm, -1) == OT_WEAKREF) sq_getweakrefval(vm, -1);
    if (sq_gettype(vm, -1) == OT_INSTANCE) sq_setinstanceup(vm, -1, nullptr);
    sq_settop(vm, top);
  }
  instance.release();
  // WeakRefTarget's destructor clears the references that point here.
}

// Any flag already set makes this a no-op, so an object is queued once. The flag is set before
// onDestroy() so that a nested destroy() returns at once.
void BaseObject::destroy() {
  if (flags != 0) return;
  flags = DESTROYED;
  deleted_gameobjs.push_back(this);
  onDestroy();
}

void BaseObject::push(SQVM* vm) { throw sqbind::SquirrelError("Can't push BaseObject to script"); }

void* BaseObject::operator new(size_t size) {
  void* p = dlmalloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}
// Must stay paired with operator new above: memory from dlmalloc may only go back through dlfree.
void BaseObject::operator delete(void* p) { dlfree(p); }

// What the script-state serialisation needs of a game object.
namespace {
int32_t object_serial_id(const BaseObject* obj) { return obj->serialId; }
void push_object(BaseObject* obj, SQVM* vm) { obj->push(vm); }
// Its constructor fills the access table during static initialisation, so no start-up code has to
// call it.
struct InstallScriptAccess {
  InstallScriptAccess() { gameobj_script_access = GameobjScriptAccess{object_serial_id, push_object}; }
} install_script_access;
}  // namespace

// ---- spells and resources ----

SpellInfo spell_info[] = {
    {20, "FireballSpell", "Fireball", "fireball", 0, -1},
    {88, "WaterballSpell", "Water globe", "water_globe", 90, -1},
    {18, "FaultSpell", "Fracture", "fracture", 71, -1},
    {47, "MeteorSpell", "Meteor", "meteor", 1, -1},
    {29, "HillSpell", "Hill", "hill", 70, -1},
    {54, "PitSpell", "Pit", "pit", 80, -1},
    {81, "VolcanoSpell", "Volcano", "volcano", 81, -1},
    {86, "WaterSourceSpell", "Water source", "water_source", 91, -1},
    {83, "WaterSinkSpell", "Water sink", "water_sink", 101, -1},
    {75, "ThunderstormSpell", "Thunderstorm", "lightning_storm", 12, -1},
    {27, "HealingSpell", "Healing", "healing", 100, -1},
    {38, "LightningSpell", "Lightning", "lightning", 10, -1},
    {9, "CastleSpell", "Castle", "castle", 140, -1},
    {79, "UsePortalSpell", "Use portal", "portal", 130, -1},
    {26, "GuardTowerSpell", "Guard tower", "fireball_tower", 120, -1},
    {11, "ClaimManaSpell", "Claim mana", "possess_mana", 141, -1},
    {0, nullptr, nullptr, nullptr, 0, -1},
};

GlobResInfo glob_res_info[GLOB_RES_COUNT] = {
    {"shard", "Crystal shard", "shard", -1},
    {"vortex", "Magic vortex", "magic_vortex", -1},
    {"firebloom", "Firebloom", "firebloom", -1},
    {"star", "Fallen star", "fallen_star", -1},
    {"seed", "Rare seed", "rare_seed", -1},
};

// The scan ends at the closing entry with id 0, so that id can never name a spell; 47 finds
// Meteor.
SpellInfo* get_spell_info(int id) {
  if (id == 0) return nullptr;
  for (SpellInfo* s = spell_info; s->id; ++s)
    if (s->id == id) return s;
  return nullptr;
}

SpellInfo* get_spell_info(const char* class_name) {
  if (!class_name) return nullptr;
  for (SpellInfo* s = spell_info; s->id; ++s)
    if (std::strcmp(s->className, class_name) == 0) return s;
  return nullptr;
}

// The result is the index into glob_res_info, so "star" gives 3.
int get_glob_res_id(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < GLOB_RES_COUNT; ++i)
    if (std::strcmp(glob_res_info[i].name, name) == 0) return i;
  return -1;
}

void init_spell_icons() {
  for (SpellInfo* s = spell_info; s->id; ++s) s->iconId = ui_icons.getIconId(s->iconName);
  for (GlobResInfo& r : glob_res_info) r.iconId = ui_icons.getIconId(r.iconName);
}

int get_glob_res_amount(const char* name) {
  if (universe.isNull() || !name) return 0;
  try {
    sqbind::SqObject res = universe.getSlot<sqbind::SqObject>("resources");
    if (!res.isTable() || !sqbind::hasSlot(res.vm, res, name)) return 0;
    sqbind::SqObject v = res.getSlot<sqbind::SqObject>(name);
    return v.isInt() ? v.toInt() : 0;
  } catch (const sqbind::SquirrelError&) {
    return 0;
  }
}

bool add_glob_res_amount(const char* name, int delta) {
  if (universe.isNull() || !name) return false;
  try {
    sqbind::SqObject res = universe.getSlot<sqbind::SqObject>("resources");
    if (!res.isTable()) return false;
    int old = 0;
    if (sqbind::hasSlot(res.vm, res, name)) old = res.getSlot<int>(name);
    // A missing slot counts as 0 and is created here. Adding as unsigned makes an overflow wrap
    // instead of being undefined: 2147483647 plus 1 stores -2147483648.
    res.newSlot(name, int(uint32_t(old) + uint32_t(delta)));
    return true;
  } catch (const sqbind::SquirrelError&) {
    return false;
  }
}
