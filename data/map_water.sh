// World map, fluid: one pass over the map. Each 2 x 2 pixel square is a cell whose
// corners' depth and foam (stage 0, 256 x 256, wrapping) are spread over the two
// triangles of the cell split from its (1, 0) to its (0, 1) corner, as a mesh of
// cell corners would be; cells with no fluid at a corner are left alone. Water blue
// with foam, lava glowing; alpha by depth.
#include "shaders/common.sh"
#include "shaders/map_pass.sh"

#ifdef PSH
layout(binding = 0) uniform sampler2D s0;
layout(location = 0) in vec2 v_uv;  // map cell coordinates
layout(location = 0) out vec4 out_color;

vec2 corner(ivec2 c) { return texelFetch(s0, c & 255, 0).rg; }

void main() {
  ivec2 c = ivec2(floor(v_uv));
  vec2 f = v_uv - vec2(c);
  vec2 p00 = corner(c), p10 = corner(c + ivec2(1, 0));
  vec2 p01 = corner(c + ivec2(0, 1)), p11 = corner(c + ivec2(1, 1));
  if (!(abs(p00.x) > 0.01 || abs(p10.x) > 0.01 || abs(p01.x) > 0.01 || abs(p11.x) > 0.01)) discard;
  vec2 df = f.x + f.y <= 1.0 ? p00 * (1.0 - f.x - f.y) + p10 * f.x + p01 * f.y
                             : p10 * (1.0 - f.y) + p11 * (f.x + f.y - 1.0) + p01 * (1.0 - f.x);
  float d = df.x;
  if (d < 0.0)
    out_color = vec4(1.0, 0.35, 0.05, clamp(-d * 8.0, 0.0, 0.95));
  else
    out_color = vec4(mix(vec3(0.1, 0.25, 0.55), vec3(0.85), clamp(df.y, 0.0, 1.0)), clamp(d * 2.0, 0.0, 0.85));
}
#endif
