// Land: cell vertices (or, with INST, 5 x 5 patches placed per cell), normals from the
// normal map, ground and surface-layer colours, detail, sun and sky light. With
// LAND_APERTURE the sky light is scaled by the aperture map on stage 0. With GBUFFER
// (the deferred pass) it writes depth, albedo and normal instead of lit colour.
#include "shaders/common.sh"
#include "shaders/land_light.sh"
#ifdef GBUFFER
#include "shaders/gbuffer.sh"
#endif

#ifdef VSH
#ifdef INST
layout(location = LOC_POSITION0) in vec2 in_patch;
layout(location = LOC_POSITION1) in vec2 in_cell;
layout(location = LOC_POSITION2) in vec4 in_corners;
#else
layout(location = LOC_POSITION0) in vec2 in_xz;
layout(location = LOC_POSITION1) in float in_h;
#endif
// One interpolant: the world position, with the view depth in w for the G-buffer.
// The texture coordinates are affine in x and z, so the pixel stage derives them.
layout(location = 0) out vec4 v_world;

void main() {
#ifdef INST
  vec2 xz = in_cell + in_patch;
  float h = mix(mix(in_corners.x, in_corners.y, in_patch.x), mix(in_corners.z, in_corners.w, in_patch.x), in_patch.y);
#else
  vec2 xz = in_xz;
  float h = in_h;
#endif
  vec3 p = vec3(xz.x, h, xz.y);
  gl_Position = world_to_clip(p);
#ifdef GBUFFER
  v_world = vec4(p, dot(vec4(p, 1.0), vc[9]));  // c9: the view's depth column / far
#else
  v_world = vec4(p, 0.0);
#endif
}
#endif

#ifdef PSH
layout(binding = 0) uniform sampler2D s0;
layout(binding = 1) uniform sampler2D s1;
layout(binding = 2) uniform sampler2D s2;
layout(binding = 3) uniform sampler2D s3;
layout(binding = 4) uniform sampler2D s4;
layout(location = 0) in vec4 v_world;
#ifdef GBUFFER
layout(location = 0) out vec4 out_depth;
layout(location = 1) out vec4 out_albedo;
layout(location = 2) out vec4 out_normal;
#else
layout(location = 0) out vec4 out_color;
#endif

void main() {
  // vc16 of the land passes: (1/256, 1/256, 1/512, 1/2048).
  vec2 v_cell_uv = v_world.xz * (1.0 / 256.0) + 1.0 / 512.0;
  vec2 v_norm_uv = v_world.xz * (1.0 / 256.0) + 1.0 / 2048.0;
  vec3 n = normalize(texture(s1, v_norm_uv).xyz * 2.0 - 1.0);
  vec3 ground = texture(s2, v_cell_uv).rgb;
  vec4 top = texture(s3, v_cell_uv);
  float detail = texture(s4, v_world.xz * 0.25).r;
  vec3 albedo = mix(ground, top.rgb, top.a) * (0.6 + 0.8 * detail);
#ifdef GBUFFER
  out_depth = vec4(gb_pack_depth(v_world.w), 1.0);
  out_albedo = vec4(clamp(albedo, 0.0, 1.0), GB_LIT);
  out_normal = vec4(n * 0.5 + 0.5, 1.0);
#else
#ifdef LAND_APERTURE
  float aper = texture(s0, v_cell_uv).r;
#else
  float aper = 1.0;
#endif
  out_color = vec4(albedo * land_light(n, aper), 1.0);
#endif
}
#endif
