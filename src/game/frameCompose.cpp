// Frame composition; filled in with the game host.
#include "game/frameCompose.h"

#include "render/font.h"

StdRenderBatchState splash_image_state;

bool draw_game_frame(float t) { return true; }
// Until the distance-field font has a page, the splash is the bitmap font's.
void draw_splash() { draw_bitmap_splash(); }

void grab_scene_image() {}
