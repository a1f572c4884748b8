// The Direct3D device of the program: creation, presentation, reset and the
// window-size changes that reach it from the main window.
#pragma once

struct HWND__;

extern bool d3d_multisample_enabled;  // multisampling of the back buffer
extern bool d3d_no_scene_surface;     // leave out the separate scene render-target surface

bool init_d3d(HWND__* window, int wd, int ht);
void close_d3d();
bool resize_d3d(int wd, int ht, bool fullscreen, bool forced);
bool check_device_lost();
bool draw_frame(float dt);
void present_frame();
