// Global resources lying in a world: a hovering sparkle of the resource's colour
// that the player gathers by walking into it; the amount goes to the universe.
#include <cmath>

#include "audio/soundScript.h"
#include "core/debug.h"
#include "core/torus.h"
#include "fx/commonFx.h"
#include "game/universe.h"
#include "look.h"
#include "render/d3dRender.h"
#include "render/debugDraw.h"
#include "roadObjects.h"

namespace gobj {

// Placing a resource, by create_glob_res or by loading, also enters its box in the proximity grid.
// From then on update emits sparkles on a timer and compares the local player's eye with the
// resource's position. In reach, gather offers the amount to the universe and, once it is
// accepted, destroys the object.
GAMEOBJ_CLASS(GlobResObject, CLS_GlobResObject);

namespace {

constexpr int SE_PICK_UP_RES = 15;
constexpr float FX_PERIOD = 0.1f;
// The eye stands this high over the ground; a resource is reached from the ground up.
constexpr float GATHER_HEIGHT = PLAYER_EYE_HEIGHT + 1.5f;

// Shard, vortex, firebloom, star, seed.
const uint32_t res_colors[GLOB_RES_COUNT] = {0xC060E0FFu, 0xC0B070FFu, 0xC0FF7030u, 0xC0FFF0A0u, 0xC070FF60u};

// Mixes the bits of x and keeps the low 24, which a float holds exactly, so the result lies in [0,
// 1). The same x gives the same value, and no generator state is touched.
float hash01(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return float(x & 0xFFFFFF) / float(0x1000000);
}

}  // namespace

void spawn_resobj_fx(BaseObject* obj) {
  // The class test must come before the cast: resId exists in this class alone and indexes the
  // colour table.
  if (!obj || static_cast<ModObject*>(obj)->classId() != CLS_GlobResObject) return;
  GlobResObject* r = static_cast<GlobResObject*>(obj);
  D3dColor color(res_colors[r->resId]);
  // world_time counts by its whole part here, so bursts within one unit of it repeat their angles,
  // while the serial id sets neighbouring resources apart.
  uint32_t seed = uint32_t(r->serialId) * 7919u + uint32_t(world_time) * 131u;
  // A steady core and sparkles rising around it.
  add_glow_particle(r->pos, v_zero(), v_zero(), 0.3f, 0, 0.9f, color, 32, 96, 64, 0, 0, nullptr, nullptr, nullptr);
  for (int i = 0; i < 2; ++i) {
    float a = hash01(seed + uint32_t(i) * 17u) * 6.2831853f, d = 0.15f + 0.3f * hash01(seed + uint32_t(i) * 29u + 5u);
    vec4f p = v_add(r->pos, v_make(d * std::cos(a), -0.2f, d * std::sin(a), 0));
    add_glow_particle(p, v_make(0, 0.7f, 0, 0.5f), v_zero(), 0.9f, 0, 0.35f, color, 32, 96, 64, 0, 0, nullptr, nullptr,
                      nullptr);
  }
}

void GlobResObject::place() {
  float x = wrap_world(v_getx(pos)), z = wrap_world(v_getz(pos));
  pos = v_make(x, ground_height(x, z) + RES_HOVER, z, 1);
  update_proximity(this, v_make(x - 0.5f, z - 0.5f, x + 0.5f, z + 0.5f));
}

bool GlobResObject::gather() {
  if (flags & DESTROYED) return false;
  // A refused amount leaves the object in place, and update tries again while the player stays in
  // reach. The sound, animation and destruction must follow acceptance, or a refused resource
  // would be lost.
  if (!add_glob_res_amount(glob_res_info[resId].name, amount)) return false;
  debug("gathered %d %s", amount, glob_res_info[resId].name);
  play_sound_event(SE_PICK_UP_RES);
  gameobj::start_res_pick_up_anim(resId, pos);  // the spells UI's, when it has one
  destroy();
  return true;
}

void GlobResObject::update(float dt) {
  fxTimer -= dt;
  if (fxTimer <= 0) {
    fxTimer += FX_PERIOD;
    // Adding the period keeps the rhythm: -0.03 becomes 0.07. After a long frame, -0.25 becomes
    // -0.15, still due, so the timer restarts at 0.1 and the missed bursts are dropped.
    if (fxTimer <= 0) fxTimer = FX_PERIOD;
    gameobj::spawn_resobj_fx(this);
  }
  if (!local_player || (local_player->flags & DESTROYED)) return;
  vec4f eye = static_cast<ModObject*>(local_player)->pos;
  float dy = v_gety(eye) - v_gety(pos);
  // The eye may be less than 1 below the resource or less than 3.5 above it (eye height 2 plus
  // 1.5).
  if (torus_distance(eye, pos) <= RES_GATHER_RADIUS && dy > -1.0f && dy < GATHER_HEIGHT) gather();
}

void GlobResObject::renderDebug(float) {
  if (!show_debug_shapes()) return;
  vec4f p = torus_near(pos, cur_view_itm.pos);
  draw_debug_vis_sphere(p, RES_GATHER_RADIUS, D3dColor(res_colors[resId] | 0xFF000000u), 4);
}

void GlobResObject::saveState(OutputStream& out) {
  out.writeVec4f(pos);
  out.writeInt(resId);
  out.writeInt(amount);
}

void GlobResObject::loadState(InputStream& in) {
  // Everything is read into locals and checked before a field changes, since resId later indexes
  // tables without a test. The saved height is kept, unlike in place, which takes it from the
  // ground.
  vec4f p = in.readVec4f();
  int id = in.readInt(), n = in.readInt();
  if (!std::isfinite(v_getx(p)) || !std::isfinite(v_gety(p)) || !std::isfinite(v_getz(p)))
    throw InputStream::Exception("bad resource position", in.getPos());
  if (id < 0 || id >= GLOB_RES_COUNT) throw InputStream::Exception("bad resource kind", in.getPos());
  if (n < 1 || n > MAX_RES_AMOUNT) throw InputStream::Exception("bad resource amount", in.getPos());
  pos = v_make(wrap_world(v_getx(p)), v_gety(p), wrap_world(v_getz(p)), 1);
  resId = id;
  amount = n;
  update_proximity(this, v_make(v_getx(pos) - 0.5f, v_getz(pos) - 0.5f, v_getx(pos) + 0.5f, v_getz(pos) + 0.5f));
}

GlobResObject* create_glob_res(int res_id, vec4f pos, int amount) {
  if (res_id < 0 || res_id >= GLOB_RES_COUNT || amount < 1 || amount > MAX_RES_AMOUNT) return nullptr;
  GlobResObject* r = spawn_object<GlobResObject>(pos);
  r->resId = res_id;
  r->amount = amount;
  r->place();
  return r;
}

}  // namespace gobj
