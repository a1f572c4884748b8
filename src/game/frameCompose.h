// Frame composition: the current mode's 3-D view and overlay, the error line,
// the visual log and the splash image behind loading screens.
#pragma once
#include "render/renderBatch.h"

extern StdRenderBatchState splash_image_state;

// The body of a drawn frame (inside the device's scene); t is the interpolation time.
bool draw_game_frame(float t);
// The splash screen, drawn by the device's splash redraw.
void draw_splash();
void grab_scene_image();
