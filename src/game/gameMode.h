// Game modes: exactly one is current; switching calls leave on the old one and
// enter on the new one. Declares the seven modes with their exported instances and
// the camera shared by all of them (camera.cpp, playMode.cpp, showoffCamera.cpp).
#pragma once
#include "core/vecmath.h"

struct Shader;

class GameMode {
 public:
  virtual void enter(GameMode* previous) = 0;
  virtual void leave(GameMode* next) = 0;
  virtual void update(float dt) = 0;
  virtual void render(float t) = 0;
  virtual void draw_overlay(float t) = 0;
  virtual void spare_hook() {}
};

class PlayGameMode : public GameMode {
 public:
  void enter(GameMode* previous) override;
  void leave(GameMode* next) override;
  void update(float dt) override;
  void render(float t) override;
  void draw_overlay(float t) override;
};

class DevGameMode : public GameMode {
 public:
  void enter(GameMode* previous) override;
  void leave(GameMode* next) override;
  void update(float dt) override;
  void render(float t) override;
  void draw_overlay(float t) override;
};

class GameMenuMode : public GameMode {
 public:
  GameMode* prev = nullptr;  // the mode to return to
  void enter(GameMode* previous) override;
  void leave(GameMode* next) override;
  void update(float dt) override;
  void render(float t) override;
  void draw_overlay(float t) override;
};

class WarpMode : public GameMode {
 public:
  float time_left = 0;
  float effect_time = 0;
  float last_time = 0;
  bool first_frame = false;
  void enter(GameMode* previous) override;
  void leave(GameMode* next) override;
  void update(float dt) override;
  void render(float t) override;
  void draw_overlay(float t) override;
};

class ShowoffGameMode : public GameMode {
 public:
  void enter(GameMode* previous) override;
  void leave(GameMode* next) override;
  void update(float dt) override;
  void render(float t) override;
  void draw_overlay(float t) override;
};

class MainMenuMode : public GameMode {
 public:
  void enter(GameMode* previous) override;
  void leave(GameMode* next) override;
  void update(float dt) override;
  void render(float t) override;
  void draw_overlay(float t) override;
};

// The universe screen; its behaviour lives with the universe (universeMode.cpp).
class UniverseMode : public GameMode {
 public:
  void enter(GameMode* previous) override;
  void leave(GameMode* next) override;
  void update(float dt) override;
  void render(float t) override;
  void draw_overlay(float t) override;
};

extern GameMode* cur_game_mode;  // null until the first switch
extern PlayGameMode* play_mode;
extern DevGameMode* dev_mode;
extern GameMenuMode* game_menu_mode;
extern WarpMode* warp_mode;
extern ShowoffGameMode* showoff_mode;
extern MainMenuMode* main_menu_mode;
extern UniverseMode* universe_mode;

// Set by the module (exported).
extern bool need_mana_recalc;
extern bool should_close_game_menu;

// ---- camera (angles in radians, one world cell per unit) ----
extern vec4f camera_target;       // this step
extern vec4f camera_prev_target;  // previous step
extern float camera_yaw, camera_pitch;  // pitch within [-pi/2, pi/2]
extern float camera_roll, camera_prev_roll;
extern float camera_zoom, camera_prev_zoom;  // field-of-view divisor
extern bool mouse_captured;
// cur_view_itm (the camera matrix of the last step) and cur_frame_color live with
// the renderer's view globals (render/d3dRender.h).
extern vec4f prev_frame_color;

// Play control.
extern float forward_tap_timer, back_tap_timer;
extern int dash_dir;  // -1, 0, +1
extern float move_speed, prev_move_speed;

// Fly-over camera.
extern float showoff_yaw, showoff_prev_yaw, showoff_pitch, showoff_prev_pitch;
extern float showoff_yaw_rate, showoff_pitch_rate, showoff_time;

// Tuning.
extern float fly_speed;
extern float fly_turbo_factor;
extern float dev_mouse_sensitivity;
extern float dev_max_zoom;
extern float zoom_rate;
extern float walk_speed;
extern float run_factor;
extern float play_mouse_sensitivity;
extern float double_tap_time;
extern float turn_roll_factor;
extern float roll_decay;

extern Shader* warp_shader;

void set_game_mode(GameMode* mode);
void go_to_main_menu();
void create_warp_shader();

void set_camera_pos(vec4f p);
void reset_fly_control();
// t: seconds since the last step (0..0.05); position interpolated with k = 20 t.
Matrix44 get_camera_matrix(float t);
void snapshot_interp_state(float dt);

// Per step and per frame controls.
void update_dev_flight(float dt);
void dev_mouse_look(float t);
void play_mouse_look(float t);
void update_player_control(float dt);

// What the simulating modes share: snapshot_sky then update_world; and the frame's
// view, render_world_view then the post effects.
void run_world_step(float dt);
void draw_world_view(float t);

void reset_showoff_camera();
void update_showoff_camera(float dt);
void render_showoff_camera(float t);

// The player's operations (game-object module); nothing happens without a player.
void local_player_resume_control();
void local_player_control(float dt, float speed, vec4f move, const Matrix44& camera, int dash);
