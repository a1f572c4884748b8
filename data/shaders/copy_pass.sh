// A full-screen pass that copies stage 11: the body of the deferred passes until
// the frame composition gives each its own work.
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
layout(binding = 11) uniform sampler2D s11;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

void main() {
  out_color = texture(s11, v_uv);
}
#endif
