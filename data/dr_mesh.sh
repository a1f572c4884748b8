// Instanced meshes, deferred path: the G-buffer targets.
#define DEFERRED 1
#include "shaders/mesh_body.sh"
