// Cascaded sun shadow maps.
#pragma once

void set_shadow_map_quality(int q);
void init_shadow_maps();
void close_shadow_maps();
