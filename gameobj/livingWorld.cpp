// What the living world's objects share: torus arithmetic, grid queries, loading
// checks, their glows and death effects, the world-script events they raise, and the
// time triggers that summon monsters near the player.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/torus.h"
#include "core/visualLog.h"
#include "fx/commonFx.h"
#include "fx/fxRamps.h"
#include "game/universe.h"
#include "monsters.h"
#include "squirrel/sqbind.h"
#include "world/worldScript.h"

namespace gobj {

// Gives the creatures and mana objects their common tools and runs the timed spawning around the
// local player. The helpers in living work on a world that wraps in x and z, and the loading
// checks throw on bad values so that a broken save stops at the point of reading. Each trigger
// serves one monster kind, counts down in its update and spawns through spawn_monster;
// set_monster_spawn creates, retunes or removes triggers, and one global switch pauses them all.
// Triggers carry their own random state, separate from the one the effects share.
GAMEOBJ_CLASS(TimeTrigger, CLS_TimeTrigger);

bool monster_spawn_on = true;

namespace living {

// Points from a to b the short way round the world; w is 0 because it is a direction, not a
// position.
vec4f torus_delta(vec4f a, vec4f b) {
  vec4f d = wrap_torus(v_sub(b, a));
  return v_make(v_getx(d), v_gety(d), v_getz(d), 0);
}

float torus_dist3(vec4f a, vec4f b) { return v_getx(v_len3(torus_delta(a, b))); }

vec4f wrapped(vec4f p) { return v_make(wrap_world(v_getx(p)), v_gety(p), wrap_world(v_getz(p)), 1); }

bool finite3(vec4f p) { return std::isfinite(v_getx(p)) && std::isfinite(v_gety(p)) && std::isfinite(v_getz(p)); }

bool is_monster(ModObject* o) {
  int c = o->classId();
  return c == CLS_WyvernMonster || c == CLS_LandMonster || c == CLS_BirdMonster;
}

void gather_near(vec4f pos, float radius, bool (*want)(ModObject*), DynArray<ModObject*>& out) {
  float x = wrap_world(v_getx(pos)), z = wrap_world(v_getz(pos));
  // Caps the search square at 100 units each way, however large a radius is asked for.
  radius = std::fmin(radius, 100.0f);
  ProximityQuery q;
  q.proximityQuery(v_make(x - radius, z - radius, x + radius, z + radius), false);
  for (int b : q.bins)
    for (GameObj* g : proximity[b]) {
      ModObject* o = static_cast<ModObject*>(g);
      // Only whole bins are matched, with no distance test, so objects beyond radius can come back
      // and callers must measure for themselves. Results are appended; out is not cleared.
      if (!(o->flags & BaseObject::DESTROYED) && want(o)) out.push_back(o);
    }
}

float rand01(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  // The upper 24 bits fit a float exactly, so the result runs from 0 to just under 1 and never
  // reaches 1. Code that scales it to an index relies on that.
  return float(state >> 8) * (1.0f / 16777216.0f);
}

// The soft round glow of the effects atlas.
void glow_at(vec4f pos, vec4f vel, float life, float size, D3dColor color) {
  if (!finite3(pos)) return;
  add_glow_particle(pos, vel, v_zero(), life, 0, size, color, 64, 64, 64, 0, 0, &glow_std_fade_anim, nullptr,
                    nullptr);
}

void world_event(const char* event, const char* kind, vec4f pos) {
  SQVM* vm = get_world_script_vm();
  // Without a script machine the event is simply dropped.
  if (!vm) return;
  sqbind::SqObject e = sqbind::newTable(vm, 4);
  e.newSlot("event", event);
  e.newSlot("kind", kind);
  e.newSlot("x", v_getx(pos));
  e.newSlot("z", v_getz(pos));
  world_script_event(e);
}

float check_float(float v, float lo, float hi, InputStream& in, const char* what) {
  // Both ends are allowed. The negated form also rejects NaN, for which each comparison is false.
  if (!(v >= lo && v <= hi)) {
    char msg[96];
    std::snprintf(msg, sizeof(msg), "bad %s", what);
    throw InputStream::Exception(msg, in.getPos());
  }
  return v;
}

vec4f check_pos(vec4f p, InputStream& in, const char* what) {
  // Only the height is bounded; x and z need just be finite, and a caller that wants them inside
  // the world passes the result through wrapped.
  if (!finite3(p) || std::fabs(v_gety(p)) > 1e5f) {
    char msg[96];
    std::snprintf(msg, sizeof(msg), "bad %s", what);
    throw InputStream::Exception(msg, in.getPos());
  }
  return v_make(v_getx(p), v_gety(p), v_getz(p), 1);
}

}  // namespace living

using namespace living;

namespace {

// Shared by the effects alone, so drawing more or fewer particles doesn't shift the triggers'
// spawn sequence.
uint32_t fx_rng = 0x1234567u;
float fr() { return rand01(fx_rng); }
float fs() { return rand01(fx_rng) * 2 - 1; }

void burst(vec4f pos, int n, float speed, float size, D3dColor color) {
  if (!finite3(pos)) return;
  glow_at(pos, v_zero(), 0.4f, size * 4, color);
  for (int i = 0; i < n; ++i) {
    // Sideways speed goes both ways but the upward part is never negative, so sparks fly up and
    // the -6 acceleration pulls them back.
    vec4f v = v_make(fs() * speed, fr() * speed, fs() * speed, 1.2f);
    add_glow_particle(pos, v, v_make(0, -6, 0, 0), 0.5f + 0.5f * fr(), 0, size, color, 128, 128, 64, fr() * 6.28f, 0,
                      &glow_std_fade_anim, nullptr, nullptr);
  }
}

}  // namespace

void wyvern_death_fx(vec4f pos) {
  burst(pos, 24, 6, 0.35f, D3dColor(0xFFFF7030u));
  // Six puffs of smoke, each with a random 64-unit tile out of eight columns and four rows; the
  // offsets end at 448 and 192 because fr() stays below 1.
  for (int i = 0; i < 6; ++i)
    add_blend_particle(v_add(pos, v_make(fs(), fs(), fs(), 0)), v_make(fs(), 1 + fr(), fs(), 0.8f),
                       v_make(0, 0.4f, 0, 0), 1.5f + fr(), 0, 1.5f, D3dColor(0xFF403830u),
                       float(int(fr() * 8) * 64), float(int(fr() * 4) * 64), 64, fr() * 6.28f, fs(),
                       &blend_std_fade_anim, &size_05_2_anim, nullptr);
}

void gatherer_summon_fx(vec4f pos) {
  if (!finite3(pos)) return;
  // A column of blue glows rising out of the ball.
  for (int i = 0; i < 20; ++i) {
    // Steps of 0.7 radians and 0.1 in height wind the 20 glows into a spiral of about two turns,
    // 1.9 high.
    float a = float(i) * 0.7f;
    vec4f p = v_add(pos, v_make(std::cos(a) * 1.2f, float(i) * 0.1f, std::sin(a) * 1.2f, 0));
    add_glow_particle(p, v_make(0, 2.5f, 0, 0.5f), v_zero(), 0.8f, float(i) * 0.02f, 0.5f, D3dColor(0xFF60A0FFu), 64,
                      64, 64, 0, 0, &glow_std_fade_anim, &size_05_2_anim, nullptr);
  }
}

void gatherer_death_fx(vec4f pos) { burst(pos, 30, 5, 0.3f, D3dColor(0xFF80C0FFu)); }

// ---- the time triggers ----

void TimeTrigger::update(float dt) {
  // While spawning is off or the player is gone the timer stands still, so the remaining wait
  // resumes later.
  if (!monster_spawn_on || !(rate > 0) || !local_player || (local_player->flags & BaseObject::DESTROYED)) return;
  timer -= dt;
  if (timer > 0) return;
  float interval = 60.0f / rate;
  // rate is in monsters a minute, and the wait varies from half to one and a half intervals: a
  // rate of 2 gives 15 to 45 seconds. It is set before the limit test, so a full world skips this
  // turn instead of trying again at each update.
  timer = interval * (0.5f + rand01(rng));
  if (count_alive_monsters() >= MAX_ALIVE_MONSTERS) return;
  // Out of sight at first: a ring round the player.
  vec4f p = static_cast<ModObject*>(local_player)->pos;
  // The ring lies 40 to 60 units from the player.
  float a = rand01(rng) * 6.2831853f, r = 40 + 20 * rand01(rng);
  spawn_monster(kind, v_add(p, v_make(std::cos(a) * r, 0, std::sin(a) * r, 0)));
}

void TimeTrigger::saveState(OutputStream& out) {
  out.writeVec4f(pos);
  out.writeInt(kind);
  out.writeFloat(rate);
  out.writeFloat(timer);
  // Saving the random state lets a loaded world go on with the same sequence of waits and places.
  out.writeInt(int32_t(rng));
}

void TimeTrigger::loadState(InputStream& in) {
  pos = check_pos(in.readVec4f(), in, "trigger position");
  kind = in.readInt();
  // Checked at once, because update hands kind to spawn_monster without a test of its own.
  if (kind < 0 || kind >= MK_COUNT) throw InputStream::Exception("bad monster kind", in.getPos());
  rate = check_float(in.readFloat(), 0, 600, in, "spawn rate");
  timer = check_float(in.readFloat(), -1, 3600, in, "spawn timer");
  rng = uint32_t(in.readInt());
}

void set_monster_spawn(int kind, float rate) {
  if (kind < 0 || kind >= MK_COUNT) return;
  TimeTrigger* found = nullptr;
  for (BaseObject* o : TimeTrigger_list) {
    TimeTrigger* t = static_cast<TimeTrigger*>(o);
    if ((t->flags & BaseObject::DESTROYED) || t->kind != kind) continue;
    // The first live trigger of the kind is kept and further ones go; a rate that is zero,
    // negative or NaN removes them all.
    if (found || !(rate > 0)) t->destroy();  // one trigger a kind
    else found = t;
  }
  if (!(rate > 0)) return;
  if (!found) {
    found = spawn_object<TimeTrigger>(v_make(0, 0, 0, 1));
    found->kind = kind;
    // Seeding from the serial gives triggers with different serials different sequences.
    found->rng = uint32_t(found->serialId) * 747796405u + 1u;
    found->timer = 30.0f / std::fmin(rate, 600.0f);  // the first comes after half a wait
  }
  found->rate = std::fmin(rate, 600.0f);
  // A higher rate takes hold at once: with 28 seconds left, a change from 2 to 6 cuts the wait to
  // 10. A lower rate leaves the current wait alone.
  found->timer = std::fmin(found->timer, 60.0f / found->rate);
}

void toggle_monster_spawn() {
  monster_spawn_on = !monster_spawn_on;
  // Turned on in a world whose script asked for none: a few of each, to have some.
  if (monster_spawn_on && local_player) {
    int live = 0;
    for (BaseObject* o : TimeTrigger_list) live += !(o->flags & BaseObject::DESTROYED);
    // Live triggers, such as those kept from before a pause, are left with their own rates.
    if (!live)
      // Tentacles stay where the world script puts them: they are not summoned.
      for (int k = 0; k < MK_COUNT; ++k)
        if (k != MK_TENTACLE) set_monster_spawn(k, 2);
  }
  visual_log("%s", monster_spawn_on ? "monster spawn on" : "monster spawn off");
}

}  // namespace gobj
