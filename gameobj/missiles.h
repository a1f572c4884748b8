// The missiles of the spells and the lasting objects their hits leave: sources of
// water and lava, volcanoes, storms and fires.
#pragma once
#include "spells.h"

namespace gobj {

constexpr float FAULT_HALF_LENGTH = 12;
constexpr float STORM_CLOUD_HEIGHT = 25;
constexpr float STORM_RADIUS = 12;
constexpr float HEAL_RADIUS = 8;
constexpr float HILL_RADIUS = 8;
constexpr float HILL_HEIGHT = 5;
constexpr float FIREBALL_RADIUS = 3;
constexpr float METEOR_RADIUS = 7;
constexpr float WATER_GLOBE_AMOUNT = 40;
constexpr float SINK_RADIUS = 6;

// A point on the world (x, z wrapped) and the same on the land.
vec4f on_world(vec4f p);
vec4f on_land(vec4f p);
// The nearest mana ball within reach, null when none.
GameObj* nearest_mana_ball(vec4f pos, float reach);

class Fireball : public Missile {
 public:
  int classId() const override { return CLS_Fireball; }
  void hit(vec4f at) override { apply_fireball(at, FIREBALL_RADIUS); }
  void flightFx() override { spawn_fireball_fx(this); }
  int flightSound() const override { return SE_fireball_missile; }
};

class Waterball : public Missile {
 public:
  int classId() const override { return CLS_Waterball; }
  void hit(vec4f at) override { add_water_globe(at, WATER_GLOBE_AMOUNT); }
  void flightFx() override { spawn_waterball_missile_fx(this); }
};

// Runs along the land from one end of the crack to the other, carving behind it.
class FaultMissile : public Missile {
 public:
  vec4f carvedTo = v_make(0, 0, 0, 1);  // the crack is carved up to here

  int classId() const override { return CLS_FaultMissile; }
  void update(float dt) override;
  void hit(vec4f at) override;
  bool hitsLand() const override { return false; }
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;
};

class MeteorMissile : public Missile {
 public:
  int classId() const override { return CLS_MeteorMissile; }
  void hit(vec4f at) override;
  void flightFx() override { spawn_meteor_fx(this); }
  int flightSound() const override { return SE_meteor_missile; }
};

class HillMissile : public Missile {
 public:
  int classId() const override { return CLS_HillMissile; }
  void hit(vec4f at) override { create_hill(at, HILL_RADIUS, HILL_HEIGHT); }
};

class PitMissile : public Missile {
 public:
  int classId() const override { return CLS_PitMissile; }
  void hit(vec4f at) override { create_hill(at, HILL_RADIUS, -HILL_HEIGHT); }
};

class VolcanoMissile : public Missile {
 public:
  int classId() const override { return CLS_VolcanoMissile; }
  void hit(vec4f at) override { add_magic_volcano(at); }
  void flightFx() override { spawn_fireball_fx(this); }
};

class WaterSourceMissile : public Missile {
 public:
  int classId() const override { return CLS_WaterSourceMissile; }
  void hit(vec4f at) override { add_water_source(at); }
  void flightFx() override { spawn_waterball_missile_fx(this); }
};

// Lands and stays: drains the water round it for a while.
class WaterSinkMissile : public Missile {
 public:
  float sinkTime = 20;  // seconds of draining left after landing
  float fxTimer = 0;

  int classId() const override { return CLS_WaterSinkMissile; }
  void hit(vec4f at) override;
  void arrivedUpdate(float dt) override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;
};

class ThunderstormMissile : public Missile {
 public:
  int classId() const override { return CLS_ThunderstormMissile; }
  void hit(vec4f at) override;
  bool hitsLand() const override { return false; }
  int flightSound() const override { return SE_thstorm_missile; }
};

// Raises a building of the house templates where it lands.
class HouseMissile : public Missile {
 public:
  int variant = 0;

  int classId() const override { return CLS_HouseMissile; }
  void hit(vec4f at) override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;
};

// The castle moves to where it lands: one castle per world.
class CastleMissile : public Missile {
 public:
  int classId() const override { return CLS_CastleMissile; }
  void hit(vec4f at) override;
};

class GuardTowerMissile : public Missile {
 public:
  int classId() const override { return CLS_GuardTowerMissile; }
  void hit(vec4f at) override;  // a guard tower that defends itself
};

// Flies to a mana ball and gives it to the caster.
class ClaimManaMissile : public Missile {
 public:
  int ballSerial = 0;

  int classId() const override { return CLS_ClaimManaMissile; }
  void hit(vec4f at) override;
  bool hitsLand() const override { return false; }
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;
};

// ---- what the hits leave (sources.cpp, stormSpells.cpp) ----

// Pours water at its point for its life (a negative life: for ever).
class WaterSource : public ModObject {
 public:
  float rate = 4.0f;  // depth units per second
  float life = 30;
  float fxTimer = 0;

  int classId() const override { return CLS_WaterSource; }
  void update(float dt) override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;
};

// Pours lava at its point for its life: the eruption of a cast volcano.
class LavaSource : public ModObject {
 public:
  float rate = 1.5f;
  float life = 20;
  float fxTimer = 0;
  bool started = false;

  int classId() const override { return CLS_LavaSource; }
  void update(float dt) override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;
};

// A volcano of the world: smokes, and erupts now and then.
class NaturalVolcano : public ModObject {
 public:
  float timer = 30;  // until the next change of phase
  bool erupting = false;
  float fxTimer = 0;

  int classId() const override { return CLS_NaturalVolcano; }
  void update(float dt) override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;
};

// A fire on the land: burns the grass to ash round it until it dies down.
class BurnEffect : public ModObject {
 public:
  float radius = 2;
  float life = 6;
  float fxTimer = 0;
  unsigned sound = 0;

  int classId() const override { return CLS_BurnEffect; }
  void update(float dt) override;
  void onDestroy() override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;
};

// The storm cloud: strikes the land or the things on it below it.
class ThunderstormObject : public ModObject {
 public:
  float life = 12;
  float strikeTimer = 0.5f;
  float fxTimer = 0;

  int classId() const override { return CLS_ThunderstormObject; }
  void update(float dt) override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;
};

// A fire at pos, or the one already burning there made to last.
BurnEffect* start_fire(vec4f pos, float radius);

}  // namespace gobj
