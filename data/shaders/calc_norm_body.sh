// Normals of the land heights (second channel of stage 0) by central differences;
// pc0.xy is one cell in texture units. NORM_TAPS 2 also averages the diagonals.
#include "shaders/common.sh"
#include "shaders/map_pass.sh"

#ifdef PSH
layout(binding = 0) uniform sampler2D s0;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

float h(vec2 d) { return texture(s0, v_uv + d * pc[0].xy).g; }

void main() {
  float dx = h(vec2(1, 0)) - h(vec2(-1, 0));
  float dz = h(vec2(0, 1)) - h(vec2(0, -1));
#if NORM_TAPS == 2
  float d1 = h(vec2(1, 1)) - h(vec2(-1, -1));
  float d2 = h(vec2(1, -1)) - h(vec2(-1, 1));
  dx = dx * 0.5 + (d1 + d2) * 0.25;
  dz = dz * 0.5 + (d1 - d2) * 0.25;
#endif
  vec3 n = normalize(vec3(-dx, 2.0, -dz));
  out_color = vec4(n * 0.5 + 0.5, 1.0);
}
#endif
