// The back buffer's current size in pixels; the device code keeps it up to date.
#include "render/d3dSize.h"

int d3d_wd = 0, d3d_ht = 0;
