// Debug shapes drawn in the world.
#pragma once

void init_debug_vis();
void close_debug_vis();
