// World map, fluid squares: cell corners (x, z) to the map's clip space, water blue
// with foam, lava glowing; alpha by depth.
#include "shaders/common.sh"

#ifdef VSH
layout(location = LOC_POSITION0) in vec2 in_xz;
layout(location = LOC_TEXCOORD0) in vec2 in_depth_foam;
layout(location = 0) out vec2 v_df;

void main() {
  gl_Position = vec4(in_xz.x / 128.0 - 1.0, 1.0 - in_xz.y / 128.0, 0.0, 1.0);
  v_df = in_depth_foam;
}
#endif

#ifdef PSH
layout(location = 0) in vec2 v_df;
layout(location = 0) out vec4 out_color;

void main() {
  float d = v_df.x;
  if (d < 0.0)
    out_color = vec4(1.0, 0.35, 0.05, clamp(-d * 8.0, 0.0, 0.95));
  else
    out_color = vec4(mix(vec3(0.1, 0.25, 0.55), vec3(0.85), clamp(v_df.y, 0.0, 1.0)), clamp(d * 2.0, 0.0, 0.85));
}
#endif
