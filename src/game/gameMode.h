// Game modes: exactly one is current; switching calls leave on the old one and
// enter on the new one. Also the camera shared by all modes.
#pragma once
#include "core/vecmath.h"

class GameMode {
 public:
  virtual void enter(GameMode* previous) = 0;
  virtual void leave(GameMode* next) = 0;
  virtual void update(float dt) = 0;
  virtual void render(float t) = 0;
  virtual void draw_overlay(float t) = 0;
  virtual void spare_hook() = 0;
};

extern GameMode* cur_game_mode;
extern GameMode* universe_mode;

extern vec4f camera_target;
extern vec4f camera_prev_target;

void set_game_mode(GameMode* mode);
void go_to_main_menu();
Matrix44 get_camera_matrix(float t);
void create_warp_shader();
