// World map, light pass at low quality (multiplied in): normals on stage 0 lit from
// the upper left.
#include "shaders/common.sh"
#include "shaders/map_pass.sh"

#ifdef PSH
layout(binding = 0) uniform sampler2D s0;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

void main() {
  vec3 n = normalize(texture(s0, v_uv).xyz * 2.0 - 1.0);
  out_color = vec4(vec3(0.35 + 0.65 * max(dot(n, normalize(vec3(-0.5, 1.0, -0.5))), 0.0)), 1.0);
}
#endif
