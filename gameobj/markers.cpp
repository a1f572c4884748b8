// Markers the world script places: light pillars, sensors and arrows, with their
// glows and their events ({event = "sensor", kind = name, x, z} on entering).
#include "markers.h"

#include <cmath>

#include "fx/commonFx.h"
#include "game/universe.h"
#include "monsters.h"
#include "roadObjects.h"
#include "squirrel/sqbind.h"

namespace gobj {

// Gives the world script three kinds of marker object, each with its own step, save and load. The
// script functions check their arguments, spawn the object at a wrapped position and return its
// serialId; after that the object works through update alone. Pillar and arrow emit glow particles
// on a timer, while the sensor compares the local player's distance with its radius. Each
// loadState reads its fields in the order saveState wrote them and throws on values out of range.
GAMEOBJ_CLASS(LightPillarEffect, CLS_LightPillarEffect);
GAMEOBJ_CLASS(Sensor, CLS_Sensor);
GAMEOBJ_CLASS(MapArrow, CLS_MapArrow);

namespace {

bool finite_pos(vec4f p) { return std::isfinite(v_getx(p)) && std::isfinite(v_gety(p)) && std::isfinite(v_getz(p)); }

vec4f read_pos(InputStream& in, const char* what) {
  vec4f p = in.readVec4f();
  if (!finite_pos(p) || std::fabs(v_gety(p)) > 1e5f) throw InputStream::Exception(what, in.getPos());
  return p;
}

// The test is written as a negated "in range" so that NaN, which fails both comparisons, is
// rejected as well.
float read_float(InputStream& in, float lo, float hi, const char* what) {
  float v = in.readFloat();
  if (!(v >= lo && v <= hi)) throw InputStream::Exception(what, in.getPos());
  return v;
}

// Wraps x and z into the torus, keeps the height and sets w to 1, whatever w the script passed.
vec4f on_world(vec4f p) { return v_make(wrap_world(v_getx(p)), v_gety(p), wrap_world(v_getz(p)), 1); }

void check_script_pos(vec4f p) {
  if (!finite_pos(p)) throw sqbind::SquirrelError("position is not finite");
}

// Arguments are checked before the spawn, so a rejected call leaves no half-set object in the
// world.
int script_create_light_pillar(vec4f pos, float seconds) {
  check_script_pos(pos);
  if (!(seconds > 0 && seconds <= 3600)) throw sqbind::SquirrelError("pillar time out of range");
  LightPillarEffect* p = spawn_object<LightPillarEffect>(on_world(pos));
  p->timeLeft = seconds;
  return p->serialId;
}

int script_create_sensor(vec4f pos, float radius, const char* name) {
  check_script_pos(pos);
  if (!(radius > 0 && radius <= 64)) throw sqbind::SquirrelError("sensor radius out of range");
  Sensor* s = spawn_object<Sensor>(on_world(pos));
  s->radius = radius;
  s->name = String(name ? name : "");
  return s->serialId;
}

int script_create_map_arrow(vec4f pos, vec4f target) {
  check_script_pos(pos);
  check_script_pos(target);
  MapArrow* a = spawn_object<MapArrow>(on_world(pos));
  a->target = on_world(target);
  return a->serialId;
}

}  // namespace

void LightPillarEffect::update(float dt) {
  timeLeft -= dt;
  if (timeLeft <= 0) {
    destroy();
    return;
  }
  // The timer is set anew instead of being added to, so a long step gives one glow, not a burst to
  // catch up.
  glowTimer -= dt;
  if (glowTimer > 0) return;
  glowTimer = 0.15f;
  add_glow_particle(pos, v_make(0, 6, 0, 0.2f), v_zero(), 2.5f, 0, 1.6f, D3dColor(0x90FFF0C0u), 32, 96, 64, 0, 0,
                    nullptr, nullptr, nullptr);
}

void LightPillarEffect::saveState(OutputStream& out) {
  out.writeVec4f(pos);
  out.writeFloat(timeLeft);
}

void LightPillarEffect::loadState(InputStream& in) {
  pos = read_pos(in, "bad light pillar position");
  timeLeft = read_float(in, 0, 3600, "bad light pillar time");
}

// The event fires on the change from outside to inside, not on every step within the radius. A
// null local_player counts as outside, so the sensor can fire again once the player is back.
void Sensor::update(float dt) {
  bool now = local_player && torus_distance(pos, static_cast<ModObject*>(local_player)->pos) <= radius;
  if (now && !inside) living::world_event("sensor", name.c_str(), pos);
  inside = now;
}

void Sensor::saveState(OutputStream& out) {
  out.writeVec4f(pos);
  out.writeFloat(radius);
  // Saved so that a game loaded with the player already inside doesn't send the event a second
  // time.
  out.writeByte(inside ? 1 : 0);
  out.writeShortString(name.c_str());
}

void Sensor::loadState(InputStream& in) {
  pos = read_pos(in, "bad sensor position");
  radius = read_float(in, 0, 64, "bad sensor radius");
  inside = in.readByte() != 0;
  char text[256];
  in.readShortString(text);
  name = String(text);
}

void MapArrow::update(float dt) {
  glowTimer -= dt;
  if (glowTimer > 0) return;
  glowTimer = 0.25f;
  // Three glows along the way to the target, the last brightest.
  float dx = v_getx(target) - v_getx(pos), dz = v_getz(target) - v_getz(pos);
  // Takes the shorter way round the 256-unit world: from x = 250 to x = 10, dx is -240, the
  // quotient rounds to -1 and dx becomes 16.
  dx -= 256.0f * std::round(dx / 256.0f);
  dz -= 256.0f * std::round(dz / 256.0f);
  float len = std::sqrt(dx * dx + dz * dz);
  // Guards the divisions by len below when arrow and target share a place.
  if (len < 1e-3f) return;
  for (int i = 1; i <= 3; ++i) {
    vec4f p = v_add(pos, v_make(dx / len * float(i), 1.5f, dz / len * float(i), 0));
    add_glow_particle(p, v_zero(), v_zero(), 0.5f, 0, 0.3f + 0.15f * float(i), D3dColor(0xA0FFD040u), 32, 96, 64, 0,
                      0, nullptr, nullptr, nullptr);
  }
}

void MapArrow::saveState(OutputStream& out) {
  out.writeVec4f(pos);
  out.writeVec4f(target);
}

void MapArrow::loadState(InputStream& in) {
  pos = read_pos(in, "bad arrow position");
  target = read_pos(in, "bad arrow target");
}

void bind_marker_objects(SQVM* vm) {
  sqbind::bind_global(vm, &script_create_light_pillar, "create_light_pillar");
  sqbind::bind_global(vm, &script_create_sensor, "create_sensor");
  sqbind::bind_global(vm, &script_create_map_arrow, "create_map_arrow");
}

}  // namespace gobj
