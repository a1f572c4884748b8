// Sun shadow: five taps across the light direction (pc0.xy one cell) to soften edges.
#include "shaders/common.sh"
#include "shaders/map_pass.sh"

#ifdef PSH
layout(binding = 0) uniform sampler2D s0;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

void main() {
  vec2 s = vec2(0.0);
  for (int k = -2; k <= 2; k++) s += texture(s0, v_uv + pc[0].xy * float(k)).rg;
  out_color = vec4(s * 0.2, 0.0, 1.0);
}
#endif
