// Land morphing: heights move toward their targets at every world step.
#pragma once

namespace HeightmapData {
void updateHmap(float dt);
}
