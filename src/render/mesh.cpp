// Meshes: the ".r3d" parser (body read in one call and parsed in memory with every
// field checked against the body), the static buffers, and the mesh cache.
#include "render/mesh.h"

#include <climits>
#include <cstring>
#include <strings.h>

#include "core/debug.h"
#include "core/paths.h"
#include "core/streams.h"

// Loads a mesh in two steps and shares the result. read_mesh fills the mesh's fields and a
// MeshBody, then create_mesh_buffers uploads the vertex and index bytes, so the body has to live
// until that is done. Failures travel up as exceptions to load_mesh_file, which makes them fatal
// or returns null. Each successful get_mesh takes one reference, which release_mesh gives back.
DynArray<Mesh*> mesh_cache;

namespace {

// Reads fields from the body; a field that does not fit throws with the file
// position it would have started at.
struct BodyReader {
  const uint8_t* data;
  int size;
  int pos = 0;
  int base;  // file position of the body's first byte

  void need(int n) {
    // Comparing n with size - pos, instead of adding n to pos, cannot overflow for a huge n.
    if (n < 0 || n > size - pos) throw InputStream::Exception("Mesh data past the end of its body", base + pos);
  }
  const uint8_t* take(int n) {
    need(n);
    const uint8_t* p = data + pos;
    pos += n;
    return p;
  }
  // Unsigned, so lengths and counts read this way are 0 to 255 and never negative.
  int byte() { return *take(1); }
  int32_t int32() {
    int32_t v;
    // Copied out because a field can start at any byte, aligned or not.
    std::memcpy(&v, take(4), 4);
    return v;
  }
  // Length byte, characters, terminating zero.
  void string(DynArray<char>& out) {
    int len = byte();
    const uint8_t* p = take(len + 1);
    out.resize(len + 1);
    std::memcpy(out.data, p, size_t(len));
    // The file's own terminator is skipped but not relied on: the string ends here whatever that
    // byte was.
    out[len] = 0;
  }
};

void parse_mesh_body(Mesh* m, BodyReader& r, MeshBody& body) {
  r.string(m->shader);
  r.string(m->renderClass);
  int T = r.byte();
  m->textures.resize(T);
  for (int i = 0; i < T; i++) {
    const int BS = MESH_NAME_MAX;
    int l = r.byte();
    // At most 63 characters, so that the terminator still fits in the name.
    G_ASSERT(l<BS);
    const uint8_t* p = r.take(l + 1);
    std::memcpy(m->textures[i].name, p, size_t(l));
    m->textures[i].name[l] = 0;
  }
  int M = r.byte();
  m->records.resize(M);
  if (M) std::memcpy(m->records.data, r.take(M * 16), size_t(M) * 16);
  std::memcpy(m->params, r.take(16), 16);
  int K = r.byte();
  m->vsd.resize(K);
  // The bytes are copied as they are, so six bytes of the file must match the layout of one
  // VsdElement.
  if (K) std::memcpy(m->vsd.data, r.take(K * 6), size_t(K) * 6);
  // Kept so that a bad size is reported where the sizes start, not where reading has got to.
  int countsAt = r.base + r.pos;
  m->vertexSize = r.int32();
  m->vertexCount = r.int32();
  m->triangleCount = r.int32();
  if (m->vertexSize < 0 || m->vertexCount < 0 || m->triangleCount < 0)
    throw InputStream::Exception("Negative mesh size", countsAt);

  // Multiplied in 64 bits because 65536 * 65536 would wrap to 0 in 32 bits and pass for an empty
  // mesh. The limit below also lets both sizes be cast to int.
  int64_t vbytes = int64_t(m->vertexSize) * m->vertexCount;
  int64_t ibytes = int64_t(m->triangleCount) * 6;
  if (vbytes > INT_MAX || ibytes > INT_MAX) throw InputStream::Exception("Mesh data past the end of its body", countsAt);
  const uint8_t* vdata = r.take(int(vbytes));
  const uint8_t* idata = r.take(int(ibytes));
  // An index past the vertices would make the GPU read outside the buffer.
  for (int i = 0; i < m->triangleCount * 3; i++) {
    uint16_t ix;
    std::memcpy(&ix, idata + 2 * i, 2);
    if (ix >= m->vertexCount) throw InputStream::Exception("Mesh vertex index out of range", int(idata - r.data) + r.base + 2 * i);
  }
  body.vertices = vdata;
  body.indices = idata;
}

// A mesh without vertices or triangles keeps a null vb or ib. A buffer made before a throw stays
// in m, where load_mesh's handler finds and releases it.
void create_mesh_buffers(Mesh* m, const MeshBody& body) {
  int64_t vbytes = int64_t(m->vertexSize) * m->vertexCount;
  int64_t ibytes = int64_t(m->triangleCount) * 6;
  if (vbytes > 0) {
    m->vb = create_vertex_buffer(int(vbytes), BUF_STATIC);
    if (!m->vb) throw InputStream::Exception("Can't create vertex buffer", -1);
    void* p = lock_vertex_buffer(m->vb, 0, 0);
    if (!p) throw InputStream::Exception("Can't lock vertex buffer", -1);
    std::memcpy(p, body.vertices, size_t(vbytes));
    unlock_vertex_buffer(m->vb);
  }
  if (ibytes > 0) {
    m->ib = create_index_buffer(m->triangleCount * 3, BUF_STATIC);
    if (!m->ib) throw InputStream::Exception("Can't create index buffer", -1);
    void* p = lock_index_buffer(m->ib, 0, 0);
    if (!p) throw InputStream::Exception("Can't lock index buffer", -1);
    std::memcpy(p, body.indices, size_t(ibytes));
    unlock_index_buffer(m->ib);
  }
}

}  // namespace

// Neither looks at the reference count nor touches mesh_cache, so the caller has to take a cached
// mesh off the list.
void destroy_mesh(Mesh* m) {
  if (!m) return;
  if (m->vb) release_vertex_buffer(m->vb);
  if (m->ib) release_index_buffer(m->ib);
  delete m;
}

void read_mesh(InputStream& stream, Mesh* m, MeshBody& body) {
  uint32_t version;
  stream.read(&version, 4);
  if (version != MESH_FILE_VERSION) throw InputStream::Exception("Invalid mesh file version", -1);
  uint32_t n;
  stream.read(&n, 4);
  int base = stream.getPos();
  // The body buffer never outgrows what the stream holds: a short file fails in the
  // stream's own read, at its own position.
  stream.seekToEnd(0);
  int64_t left = int64_t(stream.getPos()) - base;
  stream.seekTo(base);
  // One byte more than is left is enough to make the read fail: if n claims 1000000 and 200 bytes
  // remain, only 201 are allocated.
  int64_t want = int64_t(n) <= left ? int64_t(n) : left + 1;
  body.bytes.resize(int(want));
  stream.read(body.bytes.data, int(want));
  BodyReader r{body.bytes.data, int(n), 0, base};
  parse_mesh_body(m, r, body);
}

Mesh* load_mesh(InputStream& stream) {
  Mesh* m = new Mesh;
  try {
    MeshBody body;
    read_mesh(stream, m, body);
    create_mesh_buffers(m, body);
  } catch (...) {
    // The caller gets no pointer on failure, so the half-built mesh is freed before the exception
    // goes on.
    destroy_mesh(m);
    throw;
  }
  return m;
}

Mesh* load_mesh_file(const char* fullPath, bool mustLoad) {
  try {
    FileInputStream f;
    if (!f.open(fullPath, "rb")) throw InputStream::Exception("Can't open file", -1);
    Mesh* m = load_mesh(f);
    int len = int(std::strlen(fullPath));
    m->path.resize(len + 1);
    std::memcpy(m->path.data, fullPath, size_t(len) + 1);
    return m;
  } catch (const StreamIOException& e) {
    if (mustLoad) fatal("Error reading mesh file '%s':\n%s (offset %d)", fullPath, e.message, e.offset);
    debug("Error reading mesh file '%s':\n%s (offset %d)", fullPath, e.message, e.offset);
    return nullptr;
  }
}

Mesh* get_mesh(const char* name, bool mustLoad) {
  TempString<260> full = make_full_path(name);
  for (Mesh* m : mesh_cache)
    if (strcasecmp(m->path.data, full.c_str()) == 0) {
      m->refcount++;
      return m;
    }
  Mesh* m = load_mesh_file(full.c_str(), mustLoad);
  // A new mesh already starts with a count of 1. A failed load is not remembered, so the next call
  // tries the file again.
  if (m) mesh_cache.push_back(m);
  return m;
}

void release_mesh(Mesh* m) {
  if (!m) return;
  if (--m->refcount > 0) return;
  // A mesh that came straight from load_mesh is not listed; the search then finds nothing and the
  // mesh is destroyed all the same.
  for (int i = 0; i < mesh_cache.size(); i++)
    if (mesh_cache[i] == m) {
      mesh_cache.removeFast(i, 1);
      break;
    }
  destroy_mesh(m);
}

// Pointers still held from get_mesh are invalid after this.
void free_all_meshes() {
  for (Mesh* m : mesh_cache) destroy_mesh(m);
  mesh_cache.free();
}
