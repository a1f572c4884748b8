// Mixes the previous (stage 0) and current (stage 1) result by pc0 for the frame.
#include "shaders/common.sh"

#ifdef VSH
layout(location = LOC_POSITION0) in vec3 in_pos;
layout(location = 0) out vec2 v_uv;

void main() {
  gl_Position = vec4(in_pos.xy, 0.0, 1.0);
  v_uv = in_pos.xy * vc[16].xy + vc[16].zw;
}
#endif

#ifdef PSH
layout(binding = 0) uniform sampler2D s0;
layout(binding = 1) uniform sampler2D s1;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

void main() { out_color = mix(texture(s0, v_uv), texture(s1, v_uv), pc[0]); }
#endif
