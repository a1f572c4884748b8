// Distance-field text. The page holds 0.5 + distance / (2 spread) per texel; the
// style word gives the edge band (alpha), the shadow offset (red, green around 0.5,
// in texture units x 64) and the shadow's band (blue). Output is premultiplied.
#include "shaders/common.sh"

#ifdef VSH
layout(location = LOC_POSITION0) in vec2 in_pos;
layout(location = LOC_COLOR0) in vec4 in_color;
layout(location = LOC_COLOR1) in vec4 in_color2;
layout(location = LOC_TEXCOORD0) in vec2 in_uv;
layout(location = LOC_TEXCOORD1) in vec4 in_style;
layout(location = 0) out vec2 v_uv;
layout(location = 1) flat out vec4 v_color;
layout(location = 2) flat out vec4 v_color2;
layout(location = 3) flat out vec4 v_style;

void main() {
  gl_Position = vec4(in_pos * vc[16].xy + vc[16].zw, 0.0, 1.0);
  v_uv = in_uv;
  v_color = in_color;
  v_color2 = in_color2;
  v_style = in_style;
}
#endif

#ifdef PSH
layout(binding = 0) uniform sampler2D s0;
layout(location = 0) in vec2 v_uv;
layout(location = 1) flat in vec4 v_color;
layout(location = 2) flat in vec4 v_color2;
layout(location = 3) flat in vec4 v_style;
layout(location = 0) out vec4 out_color;

float coverage(float d, float low) {
  float w = max(1.0 - 2.0 * low, 1e-4);
  return clamp((d - 0.5) / w + 0.5, 0.0, 1.0);
}

void main() {
  vec2 offset = (1.0 - 2.0 * v_style.rg) / 64.0;
  float cov = coverage(texture(s0, v_uv).r, v_style.a);
  float shadow = coverage(texture(s0, v_uv - offset).r, v_style.b);
  vec4 fg = vec4(v_color.rgb * v_color.a, v_color.a) * cov;
  vec4 bg = vec4(v_color2.rgb * v_color2.a, v_color2.a) * shadow;
  out_color = fg + bg * (1.0 - fg.a);
}
#endif
