// The sky quad: a gradient from the horizon to the zenith along the view ray, the
// sun's glow and disc, and below the horizon the far fog colour.
// pc0 = (light direction, cos 20 deg); pc1-pc12 = the sky colours (see sky.nut):
// 3 zenith, 4 horizon, 5 sun glow, 6 sun disc, 12 far fog.
#include "shaders/common.sh"

#ifdef VSH
layout(location = LOC_POSITION0) in vec3 in_pos;
layout(location = 0) out vec3 v_dir;

void main() {
  gl_Position = in_pos.x * vc[0] + in_pos.y * vc[1] + in_pos.z * vc[2] + vc[3];
  v_dir = in_pos - vc[7].xyz;  // c4-c7: the camera's world matrix
}
#endif

#ifdef PSH
layout(binding = 0) uniform sampler2D s0;
layout(location = 0) in vec3 v_dir;
layout(location = 0) out vec4 out_color;

void main() {
  vec3 dir = normalize(v_dir);
  vec3 light = pc[0].xyz;
  float h = dir.y;
  vec3 sky = mix(pc[1 + 4].rgb, pc[1 + 3].rgb, sqrt(clamp(h, 0.0, 1.0)));
  sky = mix(sky, pc[1 + 11].rgb, clamp(-h * 4.0, 0.0, 1.0));

  float c = dot(dir, light);
  float halo = smoothstep(pc[0].w, 1.0, c);
  sky += pc[1 + 5].rgb * (pow(max(c, 0.0), 8.0) * 0.5 + halo * halo);
  sky += pc[1 + 6].rgb * smoothstep(0.9992, 0.9996, c);

  // Noise against banding in the dark gradients.
  vec2 size = vec2(max(textureSize(s0, 0), ivec2(1)));
  float n = texture(s0, gl_FragCoord.xy / size).r - 0.5;
  out_color = vec4(sky + n / 255.0, 1.0);
}
#endif
