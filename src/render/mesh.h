// Static meshes read from ".r3d" files into static vertex and index buffers, and
// the cache that shares them by full path with reference counts.
#pragma once
#include <cstdint>

#include "cont/zu_dynArray.h"
#include "render/d3dVbuf.h"

class InputStream;

#define MESH_FILE_VERSION 0x14030200u
#define MESH_NAME_MAX 64  // texture name buffer, the terminator included

// A 16-byte record of the file, handed to the mesh's users as it is.
struct MeshRecord {
  uint8_t data[16];
};
static_assert(sizeof(MeshRecord) == 16, "mesh record is 16 bytes");

struct MeshTextureName {
  char name[MESH_NAME_MAX];
};

struct Mesh {
  VertexBuffer* vb = nullptr;
  IndexBuffer* ib = nullptr;
  int vertexSize = 0;
  int vertexCount = 0;
  int triangleCount = 0;
  DynArray<VsdElement> vsd;
  DynArray<char> shader;       // NUL-terminated
  DynArray<char> renderClass;  // "Simple", "Morph", "Spline" or "Building"
  DynArray<MeshTextureName> textures;
  DynArray<char> path;  // full path it was loaded from: the cache key
  DynArray<MeshRecord> records;
  float params[4] = {0, 0, 0, 0};
  int refcount = 1;
};

extern DynArray<Mesh*> mesh_cache;

// name relative to the program folder; with mustLoad a mesh that cannot be
// loaded is fatal, without it the result is null.
Mesh* get_mesh(const char* name, bool mustLoad);
void release_mesh(Mesh* m);  // null ignored
void free_all_meshes();      // every cached mesh, whatever its count
Mesh* load_mesh_file(const char* fullPath, bool mustLoad);
// Throws InputStream::Exception on a bad file; never returns null.
Mesh* load_mesh(InputStream& stream);
// The parse without the device: the fields go into m, the vertex and index bytes
// stay in body. Throws InputStream::Exception.
struct MeshBody {
  DynArray<uint8_t> bytes;
  const uint8_t* vertices = nullptr;
  const uint8_t* indices = nullptr;
};
void read_mesh(InputStream& stream, Mesh* m, MeshBody& body);
void destroy_mesh(Mesh* m);
