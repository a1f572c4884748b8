// Fluid simulation; filled in with the world.
#include "world/hmWater.h"

void HeightmapData::simWater(float dt) {}
void update_water_levels(float dt) {}
