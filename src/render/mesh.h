// Meshes loaded from ".r3d" files into static buffers.
#pragma once

void free_all_meshes();
