// The deferred scene's G-buffer and its full-screen passes. Targets:
//   0 (post_rt_d): linear depth (view z / far) in 24 bits over rgb, red its top
//     byte; a = 1. Cleared to (1, 1, 1, 0) where nothing was drawn.
//   1 (post_rt_b): albedo in rgb; a = the material (GB_LIT, GB_WATER, GB_EMISSIVE).
//   2 (post_rt_a): normal * 0.5 + 0.5 in rgb; a = 1. Water leaves the land's.
#define GB_LIT 1.0
#define GB_WATER 0.5
#define GB_EMISSIVE 0.0

#ifdef PSH
// Red rounds the depth to 8 bits, green and blue carry the remainders: red alone
// is a usable depth, and the three give 24 bits.
vec3 gb_pack_depth(float d) {
  float e = clamp(d, 0.0, 1.0) * 255.0;
  float r = floor(e + 0.5);
  float g = (e - r + 0.5) * 255.0;
  float gr = floor(g + 0.5);
  return vec3(r / 255.0, gr / 255.0, g - gr + 0.5);
}

float gb_unpack_depth(vec3 c) {
  vec3 q = floor(c * 255.0 + 0.5);
  return (q.r + (q.g + c.b - 0.5) / 255.0 - 0.5) / 255.0;
}

bool gb_is_water(float material) { return material > 0.25 && material < 0.75; }
bool gb_is_emissive(float material) { return material <= 0.25; }
#endif

#ifdef GB_PASS
// A full-screen pass: texture coordinates from vc16, the view ray from the corner
// rays vc17-19 (world = camera + depth * ray, once the ray's share of the camera
// position in w is taken out with pc16).
#ifdef VSH
layout(location = LOC_POSITION0) in vec4 in_pos;
layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_ray;

void main() {
  gl_Position = vec4(in_pos.xy, 0.0, 1.0);
  v_uv = in_pos.xy * vc[16].xy + vc[16].zw;
  v_ray = in_pos.x * vc[17] + in_pos.y * vc[18] + vc[19];
}
#endif
#ifdef PSH
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_ray;

vec3 gb_view_ray() { return v_ray.xyz - v_ray.w * pc[16].xyz; }
vec3 gb_world_pos(float depth) { return pc[16].xyz + depth * gb_view_ray(); }
#endif
#endif
