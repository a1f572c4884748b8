// Instanced meshes: mesh vertices (position, normal, colour) on stream 0 and one
// record per copy on stream 1. Simple records hold the rows right, up, forward and
// the position with a colour; MORPH adds a word whose red byte weighs the mesh's
// morph offsets (TEXCOORD0). With BUILDING the record is a grid cell, a base height,
// quarter turns about y, a vertical scale and a colour. With SPLINE the mesh is a
// tube along z in 0..1 bent along a cubic from p0 to p1 with tangents t0, t1 (their
// w the radius at each end), up vectors packed in the two normal words and a colour
// at each end. Lit per vertex by the sky
// palette of vertex constants 31-42 and the clamped light in 43; c0-c3 world to clip.
// SHADOW writes the light-space depth dot(p, c9); DEFERRED fills the G-buffer of
// shaders/gbuffer.sh with the linear depth dot(p, c9), the albedo and the normal.
#include "shaders/common.sh"
#if defined(DEFERRED) && !defined(SHADOW)
#include "shaders/gbuffer.sh"
#endif

#ifdef VSH
layout(location = LOC_POSITION0) in vec3 in_pos;
layout(location = LOC_NORMAL0) in vec3 in_norm;
layout(location = LOC_COLOR0) in vec4 in_color;
#if defined(BUILDING)
layout(location = LOC_POSITION10) in vec2 in_cell;
layout(location = LOC_POSITION11) in vec4 in_place;  // height, turn, scale y, spare
layout(location = LOC_POSITION12) in vec4 in_tint;
#elif defined(SPLINE)
layout(location = LOC_POSITION10) in vec3 in_p0;
layout(location = LOC_POSITION11) in vec3 in_p1;
layout(location = LOC_POSITION12) in vec4 in_t0;
layout(location = LOC_POSITION13) in vec4 in_t1;
layout(location = LOC_NORMAL10) in vec4 in_up0;
layout(location = LOC_NORMAL11) in vec4 in_up1;
layout(location = LOC_COLOR10) in vec4 in_tint0;
layout(location = LOC_COLOR11) in vec4 in_tint1;
#else
layout(location = LOC_POSITION11) in vec3 in_right;
layout(location = LOC_POSITION12) in vec3 in_up;
layout(location = LOC_POSITION13) in vec3 in_forward;
layout(location = LOC_POSITION10) in vec3 in_origin;
layout(location = LOC_COLOR10) in vec4 in_tint;
#ifdef MORPH
layout(location = LOC_TEXCOORD0) in vec3 in_morph_offset;
layout(location = LOC_POSITION15) in vec4 in_morph;
#endif
#endif
layout(location = 0) out vec4 v_color;
layout(location = 1) out vec3 v_norm;
layout(location = 2) out float v_depth;

void main() {
#ifdef BUILDING
  float a = floor(in_place.y + 0.5) * 1.5707963;
  float c = cos(a), s = sin(a);
  vec3 world = vec3(c * in_pos.x + s * in_pos.z, in_pos.y * in_place.z, -s * in_pos.x + c * in_pos.z) +
               vec3(in_cell.x + 0.5, in_place.x, in_cell.y + 0.5);
  vec3 n = normalize(vec3(c * in_norm.x + s * in_norm.z, in_norm.y / max(in_place.z, 1e-3), -s * in_norm.x + c * in_norm.z));
#elif defined(SPLINE)
  float t = clamp(in_pos.z, 0.0, 1.0), t2 = t * t, t3 = t2 * t;
  vec3 c = (2.0 * t3 - 3.0 * t2 + 1.0) * in_p0 + (t3 - 2.0 * t2 + t) * in_t0.xyz + (-2.0 * t3 + 3.0 * t2) * in_p1 +
           (t3 - t2) * in_t1.xyz;
  vec3 d = (6.0 * t2 - 6.0 * t) * in_p0 + (3.0 * t2 - 4.0 * t + 1.0) * in_t0.xyz + (6.0 * t - 6.0 * t2) * in_p1 +
           (3.0 * t2 - 2.0 * t) * in_t1.xyz;
  vec3 fwd = normalize(d + vec3(0.0, 0.0, 1e-6));
  vec3 up = mix(in_up0.xyz, in_up1.xyz, t) * 2.0 - 1.0;
  vec3 right = normalize(cross(up, fwd) + vec3(1e-6, 0.0, 0.0));
  up = cross(fwd, right);
  float radius = mix(in_t0.w, in_t1.w, t);
  vec3 world = c + (right * in_pos.x + up * in_pos.y) * radius;
  vec3 n = normalize(right * in_norm.x + up * in_norm.y + fwd * in_norm.z);
  vec4 in_tint = mix(in_tint0, in_tint1, t);
#else
#ifdef MORPH
  vec3 local = in_pos + in_morph_offset * in_morph.r;
#else
  vec3 local = in_pos;
#endif
  vec3 world = in_right * local.x + in_up * local.y + in_forward * local.z + in_origin;
  vec3 n = normalize(in_right * in_norm.x + in_up * in_norm.y + in_forward * in_norm.z + vec3(0.0, 1e-6, 0.0));
#endif
  gl_Position = vc[0] * world.x + vc[1] * world.y + vc[2] * world.z + vc[3];
  v_depth = dot(vec4(world, 1.0), vc[9]);
  vec3 l = normalize(vc[43].xyz + vec3(0.0, 1e-4, 0.0));
  vec3 light = vc[31 + 7].rgb * max(dot(n, l), 0.0) + vc[31 + 8].rgb * (0.75 + 0.25 * n.y) +
               vc[31 + 9].rgb * (0.5 - 0.5 * n.y);
#if defined(DEFERRED)
  v_color = vec4(in_color.rgb * in_tint.rgb, in_color.a * in_tint.a);
#else
  v_color = vec4(in_color.rgb * in_tint.rgb * light, in_color.a * in_tint.a);
#endif
  v_norm = n;
}
#endif

#ifdef PSH
layout(location = 0) in vec4 v_color;
layout(location = 1) in vec3 v_norm;
layout(location = 2) in float v_depth;
#if defined(DEFERRED) && !defined(SHADOW)
layout(location = 0) out vec4 out_depth;
layout(location = 1) out vec4 out_albedo;
layout(location = 2) out vec4 out_normal;
#else
layout(location = 0) out vec4 out_color;
#endif

void main() {
#if defined(SHADOW)
  out_color = vec4(v_depth);
#elif defined(DEFERRED)
  out_depth = vec4(gb_pack_depth(v_depth), 1.0);
  out_albedo = vec4(clamp(v_color.rgb, 0.0, 1.0), GB_LIT);
  out_normal = vec4(normalize(v_norm) * 0.5 + 0.5, 1.0);
#else
  out_color = vec4(v_color.rgb, 1.0);
#endif
}
#endif
