// The spells of the spell table: what each costs and reaches, the cast that the
// player's hands and the spells UI start, and the objects a cast leaves in the world
// (the spell of the cast, its missile, the sources, storms and fires it makes).
#pragma once
#include "core/randomGen.h"
#include "objects.h"

namespace gobj {

// Sound event ids of the sound script.
enum SoundEventId {
  SE_use_portal = 0,
  SE_spell_appears = 8,
  SE_spell_loop = 9,
  SE_spell_discharge = 10,
  SE_pick_up_spell = 11,
  SE_generic_cast = 18,
  SE_generic_missile = 19,
  SE_fireball_cast = 20,
  SE_fireball_missile = 21,
  SE_fireball_hit = 22,
  SE_fireball_hit_water = 23,
  SE_meteor_cast = 24,
  SE_meteor_missile = 25,
  SE_meteor_hit = 26,
  SE_lightning_cast = 27,
  SE_thstorm_cast = 28,
  SE_thstorm_missile = 29,
  SE_thstorm_lightning = 30,
  SE_burn_loop = 31,
  SE_tree_regrows = 32,
  SE_claim_mana = 35,
  SE_volcano_explosion = 46,
  SE_volcano_eruption = 47,
};

// What a spell is in play: its mana, how far it reaches, the sound of its cast.
struct SpellDef {
  int id;
  int mana;
  float range;     // aim reach over the land
  bool needsLand;  // refused unless the aim meets the land within range
  int castSound;
};
// The spell's entry, null for an id that is no spell.
const SpellDef* spell_def(int spell_id);
int spell_mana_cost(int spell_id);

enum CastResult {
  CAST_OK = 0,
  CAST_UNKNOWN,    // not a spell
  CAST_NOT_OWNED,  // the player does not have it
  CAST_NO_MANA,    // owned mana below the cost
  CAST_NO_TARGET,  // the aim does not meet the land within reach
  CAST_REFUSED,    // the target cannot take it (water, a building, nothing to claim)
};
const char* cast_result_text(CastResult r);

// Casts from a point along a direction (normalised here): checks ownership, mana
// and the target, then starts the spell. The player's hands and the spells UI call it.
CastResult try_cast_spell(int spell_id, vec4f from, vec4f dir);
inline bool cast_spell(int spell_id, vec4f from, vec4f dir) { return try_cast_spell(spell_id, from, dir) == CAST_OK; }
// The mana owner may take the cost of every successful cast; null takes nothing.
extern void (*spend_mana_hook)(int amount);

// The first land point along the ray within range (false when none).
bool aim_at_land(vec4f from, vec4f dir, float range, vec4f& hit);

// ---- land and fluids (landSpells.cpp) ----
void apply_fireball(vec4f pos, float radius);
void add_water_globe(vec4f pos, float amount);
void carve_crack(vec4f from, vec4f to);
void create_hill(vec4f pos, float radius, float height);
void volcano_cone(vec4f pos, float radius, float height);
void add_magic_volcano(vec4f pos);
void add_source_lava(vec4f pos, float amount);
void add_source_water(vec4f pos, float amount);
void add_water_source(vec4f pos);
void simulate_water(float dt);
// Greens the land round pos and smooths its scars; puts out the fires there.
void heal_land(vec4f pos, float radius);
// Drains up to amount of water from the disc; returns what it took.
float drain_water(vec4f pos, float radius, float amount);
// The castle or the tower raised on the land; false where it cannot stand.
bool can_build_at(vec4f pos, float radius);
void raise_building(vec4f pos, int variant);

// ---- lightning (stormSpells.cpp) ----
BaseObject* pick_lightning_target(vec4f from);
void cast_lightning(vec4f from, BaseObject* target);
// A bolt from the sky point to the land point, with its hit.
void strike_lightning(vec4f from, vec4f to);

// ---- effects (spellFx.cpp) ----
// The spells' own random numbers (storm strikes, particles), apart from the world's.
extern RandomGen spell_rng;
void spawn_water_vapor_fx(int x, int z, float surface_height, float amount);
void spawn_volcano_smoke_fx(vec4f pos);
void lightning_hit_fx(vec4f pos);
void spawn_spellobj_fx(BaseObject* obj);
void spawn_meteor_fx(BaseObject* meteor);
void meteor_explode_fx(vec4f pos);
void spawn_water_sink_fx(vec4f pos);
void spawn_water_source_fx(vec4f pos);
void spawn_magic_missile_fx(BaseObject* missile);
void spawn_waterball_missile_fx(BaseObject* missile);
void spawn_fireball_fx(BaseObject* missile);
void fireball_explode_fx(vec4f pos);
void burn_fx(vec4f pos, float radius);
void heal_fx(vec4f pos, float radius);
// A ring of rising glows of the colour round pos.
void burst_fx(vec4f pos, float radius, D3dColor color);

// ---- objects ----

// A missile: flies from its start to its target, pushing a trail, standing in the
// proximity grid; when it arrives or meets the land it hits and goes.
class Missile : public ModObject {
 public:
  vec4f target = v_make(0, 0, 0, 1);
  float speed = 30;
  float age = 0;
  float life = 8;   // gone after this even without a hit
  int casterSerial = 0;
  bool arrived = false;  // hit; a missile that stays after its hit goes on in arrivedUpdate
  int trail = -1;   // the effect's trail, not saved
  unsigned sound = 0;

  void update(float dt) override;
  void onDestroy() override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;

  // The hit at the point the missile reached.
  virtual void hit(vec4f at) = 0;
  // After the hit: the default goes at once.
  virtual void arrivedUpdate(float dt) { destroy(); }
  // The flight's effect each step.
  virtual void flightFx() { spawn_magic_missile_fx(this); }
  virtual int flightSound() const { return SE_generic_missile; }
  // Missiles that stop only at their target fly through the land.
  virtual bool hitsLand() const { return true; }
};

// Starts the missile of a cast from the hand toward the target.
template <class T>
T* launch_missile(vec4f from, vec4f target, float speed, int caster) {
  T* m = spawn_object<T>(from);
  m->target = target;
  m->speed = speed;
  m->casterSerial = caster;
  return m;
}

// The object of a spell being cast: it gathers for a moment at the hand, then lets
// its missile go (or acts at once) and goes.
class SpellCast : public ModObject {
 public:
  vec4f target = v_make(0, 0, 0, 1);
  vec4f dir = v_make(0, 0, 1, 0);
  float delay = 0.15f;
  int casterSerial = 0;

  void update(float dt) override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;
  // Lets the spell go from pos toward target.
  virtual void release() = 0;
};

// A spell lying in the world; walking into it gives it to the player.
class SpellObject : public ModObject {
 public:
  int spellId = 0;
  float fxTimer = 0;
  bool announced = false;
  unsigned loop = 0;

  int classId() const override { return CLS_SpellObject; }
  void update(float dt) override;
  void onDestroy() override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;
};
constexpr float SPELL_PICK_UP_RADIUS = 1.8f;

// Checks a loaded position: finite, or the stream's exception.
void check_loaded_pos(vec4f p, InputStream& in, const char* what);
float check_loaded_float(float v, float lo, float hi, InputStream& in, const char* what);

}  // namespace gobj
