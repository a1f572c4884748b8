// Frame composition: the current mode's view and overlay, then the error line and
// the visual log. The 3-D scene paths, the developer texts and the scene grab come
// with the game modes.
#include "game/frameCompose.h"

#include "core/visualLog.h"
#include "game/gameMode.h"
#include "render/font.h"
#include "render/renderTarget.h"

StdRenderBatchState splash_image_state;

bool draw_game_frame(float t) {
  if (cur_game_mode) cur_game_mode->render(t);
  set_back_buffer_target();
  if (cur_game_mode) cur_game_mode->draw_overlay(t);
  // The text pass only when it has something to show.
  if (has_error_message() || visual_log_lines.size() > 0) {
    start_draw_text();
    draw_error_message();
    draw_visual_log();
    end_draw_text();
  }
  return true;
}

// Until the distance-field font has a page, the splash is the bitmap font's.
void draw_splash() { draw_bitmap_splash(); }

void grab_scene_image() {}
