// Instanced meshes with one morph target, forward path and shadow casters.
#define MORPH 1
#include "shaders/mesh_body.sh"
