// The warp effect while leaving a world: each frame pulls the previous image
// toward the centre with a twist that grows with the effect time (pc[1].y); the
// step since the last warp (pc[1].x) sets how far it moves this frame.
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
layout(binding = 0) uniform sampler2D s0;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

void main() {
  float step = pc[1].x;
  float time = pc[1].y;
  vec2 d = v_uv - vec2(0.5);
  float a = step * (2.0 + 6.0 * time) * (1.0 - length(d));
  float s = sin(a), c = cos(a);
  vec2 r = vec2(c * d.x - s * d.y, s * d.x + c * d.y) * (1.0 - step * 2.0);
  vec4 col = texture(s0, r + vec2(0.5));
  out_color = vec4(mix(col.rgb, vec3(1.0), step * time), 1.0);
}
#endif
