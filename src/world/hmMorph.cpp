// Land morphing; filled in with the world.
#include "world/hmMorph.h"

void HeightmapData::updateHmap(float dt) {}
