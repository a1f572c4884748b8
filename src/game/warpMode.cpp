// Warp mode: one second of a full-screen effect that feeds each frame's image
// into the next while the player leaves a world. Owns the warp shader.
#include "game/frameCompose.h"
#include "game/gameMode.h"
#include "game/universe.h"
#include "render/d3dRender.h"
#include "render/d3dSize.h"
#include "render/shaders.h"
#include "render/texture.h"

Shader* warp_shader = nullptr;

void create_warp_shader() {
  if (!warp_shader) warp_shader = create_shader("warpEffect.sh", nullptr);
}

void WarpMode::enter(GameMode* previous) {
  time_left = 1.0f;
  effect_time = 0;
  last_time = 0;
  first_frame = true;
}

void WarpMode::leave(GameMode* next) {}

void WarpMode::update(float dt) {
  last_time -= dt;
  time_left -= dt;
  if (time_left <= 0) leave_world();
}

void WarpMode::render(float t) {
  if (first_frame) {
    first_frame = false;
    draw_world_view(0.05f);
    copy_back_buffer_to_texture(scene_image);
    return;
  }
  set_back_buffer_target();
  set_wireframe(false);
  set_shader(warp_shader);
  float d = t - last_time;
  if (d >= 0.01f) {
    last_time = t;
    effect_time += d;
  } else {
    d = 0;
  }
  set_texture(0, scene_image);
  set_texture_address(0, 1);
  const float vc16[4] = {0.5f, -0.5f, 0.5f + 0.5f / float(d3d_wd), 0.5f + 0.5f / float(d3d_ht)};
  set_vs_constants(16, vc16, 1);
  const float pc1[4] = {d, effect_time, 0, 0};
  set_ps_constants(1, pc1, 1);
  draw_postfx();
  grab_scene_image();
}

void WarpMode::draw_overlay(float t) {}
