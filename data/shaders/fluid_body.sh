// Water and lava surfaces at their frame levels. FLUID_LAVA picks lava; FLUID_HIGH
// the high-quality vertex (two flow-coordinate layers, packed foam or lava depth
// and speed) with aperture on stage 0 and the flow textures on stages 3 and 4,
// mixed by pc12.x. With GBUFFER (the deferred pass) it writes depth, albedo and
// material (lava also its normal); water reads the depth beneath it on stage 8.
#include "shaders/common.sh"
#include "shaders/land_light.sh"
#ifdef GBUFFER
#include "shaders/gbuffer.sh"
#endif

#ifdef VSH
layout(location = LOC_POSITION0) in vec2 in_xz;
layout(location = LOC_POSITION1) in float in_level;
#ifdef FLUID_HIGH
layout(location = LOC_TEXCOORD0) in vec4 in_flow;
layout(location = LOC_TEXCOORD1) in vec2 in_extra;  // foam or lava depth, speed
#else
layout(location = LOC_TEXCOORD1) in float in_extra;
#endif
// Without FLUID_HIGH the pixel stage reads only the foam or lava depth: fewer
// interpolants make each triangle cheaper for a software rasteriser.
layout(location = 1) out vec2 v_extra;
#ifdef FLUID_HIGH
layout(location = 0) out vec4 v_flow;
layout(location = 2) out vec2 v_cell_uv;
#endif
#ifdef GBUFFER
layout(location = 3) out vec2 v_depth;  // view z / far, far
#endif

void main() {
  gl_Position = world_to_clip(vec3(in_xz.x, in_level, in_xz.y));
#ifdef GBUFFER
  v_depth = vec2(dot(vec4(in_xz.x, in_level, in_xz.y, 1.0), vc[9]), 1.0 / length(vc[9].xyz));
#endif
#ifdef FLUID_HIGH
  v_cell_uv = (in_xz + 0.5) / 256.0;
  v_flow = in_flow * 0.125;
#ifdef FLUID_LAVA
  v_extra = vec2(in_extra.x / 1024.0, in_extra.y / 256.0);
#else
  v_extra = in_extra / 256.0;
#endif
#else
  v_extra = vec2(in_extra, 0.0);
#endif
}
#endif

#ifdef PSH
layout(binding = 0) uniform sampler2D s0;
layout(binding = 3) uniform sampler2D s3;
layout(binding = 4) uniform sampler2D s4;
layout(location = 1) in vec2 v_extra;
#ifdef FLUID_HIGH
layout(location = 0) in vec4 v_flow;
layout(location = 2) in vec2 v_cell_uv;
#endif
#ifdef GBUFFER
layout(binding = 8) uniform sampler2D s8;
layout(location = 3) in vec2 v_depth;
layout(location = 0) out vec4 out_depth;
layout(location = 1) out vec4 out_albedo;
layout(location = 2) out vec4 out_normal;
#else
layout(location = 0) out vec4 out_color;
#endif

void main() {
#ifdef FLUID_HIGH
  float aper = texture(s0, v_cell_uv).r;
  float w = clamp(pc[12].x, 0.0, 1.0);
  float layer = mix(texture(s4, v_flow.zw).r, texture(s4, v_flow.xy).r, w);
#else
  float aper = 1.0;
  float layer = 0.5;
#endif
#ifdef FLUID_LAVA
#ifdef FLUID_HIGH
  float crust = texture(s3, v_flow.xy * 2.0).r;
#else
  float crust = 0.5;
#endif
  float depth = clamp(v_extra.x * 4.0, 0.0, 1.0);
  vec3 hot = mix(vec3(0.9, 0.25, 0.02), vec3(1.6, 0.9, 0.2), layer);
#ifdef GBUFFER
  out_depth = vec4(gb_pack_depth(v_depth.x), 1.0);
  out_albedo = vec4(clamp(mix(vec3(0.08, 0.05, 0.04), hot, depth * (0.7 + 0.3 * crust)), 0.0, 1.0), GB_EMISSIVE);
  out_normal = vec4(0.5, 1.0, 0.5, 1.0);
#else
  out_color = vec4(mix(vec3(0.08, 0.05, 0.04), hot, depth * (0.7 + 0.3 * crust)), 1.0);
#endif
#else
  float foam = clamp(v_extra.x * (0.5 + layer), 0.0, 1.0);
#ifdef GBUFFER
  // Shallow water takes a lighter tint: the ground beneath is not kept.
  float below = gb_unpack_depth(texelFetch(s8, ivec2(gl_FragCoord.xy), 0).rgb);
  float thick = max(below - v_depth.x, 0.0) * v_depth.y;
  vec3 body = mix(vec3(0.2, 0.42, 0.4), vec3(0.05, 0.18, 0.3), 1.0 - exp(-0.6 * thick));
  out_depth = vec4(gb_pack_depth(v_depth.x), 1.0);
  out_albedo = vec4(mix(body, vec3(0.9), foam), GB_WATER);
  out_normal = vec4(0.5, 1.0, 0.5, 1.0);  // no target 2 while water draws
#else
  vec3 body = vec3(0.05, 0.18, 0.3) * land_light(vec3(0.0, 1.0, 0.0), aper);
  out_color = vec4(mix(body, vec3(0.9), foam), 0.65 + 0.3 * foam);
#endif
#endif
}
#endif
