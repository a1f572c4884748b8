// Temporal anti-aliasing: the current image blended with the history reprojected
// through the previous view-projection. Inputs: s0 current, s1 aux (linear depth,
// view z / far, in red; 1 where nothing was drawn), s2 history; vc[17..19] the
// corner rays, pc[16] the camera, pc[17] = (0.5/W, 0.5/H, 0, weight of the current
// image), pc[18..21] the reprojection matrix (rows).
#include "shaders/common.sh"

#ifdef VSH
layout(location = LOC_POSITION0) in vec4 in_pos;
layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec3 v_ray;

void main() {
  gl_Position = vec4(in_pos.xy, 0.0, 1.0);
  v_uv = in_pos.xy * vc[16].xy + vc[16].zw;
  v_ray = in_pos.x * vc[17].xyz + in_pos.y * vc[18].xyz + vc[19].xyz;
}
#endif

#ifdef PSH
layout(binding = 0) uniform sampler2D s0;
layout(binding = 1) uniform sampler2D s1;
layout(binding = 2) uniform sampler2D s2;
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec3 v_ray;
layout(location = 0) out vec4 out_color;

void main() {
  vec2 texel = 2.0 * pc[17].xy;
  vec4 cur = texture(s0, v_uv);

  // The history may only hold what the current neighbourhood could: no ghosts.
  vec4 lo = cur, hi = cur;
  for (int y = -1; y <= 1; y++)
    for (int x = -1; x <= 1; x++) {
      vec4 n = texture(s0, v_uv + vec2(x, y) * texel);
      lo = min(lo, n);
      hi = max(hi, n);
    }

  float depth = texture(s1, v_uv).r;
  vec3 world = pc[16].xyz + depth * v_ray;
  vec4 prev = world.x * pc[18] + world.y * pc[19] + world.z * pc[20] + pc[21];
  vec2 uv = prev.xy / prev.w * vec2(0.5, -0.5) + vec2(0.5) + pc[17].xy;

  // Never all history: a still camera must not freeze what moves in the scene.
  float w = max(pc[17].w, 0.05);
  if (prev.w <= 0.0 || any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) w = 1.0;
  vec4 hist = clamp(texture(s2, uv), lo, hi);
  out_color = mix(hist, cur, w);
}
#endif
