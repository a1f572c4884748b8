// Instanced building pieces on grid cells, forward path and shadow casters.
#define BUILDING 1
#include "shaders/mesh_body.sh"
