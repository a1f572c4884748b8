// Fills the bound target with pc16: the sun-shadow map's all-lit or all-dark
// values, or the shadow maps' clear depth. The quad covers the whole target.
#include "shaders/common.sh"

#ifdef VSH
layout(location = LOC_POSITION0) in vec3 in_pos;

void main() { gl_Position = vec4(in_pos.xy, 0.0, 1.0); }
#endif

#ifdef PSH
layout(location = 0) out vec4 out_color;

void main() { out_color = pc[16]; }
#endif
