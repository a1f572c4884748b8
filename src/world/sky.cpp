// Sky; filled in with the world.
#include "world/sky.h"

void init_sky() {}
void close_sky() {}
void reload_sky_script_if_changed() {}
void set_sun_direction(vec4f dir, bool interpolate) {}
void set_sky_name(const char* text) {}
