// World portals: a glowing column standing where the world script put it, leading
// to a linked world; using one warps out of the world, and the universe screen then
// enters the portal's world.
#include <cmath>

#include "audio/soundScript.h"
#include "core/debug.h"
#include "fx/commonFx.h"
#include "game/gameMode.h"
#include "game/universe.h"
#include "roadObjects.h"
#include "world/worldScript.h"

namespace gobj {

// Using a portal is a hand-over in two steps: use_portal checks the target, stores its world index
// in one pending value and switches to warp mode, and take_portal_target later hands the index out
// and resets it to -1. A second take without another use therefore gets -1. Player::control finds
// the portal through nearest_portal and passes it on.
GAMEOBJ_CLASS(WorldPortal, CLS_WorldPortal);
GAMEOBJ_CLASS(CastleObject, CLS_CastleObject);

namespace {
int portal_target = -1;
}

// Folds each axis to the shorter way round the 256 wide world: x of 250 and 4 differ by 246, which
// becomes 10. Height is left out.
float torus_distance(vec4f a, vec4f b) {
  float dx = std::fabs(v_getx(a) - v_getx(b)), dz = std::fabs(v_getz(a) - v_getz(b));
  dx = std::fmod(dx, 256.0f);
  dz = std::fmod(dz, 256.0f);
  if (dx > 128) dx = 256 - dx;
  if (dz > 128) dz = 256 - dz;
  return std::sqrt(dx * dx + dz * dz);
}

WorldPortal* nearest_portal(vec4f pos, float reach) {
  WorldPortal* best = nullptr;
  float bestDist = reach;
  for (BaseObject* obj : WorldPortal_list) {
    if (obj->flags & BaseObject::DESTROYED) continue;
    WorldPortal* p = static_cast<WorldPortal*>(obj);
    float d = torus_distance(pos, p->pos);
    // A portal exactly at reach counts, and of two equally near the later in the list wins.
    if (d <= bestDist) {
      best = p;
      bestDist = d;
    }
  }
  return best;
}

void use_portal(WorldPortal* portal) {
  // A player still inside the radius can come here again on the next frame; the mode test keeps a
  // running warp from starting twice.
  if (cur_game_mode == warp_mode || portal->targetWorld < 0) return;
  if (universe.isNull() || !game_mode_has_universe) {
    debug("portal without a universe");
    return;
  }
  if (portal->targetWorld >= worlds.len()) {
    debug("portal to world #%d that the universe does not have", portal->targetWorld);
    return;
  }
  debug("using portal to world #%d", portal->targetWorld);
  portal_target = portal->targetWorld;
  play_sound_event(0);  // use_portal
  warp_to_universe();
}

int take_portal_target() {
  int t = portal_target;
  portal_target = -1;
  return t;
}

void warp_to_universe() { set_game_mode(warp_mode); }

void WorldPortal::update(float dt) {
  // A column of rising glows.
  glowTimer -= dt;
  if (glowTimer > 0) return;
  glowTimer = 0.1f;
  for (int i = 0; i < 3; ++i) {
    float a = float(i) * 2.0943951f + float(world_time) * 0.3f;
    vec4f p = v_add(pos, v_make(0.6f * std::cos(a), 0.2f, 0.6f * std::sin(a), 0));
    add_glow_particle(p, v_make(0, 2.5f, 0, 0.5f), v_zero(), 1.6f, 0, 0.9f, D3dColor(0xA060A0FFu), 32, 96, 64, 0,
                      0, nullptr, nullptr, nullptr);
  }
}

void WorldPortal::saveState(OutputStream& out) {
  out.writeVec4f(pos);
  out.writeInt(targetWorld);
}

void WorldPortal::loadState(InputStream& in) {
  pos = in.readVec4f();
  targetWorld = in.readInt();
  // targetWorld is taken as read; use_portal turns away negative and too large ones.
  if (!std::isfinite(v_getx(pos)) || !std::isfinite(v_gety(pos)) || !std::isfinite(v_getz(pos)))
    throw InputStream::Exception("bad portal position", in.getPos());
}

}  // namespace gobj
