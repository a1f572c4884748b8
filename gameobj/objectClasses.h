// The module's class ids: index of each class's table in the table array the
// program links, in the order of the names (ids of the spell classes are the
// spell table's). Also the factory that makes an object of a class by its id.
#pragma once

class BaseObject;

namespace gobj {

enum ClassId {
  CLS_NONE = 0,
  CLS_BirdMonster = 4,
  CLS_BurnEffect = 6,
  CLS_CastleMissile = 7,
  CLS_CastleObject = 8,
  CLS_CastleSpell = 9,
  CLS_ClaimManaMissile = 10,
  CLS_ClaimManaSpell = 11,
  CLS_FaultMissile = 17,
  CLS_FaultSpell = 18,
  CLS_Fireball = 19,
  CLS_FireballSpell = 20,
  CLS_GlobResObject = 23,
  CLS_GuardTower = 24,
  CLS_GuardTowerMissile = 25,
  CLS_GuardTowerSpell = 26,
  CLS_HealingSpell = 27,
  CLS_HillMissile = 28,
  CLS_HillSpell = 29,
  CLS_HouseMissile = 30,
  CLS_HouseSpell = 31,
  CLS_HumanoidStaticObject = 32,
  CLS_LandMonster = 33,
  CLS_LavaSource = 35,
  CLS_LightPillarEffect = 37,
  CLS_LightningSpell = 38,
  CLS_ManaBall = 40,
  CLS_ManaGatherer = 41,
  CLS_MapArrow = 42,
  CLS_Menhir1StaticObject = 43,
  CLS_Menhir2StaticObject = 44,
  CLS_MeteorMissile = 46,
  CLS_MeteorSpell = 47,
  CLS_NaturalVolcano = 51,
  CLS_PitMissile = 53,
  CLS_PitSpell = 54,
  CLS_Player = 56,
  CLS_Sensor = 61,
  CLS_SpellObject = 66,
  CLS_Stone1StaticObject = 68,
  CLS_StoneCup1Object = 69,
  CLS_Tentacle = 71,
  CLS_ThunderstormMissile = 73,
  CLS_ThunderstormObject = 74,
  CLS_ThunderstormSpell = 75,
  CLS_TimeTrigger = 76,
  CLS_TreeObject = 77,
  CLS_UsePortalSpell = 79,
  CLS_VolcanoMissile = 80,
  CLS_VolcanoSpell = 81,
  CLS_WaterSinkMissile = 82,
  CLS_WaterSinkSpell = 83,
  CLS_WaterSource = 84,
  CLS_WaterSourceMissile = 85,
  CLS_WaterSourceSpell = 86,
  CLS_Waterball = 87,
  CLS_WaterballSpell = 88,
  CLS_WorldPortal = 89,
  CLS_WyvernMonster = 90,
  CLS_COUNT = 91,
};

// Name of class id (1..90), null outside.
const char* class_name(int id);
// Id of a class name, -1 when unknown.
int class_id(const char* name);

// A new object of the class (not yet listed), null for a class this module cannot make.
BaseObject* make_object(int id);
// The class tables by id; entries of classes that cannot be made are distinct placeholders.
void** class_tables();

}  // namespace gobj
