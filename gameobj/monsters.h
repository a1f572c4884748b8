// The living world: monsters that roam the torus and fight the player, the mana
// balls the player claims with the gatherers that fill them, the guard towers that
// shoot monsters, the triggers that summon monsters near the player, and the
// player's health. What other parts of the module call is at the top.
#pragma once
#include <squirrel.h>

#include "core/color.h"
#include "objects.h"

namespace gobj {

// ---- for the spells and the UI ----

// Hurts every monster within radius of pos (over the torus, in 3-D) by amount;
// returns how many were hit. Towers, gatherers and the player are spared.
int damage_in_radius(vec4f pos, float radius, float amount);
// Gives the nearest unclaimed mana ball within reach of pos to the local player;
// false when there is none (or no player).
bool claim_mana_at(vec4f pos);
// Gives the ball to the owner (a player, or null to free it); the ball summons its
// gatherer. What the claim missile calls once it reaches the ball.
void claim_mana_ball(BaseObject* ball, BaseObject* owner);
// The nearest mana ball within reach, null when none.
BaseObject* nearest_mana_ball_to(vec4f pos, float reach);
// Raises a guard tower on the land at pos: the tower's house cells and its object.
// Null where no world is loaded or pos is not finite.
BaseObject* build_guard_tower(vec4f pos);

// The mana in the balls owned by the local player; recalc recounts it (the step
// also keeps it current).
int owned_mana();
void recalc_owned_mana();
// Takes amount from the owned balls, fullest first; false (and nothing taken) when
// they hold less.
bool spend_owned_mana(int amount);

// ---- the module's table entries ----
int count_alive_monsters();
void remove_all_monsters();
void toggle_monster_spawn();
void wyvern_death_fx(vec4f pos);
void gatherer_summon_fx(vec4f pos);
void gatherer_death_fx(vec4f pos);

// World-script functions of the living world.
void bind_monster_objects(SQVM* vm);

// ---- the player's health, kept beside the player (a loaded game starts healed) ----
constexpr float PLAYER_MAX_HEALTH = 100;
float player_health(const BaseObject* player);
// Flashes the frame red and plays the hit; at zero the player is carried back to
// its castle (or where it stands without one) and healed.
void hurt_player(BaseObject* player, float amount);
void forget_player_health();

// Sound events of the living world (ids of the sound script's events).
namespace msnd {
enum : int {
  player_hit = 5,
  start_combat = 6,
  end_combat = 7,
  gatherer_summon = 16,
  gatherer_death = 17,
  generic_missile = 19,
  mana_idle = 34,
  claim_mana = 35,
  wyvern_spawn = 36,
  wyvern_idle = 37,
  wyvern_attack = 38,
  wyvern_hit = 39,
  caterpillar_spawn = 40,
  caterpillar_idle = 41,
  caterpillar_attack = 42,
  caterpillar_hit = 43,
  bird_idle = 44,
  bird_hit = 45,
};
}  // namespace msnd

// ---- objects ----

// An object with health that stands in the proximity grid.
class Destructible : public ModObject {
 public:
  float health = 1;

  virtual float maxHealth() const = 0;
  // Half the side of the square it covers in the grid.
  virtual float radius() const = 0;
  // At zero health: the death's effects (then it goes).
  virtual void die() {}
  virtual void onHurt(float amount) {}

  bool alive() const { return !(flags & DESTROYED) && health > 0; }
  void takeDamage(float amount);
  void standInGrid();
  void onDestroy() override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;
};

enum MonsterKind { MK_WYVERN, MK_CATERPILLAR, MK_BIRD, MK_TENTACLE, MK_COUNT };

struct MonsterKindInfo {
  const char* name;  // the world script's name
  int classId;
  float health, speed, reach, damage, cooldown;
  float hover;  // over the ground; 0 crawls on the land
  float aggro;  // notices the player within this
  float radius;
  int spawnSound, idleSound, attackSound, hitSound;
  int joints;          // body points, head first
  float jointSpacing;  // between body points
  D3dColor color;
};
extern const MonsterKindInfo monster_kinds[MK_COUNT];
// -1 for an unknown name (kind names and class names both count).
int monster_kind_by_name(const char* name);

constexpr int MAX_BODY_JOINTS = 8;
constexpr int MAX_ALIVE_MONSTERS = 16;

class Monster : public Destructible {
 public:
  vec4f vel = v_make(0, 0, 0, 0);
  vec4f home = v_make(0, 0, 0, 1);  // the roaming centre
  vec4f roam = v_make(0, 0, 0, 1);  // where it flies while it has no target
  float attackTimer = 0;
  float idleTimer = 3;
  float hurtFlash = 0;
  int targetSerial = 0;
  uint32_t rng = 1;
  bool engaged = false;  // fighting the player (not saved: the fight restarts)
  // The body: a spline through points that follow the head (rebuilt on load).
  vec4f joints[MAX_BODY_JOINTS];
  int fxTimer = 0;

  ~Monster() override;
  virtual MonsterKind kind() const = 0;
  const MonsterKindInfo& info() const { return monster_kinds[kind()]; }
  float maxHealth() const override { return info().health; }
  float radius() const override { return info().radius; }

  void after_create() override;
  void update(float dt) override;
  void render(float t) override;
  void die() override;
  void onHurt(float amount) override;
  void onLoaded() override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;

  // Lays the body out behind the head.
  void resetBody();
  void setEngaged(bool on);
  float nextRandom();
};

class WyvernMonster : public Monster {
 public:
  int classId() const override { return CLS_WyvernMonster; }
  MonsterKind kind() const override { return MK_WYVERN; }
};
// The caterpillar: crawls over the land.
class LandMonster : public Monster {
 public:
  int classId() const override { return CLS_LandMonster; }
  MonsterKind kind() const override { return MK_CATERPILLAR; }
};
// Rises out of the land or the water where it was placed and strikes what comes near.
class Tentacle : public Monster {
 public:
  int classId() const override { return CLS_Tentacle; }
  MonsterKind kind() const override { return MK_TENTACLE; }
  float radius() const override { return info().radius; }
};

class BirdMonster : public Monster {
 public:
  int classId() const override { return CLS_BirdMonster; }
  MonsterKind kind() const override { return MK_BIRD; }
};

// A new listed monster of the kind on the land at pos (x, z; y follows the land).
Monster* spawn_monster(int kind, vec4f pos);

// How a monster's body, a gatherer or a tower is drawn: the look code sets these
// once its meshes are up; while null the bodies show as glowing effects.
extern void (*render_monster_body)(const Monster* m, float t);

// A mana ball floating over the land: the player claims it, its gatherer fills it.
class ManaBall : public ModObject {
 public:
  float mana = 0;
  float capacity = 40;
  int gathererSerial = 0;
  int ownerSerial = 0;  // the owner as loaded, until onLoaded links it
  float summonTimer = 0;
  float idleTimer = 4;
  int fxTimer = 0;

  int classId() const override { return CLS_ManaBall; }
  void update(float dt) override;
  void onDestroy() override;
  void onLoaded() override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;

  BaseObject* owner() const { return static_cast<BaseObject*>(link.target); }
};

// The gatherer of an owned ball: circles it, fills it, dies when monsters kill it
// (and the ball is free again).
class ManaGatherer : public Destructible {
 public:
  int ballSerial = 0;
  float phase = 0;  // around the ball; also the body's morph phase
  float rate = 2;   // mana a second into the ball
  int fxTimer = 0;

  int classId() const override { return CLS_ManaGatherer; }
  float maxHealth() const override { return 60; }
  float radius() const override { return 1; }
  void update(float dt) override;
  void die() override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;
};
extern void (*render_gatherer_body)(const ManaGatherer* g, float t);

constexpr float TOWER_RANGE = 32;
constexpr float TOWER_HEIGHT = 7.5f;  // the gun over the tower's foot
constexpr int MAX_TOWER_SHOTS = 4;

// A guard tower: shoots at the nearest monster within range; monsters wear it down.
class GuardTower : public Destructible {
 public:
  struct Shot {
    vec4f pos;
    int targetSerial;
    float life;
    int trail;  // the effect's trail, not saved
  };
  Shot shots[MAX_TOWER_SHOTS];
  int shotCount = 0;
  float reload = 0;
  int fxTimer = 0;

  ~GuardTower() override;
  int classId() const override { return CLS_GuardTower; }
  float maxHealth() const override { return 250; }
  float radius() const override { return 2.5f; }
  void update(float dt) override;
  void die() override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;

  void fire(Monster* target);
};
constexpr float TOWER_SHOT_SPEED = 40, TOWER_SHOT_DAMAGE = 20, TOWER_RELOAD = 1.0f;
extern void (*render_tower_body)(const GuardTower* t, float time);

// Summons monsters of its kind near the player at its rate while spawning is on.
class TimeTrigger : public ModObject {
 public:
  int kind = MK_WYVERN;
  float rate = 0;  // monsters a minute
  float timer = 0;
  uint32_t rng = 7;

  int classId() const override { return CLS_TimeTrigger; }
  void update(float dt) override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;
};
// Sets the rate of a kind in the world: 0 removes it.
void set_monster_spawn(int kind, float rate_per_minute);
extern bool monster_spawn_on;

// Helpers shared by the living world's files.
namespace living {
// Horizontal and vertical difference b - a, x and z over the torus.
vec4f torus_delta(vec4f a, vec4f b);
float torus_dist3(vec4f a, vec4f b);
vec4f wrapped(vec4f p);
bool finite3(vec4f p);
// The destructibles of the classes in the grid near pos (collected, safe to hurt).
void gather_near(vec4f pos, float radius, bool (*want)(ModObject*), DynArray<ModObject*>& out);
bool is_monster(ModObject* o);
float rand01(uint32_t& state);
void glow_at(vec4f pos, vec4f vel, float life, float size, D3dColor color);
void world_event(const char* event, const char* kind, vec4f pos);
float check_float(float v, float lo, float hi, InputStream& in, const char* what);
vec4f check_pos(vec4f p, InputStream& in, const char* what);
}  // namespace living

}  // namespace gobj
