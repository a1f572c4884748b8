// The player: walks over the land with the eye always above the land and the
// water, holds a spell in each hand, and uses portals by walking into them or by
// casting "Use portal".
#include <cmath>

#include "audio/soundScript.h"
#include "core/debug.h"
#include "game/universe.h"
#include "gui/controls.h"
#include "roadObjects.h"
#include "spellGrid.h"
#include "spellsUi.h"
#include "spells.h"

namespace gobj {

GAMEOBJ_CLASS(Player, CLS_Player);

void Player::stand() {
  float x = wrap_world(v_getx(pos)), z = wrap_world(v_getz(pos));
  pos = v_make(x, ground_height(x, z) + PLAYER_EYE_HEIGHT, z, 1);
}

void Player::after_create() {
  stand();
  if (player_has_spell_id(CLS_UsePortalSpell) && !selectedSpell[1]) selectedSpell[1] = CLS_UsePortalSpell;
}

void Player::resume_control() { stand(); }

void Player::control(float dt, float speed, const vec4f* move, const Matrix44* camera, int dash) {
  if (move) pos = v_add(pos, v_make(v_getx(*move), 0, v_getz(*move), 0));
  stand();
  // While the spell grid is open the mouse buttons pick spells instead.
  if (!spellsui::spells_ui_owns_pointer()) {
    if (button_down(7)) cast(0, camera);
    if (button_down(8)) cast(1, camera);
  }
  if (WorldPortal* portal = nearest_portal(pos, PORTAL_RADIUS))
    if (player_has_spell_id(CLS_UsePortalSpell)) use_portal(portal);
}

void Player::select_spell(int slot, int spell_id) {
  if (slot < 0 || slot > 1) return;
  if (spell_id && !player_has_spell_id(spell_id)) return;
  selectedSpell[slot] = spell_id;
}

void Player::cast(int slot, const Matrix44* camera) {
  int spell = selectedSpell[slot];
  if (!spell) return;
  // Aimed along the camera's forward row from the camera; without one, straight ahead.
  vec4f from = camera ? camera->row[3] : pos, dir = camera ? camera->row[2] : v_make(0, 0, 1, 0);
  CastResult r = try_cast_spell(spell, from, dir);
  if (r == CAST_REFUSED && spell == CLS_UsePortalSpell) debug("no portal within reach");
  else if (r != CAST_OK) debug("cast of spell %d: %s", spell, cast_result_text(r));
}

void Player::saveState(OutputStream& out) {
  out.writeVec4f(pos);
  out.writeInt(selectedSpell[0]);
  out.writeInt(selectedSpell[1]);
}

void Player::loadState(InputStream& in) {
  pos = in.readVec4f();
  if (!std::isfinite(v_getx(pos)) || !std::isfinite(v_gety(pos)) || !std::isfinite(v_getz(pos)))
    throw InputStream::Exception("bad player position", in.getPos());
  for (int& s : selectedSpell) {
    s = in.readInt();
    if (s && !get_spell_info(s)) s = 0;
  }
}

void Player::onDestroy() {
  if (local_player == this) local_player = nullptr;
}

}  // namespace gobj
