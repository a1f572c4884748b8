// One direction of the shadow term's blur: nine taps (pc18, pc19 the offsets of one
// to four texels) over stage 11, weighed by how near their depth (blue) is to the
// centre's, so shadows do not bleed across silhouettes.
#define GB_PASS 1
#include "shaders/common.sh"
#include "shaders/gbuffer.sh"

#ifdef PSH
layout(binding = 11) uniform sampler2D s11;
layout(location = 0) out vec4 out_color;

void main() {
  vec4 c = texture(s11, v_uv);
  vec2 sum = c.rg;
  float wsum = 1.0;
  vec2 offs[4] = vec2[4](pc[18].xy, pc[18].zw, pc[19].xy, pc[19].zw);
  for (int k = 0; k < 4; k++) {
    float g = exp(-0.3 * float((k + 1) * (k + 1)));
    for (int s = -1; s <= 1; s += 2) {
      vec4 t = texture(s11, v_uv + float(s) * offs[k]);
      float w = g * clamp(1.0 - abs(t.b - c.b) * 60.0, 0.0, 1.0);
      sum += t.rg * w;
      wsum += w;
    }
  }
  out_color = vec4(sum / wsum, c.b, 1.0);
}
#endif
