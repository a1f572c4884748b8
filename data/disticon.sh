// Distance-field icons: the fill (first colour, shaded from the fourth colour at the
// top to the fifth at the bottom), an outline in the third colour reaching out to
// the outer edge (style blue) and an offset shadow in the second. Premultiplied.
#include "shaders/common.sh"

#ifdef VSH
layout(location = LOC_POSITION0) in vec2 in_pos;
layout(location = LOC_COLOR0) in vec4 in_c1;
layout(location = LOC_COLOR1) in vec4 in_style;
layout(location = LOC_TEXCOORD0) in vec2 in_uv;
layout(location = LOC_TEXCOORD1) in vec4 in_c2;
layout(location = LOC_TEXCOORD2) in vec4 in_c3;
layout(location = LOC_TEXCOORD3) in vec4 in_c4;
layout(location = LOC_TEXCOORD4) in vec4 in_c5;
layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_fill;
layout(location = 2) flat out vec4 v_shadow;
layout(location = 3) flat out vec4 v_outline;
layout(location = 4) flat out vec4 v_style;

void main() {
  gl_Position = vec4(in_pos * vc[16].xy + vc[16].zw, 0.0, 1.0);
  v_uv = in_uv;
  // Quad vertices TL, TR, BR, TL, BR, BL: 2, 4 and 5 are on the bottom edge.
  int k = gl_VertexID % 6;
  bool bottom = k == 2 || k == 4 || k == 5;
  v_fill = in_c1 * (bottom ? in_c5 : in_c4);
  v_shadow = in_c2;
  v_outline = in_c3;
  v_style = in_style;
}
#endif

#ifdef PSH
layout(binding = 0) uniform sampler2D s0;
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_fill;
layout(location = 2) flat in vec4 v_shadow;
layout(location = 3) flat in vec4 v_outline;
layout(location = 4) flat in vec4 v_style;
layout(location = 0) out vec4 out_color;

vec4 premul(vec4 c) { return vec4(c.rgb * c.a, c.a); }

void main() {
  float d = texture(s0, v_uv).r;
  float w = max(1.0 - 2.0 * v_style.a, 1e-4);
  float cov = clamp((d - 0.5) / w + 0.5, 0.0, 1.0);
  float px = max(fwidth(d), 1e-4);
  float ocov = clamp((d - v_style.b) / px + 0.5, 0.0, 1.0);
  vec2 offset = (1.0 - 2.0 * v_style.rg) / 64.0;
  float scov = clamp((texture(s0, v_uv - offset).r - 0.5) / w + 0.5, 0.0, 1.0);
  vec4 c = premul(v_outline) * ocov;
  vec4 f = premul(v_fill) * cov;
  c = f + c * (1.0 - f.a);
  out_color = c + premul(v_shadow) * scov * (1.0 - c.a);
}
#endif
