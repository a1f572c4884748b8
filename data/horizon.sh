// The coarse horizon ring beyond the land: heights coloured by altitude, broken up
// by the noise texture on stage 0 and faded toward the sky's fog colour.
#include "shaders/common.sh"
#include "shaders/land_light.sh"

#ifdef VSH
layout(location = LOC_POSITION0) in vec2 in_xz;
layout(location = LOC_POSITION1) in float in_h;
layout(location = 0) out vec3 v_world;

void main() {
  v_world = vec3(in_xz.x, in_h, in_xz.y);
  gl_Position = world_to_clip(v_world);
}
#endif

#ifdef PSH
layout(binding = 0) uniform sampler2D s0;
layout(location = 0) in vec3 v_world;
layout(location = 0) out vec4 out_color;

void main() {
  float n = texture(s0, v_world.xz / 64.0).r;
  vec3 c = mix(vec3(0.22, 0.3, 0.14), vec3(0.45, 0.42, 0.38), clamp(v_world.y * 0.05 + 0.3, 0.0, 1.0));
  c *= 0.8 + 0.4 * n;
  out_color = vec4(mix(c * land_light(vec3(0.0, 1.0, 0.0), 1.0), pc[12].rgb, 0.35), 1.0);
}
#endif
