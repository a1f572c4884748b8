// World map, surface pass: ground colour (stage 0) under the surface layer (stage 1)
// with the detail texture (stage 2).
#include "shaders/common.sh"
#include "shaders/map_pass.sh"

#ifdef PSH
layout(binding = 0) uniform sampler2D s0;
layout(binding = 1) uniform sampler2D s1;
layout(binding = 2) uniform sampler2D s2;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

void main() {
  vec4 top = texture(s1, v_uv);
  vec3 c = mix(texture(s0, v_uv).rgb, top.rgb, top.a);
  out_color = vec4(c * (0.75 + 0.5 * texture(s2, v_uv * 32.0).r), 1.0);
}
#endif
