// How the road objects look: the player's figure as a shadow (the player is the
// camera), the portals' stone arches facing the castle, the debug shapes.
#include <cmath>

#include "core/torus.h"
#include "look.h"
#include "render/d3dRender.h"
#include "render/debugDraw.h"
#include "render/renderInst.h"
#include "roadObjects.h"

namespace gobj {

namespace {

constexpr float FIGURE_RADIUS = 1.2f;
constexpr float PORTAL_ARCH_RADIUS = 2.6f;  // around its base, the arch included
// The castle's house cells lie north of its gate (the world script's layout).
constexpr float CASTLE_DEPTH = 13.0f, CASTLE_HALF = 11.0f;

// A direction seen from pos: the yaw whose forward row points at target.
float yaw_toward(vec4f pos, vec4f target) {
  vec4f d = wrap_torus(v_sub(target, pos));
  float dx = v_getx(d), dz = v_getz(d);
  if (dx * dx + dz * dz < 1e-6f) return 0;
  return std::atan2(dx, dz);
}

}  // namespace

void Player::renderShadow(float) {
  // The figure stands on the ground under the eye, turned the way the camera looks.
  vec4f fwd = cur_view_itm.forward;
  float yaw = std::atan2(v_getx(fwd), v_getz(fwd));
  vec4f feet = v_sub(pos, v_make(0, PLAYER_EYE_HEIGHT, 0, 0));
  add_simple_inst(humanoid_inst, standing_tm(feet, yaw, 1.1f), D3dColor(0xFFFFFFFFu), FIGURE_RADIUS);
}

void CastleObject::renderDebug(float) {
  if (!show_debug_shapes()) return;
  vec4f gate = torus_near(pos, cur_view_itm.pos);
  vec4f lo = v_add(gate, v_make(-CASTLE_HALF, -3, 2, 0)), hi = v_add(gate, v_make(CASTLE_HALF, 8, CASTLE_DEPTH * 2, 0));
  draw_debug_vis_wire_box(lo, hi, D3dColor(0xFFFFC040u));
  draw_debug_vis_cross_point(gate, 0.5f, D3dColor(0xFFFFC040u));
}

void WorldPortal::render(float) {
  InstRender* r = portal_inst();
  if (!r) return;
  float yaw = 0;
  for (BaseObject* obj : CastleObject_list)
    if (!(obj->flags & BaseObject::DESTROYED)) {
      yaw = yaw_toward(pos, static_cast<CastleObject*>(obj)->pos);
      break;
    }
  add_simple_inst(*r, standing_tm(v_sub(pos, v_make(0, 0.1f, 0, 0)), yaw, 1.0f), D3dColor(0xFFFFFFFFu),
                  PORTAL_ARCH_RADIUS);
}

void WorldPortal::renderDebug(float) {
  if (!show_debug_shapes()) return;
  vec4f p = torus_near(pos, cur_view_itm.pos);
  draw_debug_vis_sphere(v_add(p, v_make(0, 1, 0, 0)), PORTAL_RADIUS, D3dColor(0xFF8060FFu), 6);
}

}  // namespace gobj
