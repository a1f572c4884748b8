// The mode switch and the camera state; the modes themselves come with the game host.
#include "game/gameMode.h"

GameMode* cur_game_mode = nullptr;
GameMode* universe_mode = nullptr;

vec4f camera_target = {0, 0, 0, 1};
vec4f camera_prev_target = {0, 0, 0, 1};

void set_game_mode(GameMode* mode) {
  if (mode == cur_game_mode) return;
  GameMode* old = cur_game_mode;
  if (old) old->leave(mode);
  cur_game_mode = mode;
  if (mode) mode->enter(old);
}

void go_to_main_menu() {}
Matrix44 get_camera_matrix(float t) { return tm_identity(); }
void create_warp_shader() {}
