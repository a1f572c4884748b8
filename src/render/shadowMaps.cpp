// Shadow maps; filled in with the renderer.
#include "render/shadowMaps.h"

void set_shadow_map_quality(int q) {}
void init_shadow_maps() {}
void close_shadow_maps() {}
