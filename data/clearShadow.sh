// Sun shadow: fills the map with pc16.xy (all lit or all dark).
#include "shaders/common.sh"
#include "shaders/map_pass.sh"

#ifdef PSH
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

void main() { out_color = vec4(pc[16].xy, 0.0, 1.0); }
#endif
