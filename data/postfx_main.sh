// The main last pass: the scene image lightly sharpened against its four
// neighbours (pc[0] = 1/W, 1/H, W, H) to win back what the TAA blend softens,
// then the frame's flash colour (pc[1], its alpha the strength) over it.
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

// The stage's addressing is the caller's: keep the neighbours inside the image.
vec3 at(vec2 uv) {
  vec2 lo = 0.5 * pc[0].xy;
  return texture(s0, clamp(uv, lo, vec2(1.0) - lo)).rgb;
}

void main() {
  vec2 d = pc[0].xy;
  vec3 c = at(v_uv);
  vec3 n = 0.25 * (at(v_uv + vec2(d.x, 0.0)) + at(v_uv - vec2(d.x, 0.0)) + at(v_uv + vec2(0.0, d.y)) +
                   at(v_uv - vec2(0.0, d.y)));
  c = clamp(c + 0.2 * (c - n), 0.0, 1.0);
  out_color = vec4(mix(c, pc[1].rgb, clamp(pc[1].a, 0.0, 1.0)), 1.0);
}
#endif
