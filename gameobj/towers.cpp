// Guard towers: raised from the tower's house cells on the land, they shoot homing
// bolts at the nearest monster in range; the bolts fly as part of the tower (saved
// with it), each with its trail.
#include <cmath>

#include "audio/soundScript.h"
#include "fx/trailFx.h"
#include "monsters.h"
#include "world/hmData.h"
#include "world/hmGen.h"
#include "world/worldScriptApi.h"

namespace gobj {

// A tower is built on land flattened for it, then each update() moves its bolts and, once
// reloaded, fires at the nearest living monster in range. Bolts are entries in the tower's own
// array, of which the first shotCount are in use, and each holds a trail handle that must be
// released when the bolt ends or the tower goes. Targets are remembered by serial and looked up
// anew each step.
GAMEOBJ_CLASS(GuardTower, CLS_GuardTower);

using namespace living;

// While this hook is null, update() marks the tower with a glow instead.
void (*render_tower_body)(const GuardTower* t, float time) = nullptr;

namespace {

constexpr float SHOT_LIFE = 3;
constexpr float TOWER_FOOT_RADIUS = 5;  // the land flattened under the tower

// Gives null when the object is gone or is no monster, so the cast is made only after the kind has
// been checked.
Monster* monster_of(int serial) {
  BaseObject* o = find_object(serial);
  return o && is_monster(static_cast<ModObject*>(o)) ? static_cast<Monster*>(o) : nullptr;
}

}  // namespace

GuardTower::~GuardTower() {
  for (int i = 0; i < shotCount; ++i) kill_trail_fx(shots[i].trail);
}

void GuardTower::fire(Monster* target) {
  // With all slots taken the shot is dropped, which keeps the array within bounds.
  if (shotCount >= MAX_TOWER_SHOTS) return;
  Shot& s = shots[shotCount++];
  s.pos = v_add(pos, v_make(0, 0.5f, 0, 0));
  s.targetSerial = target->serialId;
  s.life = SHOT_LIFE;
  s.trail = add_trail_fx(s.pos, v_zero(), v_make(0.15f, 0, 0, 0), 0.4f, D3dColor(0xFFFFC040u));
  play_sound_event(msnd::generic_missile, s.pos, v_zero());
}

void GuardTower::update(float dt) {
  if (!alive()) return;
  standInGrid();
  // Stopping at zero also keeps the saved value inside the range loadState() accepts.
  reload = std::fmax(0.0f, reload - dt);

  // The bolts home in on their targets.
  for (int i = 0; i < shotCount;) {
    Shot& s = shots[i];
    s.life -= dt;
    Monster* m = monster_of(s.targetSerial);
    bool done = s.life <= 0 || !m || !m->alive();
    if (!done) {
      vec4f d = torus_delta(s.pos, m->pos);
      float len = v_getx(v_len3(d)), step = TOWER_SHOT_SPEED * dt;
      // Hits when this step would bring the bolt to the target's edge: with step 1 and radius 0.5,
      // a distance of 1.4 hits. Otherwise len exceeds step, so the division below stays under 1
      // and the bolt cannot overshoot.
      if (len <= step + m->radius()) {
        m->takeDamage(TOWER_SHOT_DAMAGE);
        done = true;
      } else {
        s.pos = wrapped(v_add(s.pos, v_mul(d, step / len)));
        add_trail_point(s.trail, s.pos, v_zero(), v_make(0.15f, 0, 0, 0));
      }
    }
    if (done) {
      stop_trail_fx(s.trail);
      // The last bolt fills the gap, and i stays put so that the moved bolt still gets its turn
      // this step. The trail has to be stopped first, while its handle is still in the slot.
      shots[i] = shots[--shotCount];
    } else {
      ++i;
    }
  }

  if (reload <= 0) {
    DynArray<ModObject*> near;
    gather_near(pos, TOWER_RANGE, &is_monster, near);
    Monster* best = nullptr;
    float bestDist = TOWER_RANGE;
    for (ModObject* o : near) {
      Monster* m = static_cast<Monster*>(o);
      float d = torus_dist3(pos, m->pos);
      // A monster exactly at TOWER_RANGE still counts, and between equals the later one wins.
      if (m->alive() && d <= bestDist) best = m, bestDist = d;
    }
    // Without a target reload stays at zero, so the tower fires in the first step a monster comes
    // into range.
    if (best) {
      fire(best);
      reload = TOWER_RELOAD;
    }
  }
  if (!render_tower_body && ++fxTimer % 4 == 0) glow_at(pos, v_zero(), 0.25f, 1.2f, D3dColor(0xFFFFB040u));
}

void GuardTower::die() {
  wyvern_death_fx(pos);
  world_event("tower_destroyed", "", pos);
}

// Trail handles are left out, as loadState() makes new trails.
void GuardTower::saveState(OutputStream& out) {
  Destructible::saveState(out);
  out.writeFloat(reload);
  out.writeInt(shotCount);
  for (int i = 0; i < shotCount; ++i) {
    out.writeVec4f(shots[i].pos);
    out.writeInt(shots[i].targetSerial);
    out.writeFloat(shots[i].life);
  }
}

void GuardTower::loadState(InputStream& in) {
  Destructible::loadState(in);
  pos = wrapped(pos);
  reload = check_float(in.readFloat(), 0, 100, in, "tower reload");
  int n = in.readInt();
  if (n < 0 || n > MAX_TOWER_SHOTS) throw InputStream::Exception("bad tower shot count", in.getPos());
  for (int i = 0; i < n; ++i) {
    Shot& s = shots[i];
    s.pos = wrapped(check_pos(in.readVec4f(), in, "tower shot"));
    s.targetSerial = in.readInt();
    s.life = check_float(in.readFloat(), -1, SHOT_LIFE, in, "tower shot life");
    s.trail = -1;
    // The count rises only after a slot is filled, so if a later read throws, the destructor walks
    // over filled slots alone.
    shotCount = i + 1;
  }
  // Trails are started only once every bolt has been read and checked.
  for (int i = 0; i < shotCount; ++i)
    shots[i].trail = add_trail_fx(shots[i].pos, v_zero(), v_make(0.15f, 0, 0, 0), 0.4f, D3dColor(0xFFFFC040u));
}

BaseObject* build_guard_tower(vec4f pos) {
  if (!finite3(pos) || !HeightmapData::hmap || !HeightmapData::target_hmap) return nullptr;
  int x = hm_nearest(wrap_world(v_getx(pos))), z = hm_nearest(wrap_world(v_getz(pos)));
  float* target = HeightmapData::target_hmap;
  // The height is averaged over the inner 3 units before flattening changes the land. The same h
  // then levels the ground and sets the tower's height, so the two agree.
  float h = get_average_circle_height(float(x), float(z), TOWER_FOOT_RADIUS * 0.6f, target);
  flatten_circle(float(x), float(z), TOWER_FOOT_RADIUS, h, 1.0f, 3.0f, target);
  HeightmapData::placeHouse(x, z, -2, target, false);
  mark_circle(float(x), float(z), TOWER_FOOT_RADIUS + 1, MARK_PLACE, 0);
  // The tower's pos lies TOWER_HEIGHT above the levelled ground, and bolts start just over it.
  GuardTower* t = spawn_object<GuardTower>(v_make(wrap_world(float(x)), h + TOWER_HEIGHT, wrap_world(float(z)), 1));
  t->health = t->maxHealth();
  t->standInGrid();
  return t;
}

}  // namespace gobj
