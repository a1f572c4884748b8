// Water and lava: the fluid step and the levels the terrain renderer draws.
#pragma once

namespace HeightmapData {
void simWater(float dt);
}
void update_water_levels(float dt);
