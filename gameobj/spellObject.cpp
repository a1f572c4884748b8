// Spells lying in the world: they glow and hum until the player walks into them,
// which gives the spell to the player and starts the pick-up animation.
#include <cmath>

#include "audio/sound.h"
#include "audio/soundScript.h"
#include "game/universe.h"
#include "missiles.h"
#include "roadObjects.h"
#include "spellGrid.h"

namespace gobj {

GAMEOBJ_CLASS(SpellObject, CLS_SpellObject);

namespace {
constexpr float HOVER = 1.2f;  // above the ground
}

void SpellObject::update(float dt) {
  if (!get_spell_info(spellId)) {
    destroy();
    return;
  }
  float x = wrap_world(v_getx(pos)), z = wrap_world(v_getz(pos));
  pos = v_make(x, ground_height(x, z) + HOVER, z, 1);
  update_proximity(this, v_make(x - 1, z - 1, x + 1, z + 1));
  if (!announced) {
    announced = true;
    play_sound_event(SE_spell_appears, pos, v_zero());
    loop = play_sound_event(SE_spell_loop, pos, v_zero());
  }
  fxTimer -= dt;
  if (fxTimer <= 0) {
    fxTimer = 0.15f;
    spawn_spellobj_fx(this);
  }
  if (!local_player) return;
  vec4f p;
  static_cast<GameObj*>(local_player)->get_pos(p);
  if (torus_distance(p, pos) > SPELL_PICK_UP_RADIUS || std::fabs(v_gety(p) - v_gety(pos)) > 4) return;
  if (!player_has_spell_id(spellId)) {
    gameobj::pick_up_spell(spellId);
    gameobj::start_spell_pick_up_anim(spellId, pos);
  }
  destroy();
}

void SpellObject::onDestroy() {
  if (loop) fade_out_and_stop_sound(loop, 200);
  loop = 0;
}

void SpellObject::saveState(OutputStream& out) {
  out.writeVec4f(pos);
  out.writeInt(spellId);
}

void SpellObject::loadState(InputStream& in) {
  pos = in.readVec4f();
  check_loaded_pos(pos, in, "spell object position");
  spellId = in.readInt();
  if (!get_spell_info(spellId)) throw InputStream::Exception("spell object of no spell", in.getPos());
}

}  // namespace gobj
