// Trails and lightning: world-space ribbons (c0-c3 the view-projection rows), the
// stage-0 texture times the vertex colour, added as light.
#include "shaders/common.sh"
#include "shaders/fx_out.sh"

#ifdef VSH
layout(location = LOC_POSITION0) in vec3 in_pos;
layout(location = LOC_COLOR0) in vec4 in_color;
layout(location = LOC_TEXCOORD0) in vec2 in_uv;
layout(location = 0) out vec4 v_color;
layout(location = 1) out vec2 v_uv;

void main() {
  gl_Position = in_pos.x * vc[0] + in_pos.y * vc[1] + in_pos.z * vc[2] + vc[3];
  v_color = in_color;
  v_uv = in_uv;
}
#endif

#ifdef PSH
layout(binding = 0) uniform sampler2D s0;
layout(location = 0) in vec4 v_color;
layout(location = 1) in vec2 v_uv;

void main() {
  vec4 t = texture(s0, v_uv) * v_color;
  write_fx(vec4(t.rgb * t.a, 0.0));
}
#endif
