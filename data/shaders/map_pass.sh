// Vertex stage of the full-screen passes over the map: the quad is scaled into the
// rectangle of c16 and mapped to texture coordinates by c17.
#ifdef VSH
layout(location = LOC_POSITION0) in vec3 in_pos;
layout(location = 0) out vec2 v_uv;

void main() {
  vec2 p = in_pos.xy * vc[16].xy + vc[16].zw;
  gl_Position = vec4(p, 0.0, 1.0);
  v_uv = p * vc[17].xy + vc[17].zw;
}
#endif
