// Cascaded sun shadow maps: the cascade atlas and the top-down map (no depth
// buffer, MAX blending over -256), the light matrices and the constants the
// deferred scene pass reads. The casters are drawn by the game-object module.
#pragma once
#include "core/matrix44.h"

struct Texture;
struct Shader;

extern int shadow_atlas_size;  // 2048 at start
extern int shadow_top_size;    // 512 at start
extern Texture* shadow_atlas;
extern Texture* shadow_top_map;
extern Shader* shadow_clear_shader;
extern vec4f shadow_light_dir;
extern float shadow_split_params[4];
extern Matrix44 shadow_cascade_tms[4];
extern float shadow_cascade_scales[4][2];
extern Matrix44 shadow_top_tm;
extern float shadow_top_scale[4];

constexpr float SHADOW_CLEAR_VALUE = -256.0f;

void set_shadow_map_quality(int q);
void init_shadow_maps();
void close_shadow_maps();
void create_shadow_map_textures();
void release_shadow_map_textures();
// The frame's shadow pass; only m00 and m11 of proj are read.
void render_shadow_maps(const Matrix44& proj, float t, float farDist);

// Corners of the camera frustum (cur_view_itm) between distances znear and zfar:
// near plane first, each as (-e-f), (+e-f), (-e+f), (+e+f).
void get_frustum_slice_corners(const Matrix44& proj, float znear, float zfar, vec4f corners[8]);
// Componentwise bounds of the points under tm; returns the x-y area.
float get_transformed_bounds(const vec4f pts[8], const Matrix44& tm, vec4f& bmin, vec4f& bmax);

// Rows right, up, light direction, pos: the light's frame before the box fit. The
// reference up is (0, 0, 1) when |dir.y| >= 0.9, else (0, 1, 0).
Matrix44 shadow_light_basis(vec4f lightDir, vec4f pos);
// One cascade's matrices, worked out without drawing.
struct ShadowCascade {
  Matrix44 view;     // light view, re-centred on the box
  Matrix44 proj;     // orthographic projection of the box
  Matrix44 texTm;    // world to atlas texture space
  float scale[2];    // texture units per light-space unit, x and y
};
ShadowCascade calc_shadow_cascade(const Matrix44& proj, float znear, float zfar, int x, int y, int w, int h);
ShadowCascade calc_top_shadow_map();
float shadow_last_far();  // where the last cascade ends
void render_shadow_cascade(const Matrix44& proj, float t, float znear, float zfar, int index, int x, int y, int w,
                           int h);
void render_top_shadow_map(float t);
