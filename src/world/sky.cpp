// Sky; filled in with the world.
#include "world/sky.h"

void init_sky() {}
void close_sky() {}
void reload_sky_script_if_changed() {}
