// Debug drawing; filled in with the renderer.
#include "render/debugDraw.h"

void init_debug_vis() {}
void close_debug_vis() {}
