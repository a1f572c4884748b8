// Vertex stage of the particles: one shared quad (corners on POSITION10) per
// instance record, turned to face the camera (c4, c5: camera right and up), rolled,
// scaled and placed at the record's position; c0-c3 the view-projection rows.
#ifdef VSH
layout(location = LOC_POSITION10) in vec2 in_corner;
layout(location = LOC_POSITION0) in vec3 in_pos;
layout(location = LOC_POSITION1) in vec2 in_size_roll;
layout(location = LOC_COLOR0) in vec4 in_color;
layout(location = LOC_TEXCOORD0) in vec4 in_cell;  // centre u, v; half size in u, -half size in v
layout(location = 0) out vec4 v_color;
layout(location = 1) out vec2 v_uv;

void main() {
  float c = cos(in_size_roll.y), s = sin(in_size_roll.y);
  vec2 r = vec2(in_corner.x * c - in_corner.y * s, in_corner.x * s + in_corner.y * c) * in_size_roll.x;
  vec3 p = in_pos + vc[4].xyz * r.x + vc[5].xyz * r.y;
  gl_Position = p.x * vc[0] + p.y * vc[1] + p.z * vc[2] + vc[3];
  v_color = in_color;
  v_uv = in_cell.xy + in_corner * in_cell.zw;
}
#endif
