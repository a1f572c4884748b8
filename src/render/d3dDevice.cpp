// The Direct3D device: creation, presentation, lost state and reset.
// The device itself comes with the renderer; until then these do nothing.
#include "render/d3dDevice.h"

bool d3d_multisample_enabled = false;
bool d3d_no_scene_surface = false;

bool init_d3d(HWND__* window, int wd, int ht) { return false; }
void close_d3d() {}
bool resize_d3d(int wd, int ht, bool fullscreen, bool forced) { return false; }
bool check_device_lost() { return false; }
bool draw_frame(float dt) { return false; }
void present_frame() {}
