// Rounded boxes, their shadows and outlines, from one quad: every vertex carries the
// box (centre, size), four corner radii, the colours and the packed style (offset,
// spread, edge softness); the pixel stage evaluates the box's signed distance.
#include "shaders/common.sh"

#ifdef VSH
layout(location = LOC_POSITION0) in vec2 in_pos;
layout(location = LOC_TEXCOORD0) in vec4 in_box;
layout(location = LOC_TEXCOORD1) in vec4 in_radii;
layout(location = LOC_COLOR0) in vec4 in_color;
layout(location = LOC_COLOR1) in vec4 in_color2;
layout(location = LOC_TEXCOORD2) in vec4 in_style;
layout(location = LOC_TEXCOORD3) in float in_outline;
layout(location = 0) out vec2 v_pix;
layout(location = 1) flat out vec4 v_box;
layout(location = 2) flat out vec4 v_radii;
layout(location = 3) flat out vec4 v_color;
layout(location = 4) flat out vec4 v_color2;
layout(location = 5) flat out vec4 v_style;
layout(location = 6) flat out float v_outline;

void main() {
  gl_Position = vec4(in_pos * vc[16].xy + vc[16].zw, 0.0, 1.0);
  v_pix = in_pos;
  v_box = in_box;
  v_radii = in_radii * 255.0;
  v_color = in_color;
  v_color2 = in_color2;
  // bytes: offset x, offset y and spread biased by 128; edge softness in pixels
  vec4 s = floor(in_style * 255.0 + 0.5);
  v_style = vec4(s.xyz - 128.0, max(s.w, 0.5));
  v_outline = in_outline;
}
#endif

#ifdef PSH
layout(location = 0) in vec2 v_pix;
layout(location = 1) flat in vec4 v_box;
layout(location = 2) flat in vec4 v_radii;
layout(location = 3) flat in vec4 v_color;
layout(location = 4) flat in vec4 v_color2;
layout(location = 5) flat in vec4 v_style;
layout(location = 6) flat in float v_outline;
layout(location = 0) out vec4 out_color;

// Radii: x top left, y top right, z bottom right, w bottom left (y down).
float box_distance(vec2 p, vec2 halfSize, vec4 radii) {
  float r = p.x < 0.0 ? (p.y < 0.0 ? radii.x : radii.w) : (p.y < 0.0 ? radii.y : radii.z);
  r = min(r, min(halfSize.x, halfSize.y));
  vec2 q = abs(p) - halfSize + r;
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

void main() {
  vec2 halfSize = v_box.zw * 0.5;
  float edge = v_style.w;
  float d = box_distance(v_pix - v_box.xy, halfSize, v_radii);
  float a = clamp(0.5 - d / edge, 0.0, 1.0) * v_color.a;

  // The second layer (shadow or outline) lies under the box: the box moved by the
  // offset and grown by the spread, fading out over the outline width.
  float b = 0.0;
  if (v_outline >= 0.0) {
    float d2 = box_distance(v_pix - v_box.xy - v_style.xy, halfSize, v_radii) - v_style.z;
    b = clamp(0.5 - d2 / max(v_outline, 0.5), 0.0, 1.0) * v_color2.a;
  }
  // Premultiplied output: the UI draws with ONE, INVSRCALPHA blending, so a pixel
  // outside the shape must add no colour.
  vec4 fg = vec4(v_color.rgb, 1.0) * a;
  vec4 bg = vec4(v_color2.rgb, 1.0) * b;
  out_color = fg + bg * (1.0 - fg.a);
}
#endif
