// Terrain renderer; filled in with the world.
#include "world/hmRender.h"

void init_land_render() {}
void close_land_render() {}
void request_hm_refresh() {}
