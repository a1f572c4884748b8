// Debug shapes: world positions through the view-projection rows in c0-c3, the
// vertex colour as it is.
#include "shaders/common.sh"

#ifdef VSH
layout(location = LOC_POSITION0) in vec3 in_pos;
layout(location = LOC_COLOR0) in vec4 in_color;
layout(location = 0) out vec4 v_color;

void main() {
  gl_Position = in_pos.x * vc[0] + in_pos.y * vc[1] + in_pos.z * vc[2] + vc[3];
  v_color = in_color;
}
#endif

#ifdef PSH
layout(location = 0) in vec4 v_color;
layout(location = 0) out vec4 out_color;

void main() {
  out_color = v_color;
}
#endif
