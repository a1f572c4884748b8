// Declarations every shader shares. Constants are registers: vc[c] in the vertex
// stage, pc[c] in the pixel stage. Vertex inputs take their locations from the
// LOC_<usage><index> names the compiler defines (LOC_POSITION0, LOC_COLOR0, ...);
// samplers are `layout(binding = N) uniform sampler2D sN;` for stage N.
#ifdef VSH
uniform vec4 vc[256];
#endif
#ifdef PSH
uniform vec4 pc[224];
#endif
