// Land morphing: heights follow their targets at every world step, and the land that
// moves drives up to eight looping 3-D sounds binned by direction from the camera.
#pragma once

namespace HeightmapData {
// One step of the morph and the land sounds.
void updateHmap(float dt);
// out (65,536 floats) := every height after t seconds of the morph rule; hmap stays.
void morphHmap(float t, float* out);
}  // namespace HeightmapData

// Low 8 bits of the floors of (camera.x + 0.5, camera.z + 0.5), from the current view.
void get_camera_cell(int& cx, int& cz);
// Bin of a cell offset (dx, dz) from the camera: 4 (|dz| > |dx|) + 2 (dz < 0) + (dx < 0).
inline int land_sound_bin(int dx, int dz) {
  int adx = dx < 0 ? -dx : dx, adz = dz < 0 ? -dz : dz;
  return (adz > adx ? 4 : 0) + (dz < 0 ? 2 : 0) + (dx < 0 ? 1 : 0);
}
