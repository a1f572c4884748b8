// Glow particles: the atlas cell times the particle colour, purely added light.
#include "shaders/common.sh"
#include "shaders/fx_particle.sh"
#include "shaders/fx_out.sh"

#ifdef PSH
layout(binding = 0) uniform sampler2D s0;
layout(location = 0) in vec4 v_color;
layout(location = 1) in vec2 v_uv;

void main() {
  vec4 t = texture(s0, v_uv) * v_color;
  write_fx(vec4(t.rgb * t.a, 0.0));
}
#endif
