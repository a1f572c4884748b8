// The plain last pass: the scene image onto the back buffer with the frame's flash
// colour (pc[1], its alpha the strength) mixed over it.
#include "shaders/common.sh"

#ifdef VSH
layout(location = LOC_POSITION0) in vec4 in_pos;
layout(location = 0) out vec2 v_uv;

void main() {
  gl_Position = vec4(in_pos.xy, 0.0, 1.0);
  v_uv = in_pos.xy * vc[16].xy + vc[16].zw;
}
#endif

#ifdef PSH
layout(binding = 0) uniform sampler2D s0;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

void main() {
  vec3 c = texture(s0, v_uv).rgb;
  out_color = vec4(mix(c, pc[1].rgb, clamp(pc[1].a, 0.0, 1.0)), 1.0);
}
#endif
