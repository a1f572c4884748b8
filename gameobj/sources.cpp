// The lasting objects the land spells leave: water sources, the lava source of a
// cast volcano, the world's own volcanoes, and fires on the grass.
#include <cmath>

#include "audio/sound.h"
#include "audio/soundScript.h"
#include "missiles.h"
#include "roadObjects.h"
#include "world/hmData.h"

namespace gobj {

// These objects live through their own update: it refreshes the proximity box, runs down a timer
// or lifetime, feeds water or lava in proportion to dt, and starts effects on a separate timer.
// Saving writes the position and two floats per class, which loading must read in the same order
// and checks against ranges. Fires start through start_fire, which prefers an existing fire to a
// new one.
GAMEOBJ_CLASS(WaterSource, CLS_WaterSource);
GAMEOBJ_CLASS(LavaSource, CLS_LavaSource);
GAMEOBJ_CLASS(NaturalVolcano, CLS_NaturalVolcano);
GAMEOBJ_CLASS(BurnEffect, CLS_BurnEffect);

namespace {

// The box is given as least x, least z, greatest x, greatest z, with r as half its side.
void stand_at(GameObj* obj, vec4f pos, float r) {
  float x = v_getx(pos), z = v_getz(pos);
  update_proximity(obj, v_make(x - r, z - r, x + r, z + r));
}

// The common tail of the sources: position, then their floats.
void save_floats(OutputStream& out, vec4f pos, std::initializer_list<float> values) {
  out.writeVec4f(pos);
  for (float v : values) out.writeFloat(v);
}

}  // namespace

// ---- water ----

void WaterSource::update(float dt) {
  stand_at(this, pos, 1);
  // A life that is already negative means an endless source: the countdown is skipped. A source
  // with a lifetime is destroyed in the update that takes it below 0, before it adds more water.
  if (life >= 0) {
    life -= dt;
    if (life < 0) {
      destroy();
      return;
    }
  }
  add_source_water(pos, rate * dt);
  fxTimer -= dt;
  if (fxTimer <= 0) {
    fxTimer = 0.2f;
    spawn_water_source_fx(pos);
  }
}

void WaterSource::saveState(OutputStream& out) { save_floats(out, pos, {rate, life}); }

void WaterSource::loadState(InputStream& in) {
  pos = in.readVec4f();
  check_loaded_pos(pos, in, "water source position");
  rate = check_loaded_float(in.readFloat(), 0, 100, in, "water source rate");
  // The wide negative range lets endless sources load again.
  life = check_loaded_float(in.readFloat(), -1e9f, 1e6f, in, "water source life");
}

// ---- lava ----

void LavaSource::update(float dt) {
  stand_at(this, pos, 1);
  if (!started) {
    started = true;
    play_sound_event(SE_volcano_eruption, pos, v_zero());
  }
  life -= dt;
  // Unlike for water, a negative life ends this source, so one loaded with -1 goes at its first
  // update.
  if (life < 0) {
    destroy();
    return;
  }
  add_source_lava(pos, rate * dt);
  fxTimer -= dt;
  if (fxTimer <= 0) {
    fxTimer = 0.3f;
    spawn_volcano_smoke_fx(pos);
  }
}

void LavaSource::saveState(OutputStream& out) { save_floats(out, pos, {rate, life}); }

void LavaSource::loadState(InputStream& in) {
  pos = in.readVec4f();
  check_loaded_pos(pos, in, "lava source position");
  rate = check_loaded_float(in.readFloat(), 0, 100, in, "lava source rate");
  life = check_loaded_float(in.readFloat(), -1, 1e6f, in, "lava source life");
  // A loaded source counts as already erupting, so the eruption sound is not played again.
  started = true;
}

void NaturalVolcano::update(float dt) {
  stand_at(this, pos, 2);
  timer -= dt;
  // The phases alternate between 8 of eruption and 40 of rest. At a rate of 2.0 an eruption adds
  // about 16 of lava. Setting the timer afresh allows one change of phase per update, however long
  // dt is.
  if (timer <= 0) {
    erupting = !erupting;
    timer = erupting ? 8.0f : 40.0f;
    if (erupting) play_sound_event(SE_volcano_eruption, pos, v_zero());
  }
  if (erupting) add_source_lava(pos, 2.0f * dt);
  fxTimer -= dt;
  if (fxTimer <= 0) {
    fxTimer = erupting ? 0.15f : 0.8f;
    spawn_volcano_smoke_fx(pos);
  }
}

void NaturalVolcano::saveState(OutputStream& out) { save_floats(out, pos, {timer, erupting ? 1.0f : 0.0f}); }

void NaturalVolcano::loadState(InputStream& in) {
  pos = in.readVec4f();
  check_loaded_pos(pos, in, "volcano position");
  timer = check_loaded_float(in.readFloat(), -1, 1e6f, in, "volcano timer");
  float e = in.readFloat();
  // 0 and 1 are exact as floats, so plain comparison works, and NaN is refused too because it
  // differs from both.
  if (e != 0 && e != 1) throw InputStream::Exception("bad volcano phase", in.getPos());
  erupting = e == 1;
}

// ---- fire ----

BurnEffect* start_fire(vec4f pos, float radius) {
  for (BaseObject* obj : BurnEffect_list) {
    BurnEffect* fire = static_cast<BurnEffect*>(obj);
    // A fire lit inside a burning one's radius prolongs that one to at least 6 and returns it with
    // its own radius, ignoring the one asked for. This keeps repeated hits from piling up fires
    // and their sound loops.
    if (!(fire->flags & BaseObject::DESTROYED) && torus_distance(fire->pos, pos) < fire->radius) {
      fire->life = std::max(fire->life, 6.0f);
      return fire;
    }
  }
  BurnEffect* fire = spawn_object<BurnEffect>(pos);
  fire->radius = std::max(0.5f, radius);
  return fire;
}

void BurnEffect::update(float dt) {
  stand_at(this, pos, radius);
  // The handle is not saved, so a loaded fire starts its loop here at its first update.
  if (!sound) sound = play_sound_event(SE_burn_loop, pos, v_zero());
  life -= dt;
  if (life <= 0) {
    destroy();
    return;
  }
  fxTimer -= dt;
  if (fxTimer <= 0) {
    fxTimer = 0.1f;
    burn_fx(pos, radius);
  }
}

void BurnEffect::onDestroy() {
  // The loop is stopped through its handle; clearing it keeps a second call from stopping it
  // again.
  if (sound) fade_out_and_stop_sound(sound, 300);
  sound = 0;
}

void BurnEffect::saveState(OutputStream& out) { save_floats(out, pos, {radius, life}); }

void BurnEffect::loadState(InputStream& in) {
  pos = in.readVec4f();
  check_loaded_pos(pos, in, "fire position");
  radius = check_loaded_float(in.readFloat(), 0.1f, 64, in, "fire radius");
  life = check_loaded_float(in.readFloat(), -1, 1e4f, in, "fire life");
}

}  // namespace gobj
