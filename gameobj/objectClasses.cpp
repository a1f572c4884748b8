// Class names by id (in the order of the names, so that the spell classes keep the
// spell table's ids), the factory of the classes this module makes and their tables.
#include <cstring>

#include "objectClasses.h"
#include "objects.h"

namespace gobj {

namespace {

// Turns class ids into names and back, and makes objects by id through a registry filled at run
// time. The id is the shared index of the names, the entries and the tables. register_class has to
// run for a class before make_object can make it or class_tables can give its real table; until
// then the answers are null and a placeholder.
const char* const names[CLS_COUNT] = {
    nullptr,               "BaseMissile",          "BaseMonster",         "BaseSpell",
    "BirdMonster",         "Building",             "BurnEffect",          "CastleMissile",
    "CastleObject",        "CastleSpell",          "ClaimManaMissile",    "ClaimManaSpell",
    "DirectMissile",       "DynamicObject",        "EffectObject",        "EnemyMonster",
    "FallingObject",       "FaultMissile",         "FaultSpell",          "Fireball",
    "FireballSpell",       "FlyingMonster",        "GameObj",             "GlobResObject",
    "GuardTower",          "GuardTowerMissile",    "GuardTowerSpell",     "HealingSpell",
    "HillMissile",         "HillSpell",            "HouseMissile",        "HouseSpell",
    "HumanoidStaticObject", "LandMonster",         "LandObject",          "LavaSource",
    "LightEffect",         "LightPillarEffect",    "LightningSpell",      "MagicMissile",
    "ManaBall",            "ManaGatherer",         "MapArrow",            "Menhir1StaticObject",
    "Menhir2StaticObject", "MeshObject",           "MeteorMissile",       "MeteorSpell",
    "MissileObject",       "Monster",              "MovingObject",        "NaturalVolcano",
    "PickupObject",        "PitMissile",           "PitSpell",            "PlacedObject",
    "Player",              "PortalObject",         "ProjectileObject",    "ResourceObject",
    "ScriptObject",        "Sensor",               "ShadowCaster",        "SimpleEffect",
    "Spawner",             "SpellMissile",         "SpellObject",         "StaticObject",
    "Stone1StaticObject",  "StoneCup1Object",      "SummonedMonster",     "Tentacle",
    "TerrainObject",       "ThunderstormMissile",  "ThunderstormObject",  "ThunderstormSpell",
    "TimeTrigger",         "TreeObject",           "TriggerObject",       "UsePortalSpell",
    "VolcanoMissile",      "VolcanoSpell",         "WaterSinkMissile",    "WaterSinkSpell",
    "WaterSource",         "WaterSourceMissile",   "WaterSourceSpell",    "Waterball",
    "WaterballSpell",      "WorldPortal",          "WyvernMonster",
};

// Placeholder tables of classes not made here: distinct, never an object's.
char placeholder_tables[CLS_COUNT];
void* tables[CLS_COUNT];
// An id nobody registered keeps a null make and table, and the functions below test for that.
ClassEntry entries[CLS_COUNT];

}  // namespace

const char* class_name(int id) { return id > 0 && id < CLS_COUNT ? names[id] : nullptr; }

// Compares the exact spelling, case included: "ManaBall" gives 40. The scan starts at 1 because
// strcmp must not meet the null name in slot 0.
int class_id(const char* name) {
  if (!name) return -1;
  for (int i = 1; i < CLS_COUNT; ++i)
    if (std::strcmp(names[i], name) == 0) return i;
  return -1;
}

// Registering an id again replaces its entry; an id outside 1..90 is dropped silently.
void register_class(const ClassEntry& entry) {
  if (entry.id > 0 && entry.id < CLS_COUNT) entries[entry.id] = entry;
}

BaseObject* make_object(int id) {
  if (id <= 0 || id >= CLS_COUNT || !entries[id].make) return nullptr;
  return entries[id].make();
}

// Refills the one shared array on each call, so a class registered later shows up only after
// another call. The caller must not free the array.
void** class_tables() {
  for (int i = 0; i < CLS_COUNT; ++i) tables[i] = entries[i].table ? entries[i].table() : &placeholder_tables[i];
  return tables;
}

}  // namespace gobj
