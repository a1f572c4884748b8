// Instanced meshes with one morph target, deferred path: the G-buffer targets.
#define MORPH 1
#define DEFERRED 1
#include "shaders/mesh_body.sh"
