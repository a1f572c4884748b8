// Instanced building pieces on grid cells, deferred path: the G-buffer targets.
#define BUILDING 1
#define DEFERRED 1
#include "shaders/mesh_body.sh"
