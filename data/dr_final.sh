// The deferred scene's last pass over land, objects and fluids: the lit colour of
// stage 11 with the fog of distance toward the far fog colour (pc12), which the
// horizon ring beyond the land shows at its full strength; pc17.x the fog flag.
#define GB_PASS 1
#include "shaders/common.sh"
#include "shaders/gbuffer.sh"

#ifdef PSH
layout(binding = 1) uniform sampler2D s1;   // noise (point)
layout(binding = 8) uniform sampler2D s8;   // depth
layout(binding = 11) uniform sampler2D s11; // lit colour
layout(location = 0) out vec4 out_color;

void main() {
  vec3 c = texture(s11, v_uv).rgb;
  float d = gb_unpack_depth(texture(s8, v_uv).rgb);
  float dist = d * length(gb_view_ray());
  float fog = pc[17].x * 0.35 * pow(clamp(dist / 128.0, 0.0, 1.0), 1.5);
  c = mix(c, pc[1 + 11].rgb, fog);
  // Noise against banding in the dark gradients.
  vec2 size = vec2(max(textureSize(s1, 0), ivec2(1)));
  c += (texture(s1, gl_FragCoord.xy / size).r - 0.5) / 255.0;
  out_color = vec4(c, 1.0);
}
#endif
