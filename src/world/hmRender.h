// The terrain renderer: land, water, lava and horizon round the camera.
#pragma once

void init_land_render();
void close_land_render();
void request_hm_refresh();
