// UI images: a textured quad in GUI pixels (c16 maps pixels to clip space), the
// texture on stage 0 times the vertex colour.
#include "shaders/common.sh"

#ifdef VSH
layout(location = LOC_POSITION0) in vec2 in_pos;
layout(location = LOC_COLOR0) in vec4 in_color;
layout(location = LOC_TEXCOORD0) in vec2 in_uv;
layout(location = 0) out vec4 v_color;
layout(location = 1) out vec2 v_uv;

void main() {
  gl_Position = vec4(in_pos * vc[16].xy + vc[16].zw, 0.0, 1.0);
  v_color = in_color;
  v_uv = in_uv;
}
#endif

#ifdef PSH
layout(binding = 0) uniform sampler2D s0;
layout(location = 0) in vec4 v_color;
layout(location = 1) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

void main() {
  out_color = texture(s0, v_uv) * v_color;
}
#endif
