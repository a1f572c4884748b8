// Shadow maps; filled in with the renderer.
#include "render/shadowMaps.h"

Texture* shadow_atlas = nullptr;
Texture* shadow_top_map = nullptr;
float shadow_split_params[4] = {};
Matrix44 shadow_cascade_tms[4] = {tm_identity(), tm_identity(), tm_identity(), tm_identity()};
float shadow_cascade_scales[4][2] = {};
Matrix44 shadow_top_tm = tm_identity();
float shadow_top_scale[4] = {};

void set_shadow_map_quality(int q) {}
void init_shadow_maps() {}
void close_shadow_maps() {}
void render_shadow_maps(const Matrix44& proj, float t, float farDist) {}
