// Instanced meshes, forward path and shadow casters.
#include "shaders/mesh_body.sh"
