// Mesh files ".r3d": the body parse with every field checked, without a device.
#include <cstdint>
#include <cstdlib>

#include "core/streams.h"
#include "render/mesh.h"

// A texture name of MESH_NAME_MAX characters or more is a fatal assertion by design
// (the program stops with its message); such inputs are left out.
static bool has_overlong_texture_name(const uint8_t* d, size_t size) {
  size_t at = 8;
  for (int s = 0; s < 2; ++s) {  // shader and render class
    if (at >= size) return false;
    at += 1 + d[at] + 1;
  }
  if (at >= size) return false;
  int count = d[at++];
  for (int i = 0; i < count && at < size; ++i) {
    if (d[at] >= MESH_NAME_MAX) return true;
    at += 1 + d[at] + 1;
  }
  return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 22) || has_overlong_texture_name(data, size)) return 0;
  MemoryInputStream in(data, int(size));
  Mesh* m = new Mesh;
  try {
    MeshBody body;
    read_mesh(in, m, body);
    // The buffers would be filled from these: they must lie inside the body.
    const uint8_t* end = body.bytes.data + body.bytes.size();
    int64_t vbytes = int64_t(m->vertexSize) * m->vertexCount, ibytes = int64_t(m->triangleCount) * 6;
    if (body.vertices + vbytes > end || body.indices + ibytes > end) std::abort();
  } catch (const StreamIOException&) {
  }
  destroy_mesh(m);
  return 0;
}
