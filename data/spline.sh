// Instanced spline segments (bent tubes), forward path and shadow casters.
#define SPLINE 1
#include "shaders/mesh_body.sh"
