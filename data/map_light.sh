// World map, light pass (multiplied in): the sky aperture on stage 0.
#include "shaders/common.sh"
#include "shaders/map_pass.sh"

#ifdef PSH
layout(binding = 0) uniform sampler2D s0;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

void main() { out_color = vec4(vec3(0.3 + 0.7 * texture(s0, v_uv).r), 1.0); }
#endif
