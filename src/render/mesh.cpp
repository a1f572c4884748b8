// Meshes; filled in with the renderer.
#include "render/mesh.h"

void free_all_meshes() {}
