// The deferred scene's light: per drawn pixel, the G-buffer's albedo under the sun
// (times the shadow term), the sky (times the aperture of the land map and the open
// sky of the shadow term) and the light bounced off the ground; water gets the
// sun's highlight, emissive surfaces their own colour.
#define GB_PASS 1
#include "shaders/common.sh"
#include "shaders/gbuffer.sh"

#ifdef PSH
layout(binding = 0) uniform sampler2D s0;   // aperture (wrapped)
layout(binding = 1) uniform sampler2D s1;   // heights: land + |fluid|, land
layout(binding = 8) uniform sampler2D s8;   // depth
layout(binding = 9) uniform sampler2D s9;   // albedo, material
layout(binding = 10) uniform sampler2D s10; // normal
layout(binding = 11) uniform sampler2D s11; // shadow term
layout(location = 0) out vec4 out_color;

void main() {
  vec4 albedo = texture(s9, v_uv);
  if (gb_is_emissive(albedo.a)) {
    out_color = vec4(albedo.rgb, 1.0);
    return;
  }
  float d = gb_unpack_depth(texture(s8, v_uv).rgb);
  vec3 p = gb_world_pos(d);
  bool water = gb_is_water(albedo.a);
  vec3 n = water ? vec3(0.0, 1.0, 0.0) : normalize(texture(s10, v_uv).xyz * 2.0 - 1.0);
  vec2 shadow = texture(s11, v_uv).rg;

  vec2 cell = (p.xz + 0.5) / 256.0;
  float aper = texture(s0, cell).r;
  // What stands above the surface sees more of the sky.
  float above = p.y - texture(s1, cell).r;
  aper = mix(aper, 1.0, clamp(above * 0.25, 0.0, 1.0)) * shadow.g;

  vec3 l = normalize(pc[13].xyz + vec3(0.0, 1e-4, 0.0));
  vec3 sun = pc[1 + 7].rgb * max(dot(n, l), 0.0) * shadow.r;
  vec3 sky = pc[1 + 8].rgb * aper * (0.75 + 0.25 * n.y);
  vec3 ground = pc[1 + 9].rgb * (0.5 - 0.5 * n.y);
  vec3 c = albedo.rgb * (sun + sky + ground);
  if (water) {
    vec3 v = normalize(pc[16].xyz - p);
    float specular = pow(max(dot(reflect(-l, n), v), 0.0), 64.0);
    c += pc[1 + 7].rgb * specular * shadow.r * 0.5;
  }
  out_color = vec4(c, 1.0);
}
#endif
