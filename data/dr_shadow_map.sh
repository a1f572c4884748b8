// The deferred scene's shadow term, per drawn pixel: red the sun's lit fraction
// (the land's sun-shadow map times the object casters of the cascade atlas), green
// the sky left open by the casters of the top-down map, blue a coarse depth for the
// blur. Depth from the G-buffer copy on stage 8, normals on stage 10.
#define GB_PASS 1
#include "shaders/common.sh"
#include "shaders/gbuffer.sh"

#ifdef PSH
layout(binding = 0) uniform sampler2D s0;   // sun shadow of the land (wrapped)
layout(binding = 4) uniform sampler2D s4;   // noise (point, wrapped)
layout(binding = 8) uniform sampler2D s8;   // G-buffer depth
layout(binding = 10) uniform sampler2D s10; // G-buffer normal
layout(binding = 11) uniform sampler2D s11; // cascade atlas: largest caster depth
layout(binding = 12) uniform sampler2D s12; // top-down map: highest caster
layout(location = 0) out vec4 out_color;

const vec2 TAPS[8] = vec2[8](vec2(-0.613, 0.617), vec2(0.170, -0.040), vec2(-0.299, -0.792), vec2(0.645, 0.493),
                             vec2(-0.651, -0.718), vec2(0.421, 0.027), vec2(-0.817, -0.271), vec2(0.977, -0.108));

// Lit fraction of the land itself: the map holds (t - upper, t - lower) of the
// band of sun tangents, t the steepest horizon tangent toward the light.
float land_sun(vec3 p) {
  vec2 s = texture(s0, (p.xz + 0.5) / 256.0).rg;
  return clamp(-s.r / max(s.g - s.r, 1e-4), 0.0, 1.0);
}

float cascade_lit(int i, vec3 p, vec3 n, mat2 rot) {
  vec2 scale = (i & 1) == 0 ? pc[38 + i / 2].xy : pc[38 + i / 2].zw;
  float size = float(textureSize(s11, 0).x);
  float texel = 1.0 / (size * max(scale.x, 1e-6));  // world units per texel
  p += n * texel * 1.5;
  vec3 tc = p.x * pc[18 + 4 * i].xyz + p.y * pc[19 + 4 * i].xyz + p.z * pc[20 + 4 * i].xyz + pc[21 + 4 * i].xyz;
  vec2 q0 = vec2(float(i & 1), float(i >> 1)) * 0.5 + 1.0 / size;
  vec2 q1 = q0 + 0.5 - 2.0 / size;
  float radius = max(texel * 1.5, 0.03);
  float bias = texel + 0.02;
  float lit = 0.0;
  for (int k = 0; k < 8; k++) {
    vec2 uv = clamp(tc.xy + rot * TAPS[k] * radius * scale, q0, q1);
    lit += texture(s11, uv).r > tc.z + bias ? 0.0 : 1.0;
  }
  return lit / 8.0;
}

float top_open(vec3 p, mat2 rot) {
  vec3 tc = p.x * pc[34].xyz + p.y * pc[35].xyz + p.z * pc[36].xyz + pc[37].xyz;
  float open = 0.0;
  for (int k = 0; k < 4; k++) {
    vec2 uv = tc.xy + rot * TAPS[k * 2] * 1.5 * pc[40].xy;
    open += texture(s12, uv).r > p.y + 0.5 ? 0.0 : 1.0;
  }
  return 1.0 - 0.6 * (1.0 - open / 4.0);
}

void main() {
  float d = gb_unpack_depth(texture(s8, v_uv).rgb);
  vec3 p = gb_world_pos(d);
  vec3 n = normalize(texture(s10, v_uv).xyz * 2.0 - 1.0);

  // A per-pixel rotation of the taps, moved every frame by pc15 for the smoothing.
  vec2 nsize = vec2(max(textureSize(s4, 0), ivec2(1)));
  float a = 6.2831853 * texture(s4, gl_FragCoord.xy / nsize + pc[15].xy).r;
  mat2 rot = mat2(cos(a), sin(a), -sin(a), cos(a));

  float lit = land_sun(p);
  if (lit > 0.0 && d < pc[17].w) {
    int i = d < pc[17].x ? 0 : d < pc[17].y ? 1 : d < pc[17].z ? 2 : 3;
    float fade = clamp((pc[17].w - d) / (0.1 * pc[17].w), 0.0, 1.0);
    lit *= mix(1.0, cascade_lit(i, p, n, rot), fade);
  }
  float open = top_open(p, rot);
  out_color = vec4(lit, open, log2(1.0 + d * 512.0) / 9.0, 1.0);
}
#endif
