// Sky aperture of each cell: the mean over directions of 1 - sin(horizon elevation),
// marching the surface heights (first channel of stage 0). QUALITY 0..2 sets the
// number of directions and steps.
#include "shaders/common.sh"
#include "shaders/map_pass.sh"

#ifdef PSH
#if QUALITY == 0
#define DIRS 4
#define STEPS 8
#elif QUALITY == 1
#define DIRS 8
#define STEPS 12
#else
#define DIRS 16
#define STEPS 16
#endif
layout(binding = 0) uniform sampler2D s0;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

void main() {
  float h0 = texture(s0, v_uv).r;
  float sum = 0.0;
  for (int d = 0; d < DIRS; d++) {
    float a = 6.2831853 * (float(d) + 0.5) / float(DIRS);
    vec2 dir = vec2(cos(a), sin(a));
    float t = 0.0;
    float dist = 1.0;
    for (int k = 0; k < STEPS; k++) {
      t = max(t, (texture(s0, v_uv + dir * dist * pc[0].xy).r - h0) / dist);
      dist *= 1.35;
    }
    sum += 1.0 - t * inversesqrt(1.0 + t * t);
  }
  out_color = vec4(vec3(sum / float(DIRS)), 1.0);
}
#endif
