// World icons of the universe map: a lit disc in the world's colour with a surface
// pattern from its code (the world's seed), an atmosphere rim, and rings from the
// flags (1 entered, 2 visited, 4 selected, 8 under the mouse). Premultiplied.
#include "shaders/common.sh"

#ifdef VSH
layout(location = LOC_POSITION0) in vec4 in_pos;  // x, y, u, v
layout(location = LOC_COLOR0) in vec4 in_code;
layout(location = LOC_COLOR1) in vec4 in_color;
layout(location = LOC_COLOR2) in vec4 in_flags;
layout(location = 0) out vec2 v_uv;
layout(location = 1) flat out vec4 v_color;
layout(location = 2) flat out uint v_code;
layout(location = 3) flat out uint v_flags;

// A D3DCOLOR input back to the 32-bit value it was written as.
uint unpack_word(vec4 c) {
  uvec4 b = uvec4(floor(c * 255.0 + 0.5));
  return (b.a << 24) | (b.r << 16) | (b.g << 8) | b.b;
}

void main() {
  gl_Position = vec4(in_pos.xy * vc[16].xy + vc[16].zw, 0.0, 1.0);
  v_uv = in_pos.zw;
  v_color = in_color;
  v_code = unpack_word(in_code);
  v_flags = unpack_word(in_flags);
}
#endif

#ifdef PSH
layout(location = 0) in vec2 v_uv;
layout(location = 1) flat in vec4 v_color;
layout(location = 2) flat in uint v_code;
layout(location = 3) flat in uint v_flags;
layout(location = 0) out vec4 out_color;

float hash21(vec2 p) {
  p = fract(p * vec2(123.34, 456.21));
  p += dot(p, p + 45.32);
  return fract(p.x * p.y);
}

float value_noise(vec2 p) {
  vec2 i = floor(p), f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  return mix(mix(hash21(i), hash21(i + vec2(1.0, 0.0)), u.x), mix(hash21(i + vec2(0.0, 1.0)), hash21(i + vec2(1.0, 1.0)), u.x),
             u.y);
}

// Coverage of a ring of radius c and width w at radius r; px is one pixel in uv units.
float ring(float r, float c, float w, float px) { return clamp((0.5 * w - abs(r - c)) / px + 0.5, 0.0, 1.0); }

void main() {
  float r = length(v_uv);
  // The colour's alpha is 3 pixels over the icon's radius (uv 1).
  float px = max(v_color.a / 3.0, 1e-3);
  float disc = clamp((1.0 - r) / px + 0.5, 0.0, 1.0);

  // Land and sea patches placed by the code, lit as a sphere from the top left (y down).
  vec2 off = vec2(float(v_code & 1023u), float((v_code >> 10) & 1023u)) * 0.37 + float(v_code >> 20) * 0.011;
  float land = value_noise(v_uv * 2.6 + off) * 0.65 + value_noise(v_uv * 5.3 - off) * 0.35;
  vec3 base = v_color.rgb;
  vec3 surface = mix(base * 0.5, min(base * 1.25 + 0.06, vec3(1.0)), smoothstep(0.42, 0.58, land));
  vec3 n = vec3(v_uv, sqrt(max(1.0 - r * r, 0.0)));
  float light = clamp(dot(n, normalize(vec3(-0.45, -0.55, 0.7))), 0.0, 1.0);
  vec3 col = surface * (0.3 + 0.8 * light);
  col += smoothstep(0.72, 1.0, r) * mix(base, vec3(1.0), 0.5) * 0.45;  // atmosphere rim

  bool visited = (v_flags & 2u) != 0u;
  if (!visited) col = mix(col, vec3(dot(col, vec3(0.3, 0.59, 0.11))), 0.45) * 0.8;  // unexplored: faded
  vec4 c = vec4(col * disc, disc);

  // Rings behind the disc, outermost last.
  vec4 rings = vec4(0.0);
  if ((v_flags & 2u) != 0u) rings += vec4(0.75, 0.8, 0.9, 1.0) * 0.55 * ring(r, 1.1, 0.05, px);
  if ((v_flags & 1u) != 0u) {
    float glow = clamp(1.0 - abs(r - 1.22) / 0.2, 0.0, 1.0);
    rings += vec4(1.0, 0.78, 0.3, 1.0) * max(ring(r, 1.22, 0.1, px), glow * glow * 0.5);
  }
  if ((v_flags & 4u) != 0u)
    rings += vec4(1.0) * ring(r, 1.38, 0.07, px);
  else if ((v_flags & 8u) != 0u)
    rings += vec4(1.0) * 0.5 * ring(r, 1.38, 0.05, px);
  rings = min(rings, vec4(1.0));
  out_color = c + rings * (1.0 - c.a);
}
#endif
