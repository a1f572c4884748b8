// Cascaded sun shadow maps: the atlas and the top-down map, the light matrices
// and the constants the deferred scene pass reads.
#pragma once
#include "core/matrix44.h"

struct Texture;

extern Texture* shadow_atlas;
extern Texture* shadow_top_map;
extern float shadow_split_params[4];
extern Matrix44 shadow_cascade_tms[4];
extern float shadow_cascade_scales[4][2];
extern Matrix44 shadow_top_tm;
extern float shadow_top_scale[4];

void set_shadow_map_quality(int q);
void init_shadow_maps();
void close_shadow_maps();
// The frame's shadow pass; only m00 and m11 of proj are read.
void render_shadow_maps(const Matrix44& proj, float t, float farDist);
