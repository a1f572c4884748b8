// Sun shadow: the steepest horizon tangent t toward the light (pc0.xy one cell along
// the light's horizontal direction) over the surface heights; stored as
// (t - upper band tangent, t - lower band tangent), pc0.z and pc0.w the band.
#include "shaders/common.sh"
#include "shaders/map_pass.sh"

#ifdef PSH
layout(binding = 0) uniform sampler2D s0;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

void main() {
  float h0 = texture(s0, v_uv).r;
  float t = -1e4;
  float dist = 1.0;
  for (int k = 0; k < 40; k++) {
    t = max(t, (texture(s0, v_uv + pc[0].xy * dist).r - h0) / dist);
    dist += 1.0 + float(k) * 0.25;
  }
  out_color = vec4(t - pc[0].z, t - pc[0].w, 0.0, 1.0);
}
#endif
