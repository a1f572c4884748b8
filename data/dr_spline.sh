// Instanced spline segments, deferred path: the G-buffer targets.
#define SPLINE 1
#define DEFERRED 1
#include "shaders/mesh_body.sh"
