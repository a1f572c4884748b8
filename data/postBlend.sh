// Composite of the effect targets over the scene image, premultiplied: colour added,
// the scene behind kept by one minus the effects' coverage. Two 8-bit targets give
// back the brightness above 1 from the quarter-scaled copy; SINGLE_RT reads the one
// floating-point target.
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
#ifndef SINGLE_RT
layout(binding = 1) uniform sampler2D s1;
#endif
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

void main() {
  vec4 fx = texture(s0, v_uv);
#ifndef SINGLE_RT
  fx = max(fx, texture(s1, v_uv) * 4.0);
#endif
  out_color = vec4(fx.rgb, clamp(fx.a, 0.0, 1.0));
}
#endif
