// The back buffer's current size in pixels, owned by the device code and read by
// the window, the input queue's host and everything that draws.
#pragma once

extern int d3d_wd, d3d_ht;
