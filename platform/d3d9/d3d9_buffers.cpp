// Vertex and index buffers (GL buffers mapped by Lock, orphaned by DISCARD), vertex
// declarations as vertex-array objects with inputs at the table's locations, FVF
// codes, and the stream, frequency and index bindings.
#include <cstring>

#include "d3d9_gl.h"

namespace d3d9gl {

// Tracks GPU progress in numbered epochs and uses it to decide when dynamic buffer memory can be
// written again. A dynamic buffer stays mapped and holds several copies in one GL buffer: a
// discarding lock stamps the current copy with dev->epoch and moves to one whose epoch has
// completed, so copies come free only as end_epoch places fences. Other buffers are mapped at each
// lock. Element lists and FVF codes both become vertex arrays in make_decl, and the device setters
// record the chosen objects in dev->st for later draws.
void end_epoch() {
  poll_epochs();  // keeps the list to the epochs still in flight
  dev->epoch_fences.push_back({dev->epoch++, glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)});
}

// Checks fences without waiting. They were added in epoch order, so the first unsignalled one ends
// the scan: with 7 and 8 signalled and 9 pending, completed_epoch becomes 8 and only the fence of
// 9 stays in the list.
void poll_epochs() {
  auto& f = dev->epoch_fences;
  size_t done = 0;
  while (done < f.size()) {
    GLint status = GL_UNSIGNALED;
    glGetSynciv(f[done].second, GL_SYNC_STATUS, 1, nullptr, &status);
    if (status != GL_SIGNALED) break;
    dev->completed_epoch = f[done].first;
    glDeleteSync(f[done].second);
    done++;
  }
  f.erase(f.begin(), f.begin() + done);
}

namespace {
constexpr int FIRST_COPIES = 2, MAX_COPIES = 128;
// Limits growth by the size of all copies together; the first allocation is not checked against
// it.
constexpr size_t MAX_DYNAMIC_BYTES = 8u << 20;
// Persistent lets GL draw while the memory stays mapped, and coherent makes CPU writes visible to
// the GPU without an explicit flush.
const GLbitfield PERSISTENT = GL_MAP_WRITE_BIT | GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;

// Depends on persistent and busy, so both must be unchanged between the addition in allocate and
// the subtraction in release.
size_t storage_bytes(const BufferData& b) { return (size_t)b.size * (b.persistent ? b.busy.size() : 1); }

bool allocate(BufferData& b, int copies) {
  size_t bytes = (size_t)b.size * copies;
  // Clears errors left by earlier calls, so that the check below reports this allocation only.
  while (glGetError() != GL_NO_ERROR) {
  }
  glCreateBuffers(1, &b.buf);
  if (b.usage & D3DUSAGE_DYNAMIC) {
    // A persistent mapping needs immutable storage, which can't be resized; growing therefore
    // means a new GL buffer.
    glNamedBufferStorage(b.buf, bytes, nullptr, PERSISTENT);
    b.persistent = (uint8_t*)glMapNamedBufferRange(b.buf, 0, bytes, PERSISTENT);
    b.busy.assign(copies, 0);
  } else {
    glNamedBufferData(b.buf, bytes, nullptr, GL_STATIC_DRAW);
  }
  if (glGetError() != GL_NO_ERROR || ((b.usage & D3DUSAGE_DYNAMIC) && !b.persistent)) {
    glDeleteBuffers(1, &b.buf);
    b.buf = 0;
    b.persistent = nullptr;
    return false;
  }
  // GL may reuse the name of a deleted buffer, while the serial is new for each allocation.
  b.serial = dev->next_serial++;
  b.copy = 0;
  b.used = false;
  dev->buffer_bytes += storage_bytes(b);
  return true;
}

void release(BufferData& b) {
  // Must come before busy and persistent are cleared, or the wrong number of bytes is taken off.
  dev->buffer_bytes -= storage_bytes(b);
  // A persistent buffer is mapped for its whole life, any other only between lock and unlock.
  if (b.persistent || b.locked) glUnmapNamedBuffer(b.buf);
  glDeleteBuffers(1, &b.buf);  // GL keeps the storage until the GPU is done with it
  b.busy.clear();
  b.buf = 0;
  b.persistent = nullptr;
}

// DISCARD: leave the current generation to the GPU and take one it has finished with.
void next_generation(BufferData& b) {
  int n = (int)b.busy.size();
  // Commands of the current epoch may still read this copy, so it is not free until that epoch's
  // fence has signalled.
  b.busy[b.copy] = dev->epoch;
  poll_epochs();
  // Goes round the ring from the next copy and leaves out the current one: with four copies and
  // copy 2 in use, it tries 3, 0, 1.
  for (int k = 1; k < n; k++) {
    int c = (b.copy + k) % n;
    // The stamp is the epoch in which the copy was discarded. Fresh copies carry 0 and can be
    // taken at once.
    if (b.busy[c] > dev->completed_epoch) continue;
    b.copy = c;
    b.used = false;
    return;
  }
  // No copy is free, so the number doubles within both limits. A 1 MiB buffer goes from 2 to 4 to
  // 8 copies; 16 would pass 8 MiB, so from then on it is replaced by a new one with 8.
  bool grow = n * 2 <= MAX_COPIES && (size_t)b.size * n * 2 <= MAX_DYNAMIC_BYTES;
  release(b);
  // Asks for the same number of copies when growing is not allowed or the larger allocation fails.
  if (!(grow && allocate(b, n * 2))) allocate(b, n);
}

void wait_idle() {  // a plain lock of a buffer the GPU reads
  GLsync f = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // Waits for all GL commands issued so far, not just those using this buffer. The flush bit gets
  // the fence submitted, without which the wait might not end; each try lasts up to one second.
  while (glClientWaitSync(f, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000) == GL_TIMEOUT_EXPIRED) {
  }
  glDeleteSync(f);
}
}  // namespace

HRESULT buffer_create(BufferData& b, UINT size, DWORD usage, D3DPOOL pool) {
  if (size == 0 || pool == D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  b.size = size;
  b.usage = usage;
  b.pool = pool;
  // Dynamic buffers start with two copies, so the first discard can switch without allocating.
  return allocate(b, (usage & D3DUSAGE_DYNAMIC) ? FIRST_COPIES : 1) ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
}

void buffer_destroy(BufferData& b) {
  // A failed creation leaves buf at 0 and adds nothing to buffer_bytes, so there is nothing to
  // take back.
  if (b.buf) release(b);
}

HRESULT buffer_lock(BufferData& b, UINT offset, UINT size, void** data, DWORD flags) {
  if (!data || b.locked || !b.buf) return D3DERR_INVALIDCALL;
  // Size 0 means the rest of the buffer: with 100 bytes and offset 40 it becomes 60. An offset at
  // or past the end gives 0 and is refused next.
  if (size == 0) size = offset < b.size ? b.size - offset : 0;
  // The sum is made in 64 bits because a large offset plus size could wrap in 32 bits and pass the
  // test.
  if (size == 0 || (uint64_t)offset + size > b.size) return D3DERR_INVALIDCALL;
  if (b.persistent) {
    // While used is false the current copy can be written in place, so even a discard keeps it.
    if (b.used && (flags & D3DLOCK_DISCARD)) {
      next_generation(b);
    } else if (b.used && !(flags & (D3DLOCK_NOOVERWRITE | D3DLOCK_READONLY))) {
      wait_idle();
      b.used = false;
    }
    *data = b.persistent + b.base() + offset;
    b.locked = true;
    return D3D_OK;
  }
  // No unsynchronized bit is passed, so GL itself holds the map back until pending draws are done
  // with the buffer. DISCARD and NOOVERWRITE have no effect on this path.
  GLbitfield access = GL_MAP_WRITE_BIT | ((b.usage & D3DUSAGE_WRITEONLY) ? 0 : GL_MAP_READ_BIT);
  if (flags & D3DLOCK_READONLY) access = GL_MAP_READ_BIT;
  void* p = glMapNamedBufferRange(b.buf, offset, size, access);
  if (!p) return D3DERR_INVALIDCALL;
  *data = p;
  b.locked = true;
  return D3D_OK;
}

HRESULT buffer_unlock(BufferData& b) {
  if (!b.locked) return D3DERR_INVALIDCALL;
  // The persistent mapping has to survive the unlock, since later locks hand out pointers into it.
  if (!b.persistent) glUnmapNamedBuffer(b.buf);
  b.locked = false;
  return D3D_OK;
}

VertexBuffer::VertexBuffer() = default;
VertexBuffer::~VertexBuffer() {
  buffer_destroy(b);
  object_destroyed(b.pool);
}
IndexBuffer::IndexBuffer() = default;
IndexBuffer::~IndexBuffer() {
  buffer_destroy(b);
  object_destroyed(b.pool);
}

VertexDecl::VertexDecl() = default;
VertexDecl::~VertexDecl() {
  // GL falls back to vertex array 0 when the bound one is deleted. The cached name has to follow,
  // or a new array given the same name would be taken for already bound.
  if (dev->cur_vao == vao) dev->cur_vao = 0;
  glDeleteVertexArrays(1, &vao);
  // Declarations made from FVF codes were never reported to object_created, so they must not be
  // counted down here.
  if (!internal) object_destroyed(D3DPOOL_MANAGED);
}

namespace {
struct AttribFormat {
  GLint size;
  GLenum type;
  GLboolean normalized;
};

// Normalized types reach the shader scaled, the others as plain numbers: a byte of 255 arrives as
// 1.0 for UBYTE4N and as 255.0 for UBYTE4. A type not listed returns false and leaves f unset.
bool attrib_format(BYTE type, AttribFormat* f) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: *f = {1, GL_FLOAT, GL_FALSE}; return true;
    case D3DDECLTYPE_FLOAT2: *f = {2, GL_FLOAT, GL_FALSE}; return true;
    case D3DDECLTYPE_FLOAT3: *f = {3, GL_FLOAT, GL_FALSE}; return true;
    case D3DDECLTYPE_FLOAT4: *f = {4, GL_FLOAT, GL_FALSE}; return true;
    // GL_BGRA stands in the size field: it means four components with red and blue swapped, and GL
    // accepts it here only with normalized data.
    case D3DDECLTYPE_D3DCOLOR: *f = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE}; return true;  // B, G, R, A bytes
    case D3DDECLTYPE_UBYTE4: *f = {4, GL_UNSIGNED_BYTE, GL_FALSE}; return true;
    case D3DDECLTYPE_UBYTE4N: *f = {4, GL_UNSIGNED_BYTE, GL_TRUE}; return true;
    case D3DDECLTYPE_SHORT2: *f = {2, GL_SHORT, GL_FALSE}; return true;
    case D3DDECLTYPE_SHORT4: *f = {4, GL_SHORT, GL_FALSE}; return true;
    case D3DDECLTYPE_SHORT2N: *f = {2, GL_SHORT, GL_TRUE}; return true;
    case D3DDECLTYPE_SHORT4N: *f = {4, GL_SHORT, GL_TRUE}; return true;
    case D3DDECLTYPE_USHORT2N: *f = {2, GL_UNSIGNED_SHORT, GL_TRUE}; return true;
    case D3DDECLTYPE_USHORT4N: *f = {4, GL_UNSIGNED_SHORT, GL_TRUE}; return true;
    case D3DDECLTYPE_FLOAT16_2: *f = {2, GL_HALF_FLOAT, GL_FALSE}; return true;
    case D3DDECLTYPE_FLOAT16_4: *f = {4, GL_HALF_FLOAT, GL_FALSE}; return true;
    default: return false;
  }
}

HRESULT fvf_decl(DWORD fvf, VertexDecl** out) {
  // One declaration is kept per FVF code, so setting the same code again creates no new vertex
  // array.
  auto it = dev->fvf_decls.find(fvf);
  if (it != dev->fvf_decls.end()) {
    *out = it->second;
    return D3D_OK;
  }
  DWORD known = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK;
  UINT tex = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // Any bit outside the known set is refused, which includes pretransformed positions, blend
  // weights, point size and texture coordinate sizes other than the default two floats.
  if ((fvf & ~known) || !(fvf & D3DFVF_XYZ) || tex > 8) return D3DERR_INVALIDCALL;
  std::vector<D3DVERTEXELEMENT9> e;
  WORD off = 0;
  auto add = [&](BYTE type, BYTE usage, BYTE index, WORD bytes) {
    e.push_back({0, off, type, D3DDECLMETHOD_DEFAULT, usage, index});
    off += bytes;
  };
  // The calls follow the fixed order of FVF members, since each takes its offset from the bytes
  // before it. Position, normal, diffuse and one texture set land at 0, 12, 24 and 28, 36 bytes in
  // all.
  add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
  if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
  if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
  if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
  for (UINT i = 0; i < tex; i++) add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, (BYTE)i, 8);
  e.push_back(D3DDECL_END());
  VertexDecl* d = nullptr;
  HRESULT hr = make_decl(e.data(), &d);
  if (FAILED(hr)) return hr;
  d->internal = true;
  dev->fvf_decls[fvf] = d;
  *out = d;
  return D3D_OK;
}
}  // namespace

HRESULT make_decl(const D3DVERTEXELEMENT9* elements, VertexDecl** out) {
  std::vector<D3DVERTEXELEMENT9> list;
  for (int i = 0;; i++) {
    // The end marker must be among the first MAXD3DDECLLENGTH entries; this stops the read when it
    // is absent. The marker is kept in the list, which is why the loops below stop one short.
    if (i >= MAXD3DDECLLENGTH) return D3DERR_INVALIDCALL;
    list.push_back(elements[i]);
    if (elements[i].Stream == 0xFF) break;
  }
  uint32_t locations = 0, streams = 0;
  static GLint maxOffset = 0;
  // Asked once and kept for all later calls.
  if (!maxOffset) glGetIntegerv(GL_MAX_VERTEX_ATTRIB_RELATIVE_OFFSET, &maxOffset);
  // Checks every element before anything is created, so a refusal has nothing to undo.
  for (size_t i = 0; i + 1 < list.size(); i++) {
    const D3DVERTEXELEMENT9& e = list[i];
    AttribFormat f;
    int loc = d3d_vertex_input_location(e.Usage, e.UsageIndex);
    if (e.Stream >= D3D_MAX_STREAMS || !attrib_format(e.Type, &f) || (e.Offset & 3) || e.Offset > maxOffset) {
      log("vertex element %zu: stream %u offset %u type %u not supported", i, e.Stream, e.Offset, e.Type);
      return D3DERR_INVALIDCALL;
    }
    // Each input location has one bit. Two elements at the same location would overwrite each
    // other's format in the vertex array, so the second is refused.
    if (loc < 0 || (locations & (1u << loc))) {
      log("vertex element %zu: usage %u index %u has %s", i, e.Usage, e.UsageIndex,
          loc < 0 ? "no input location" : "the location of another element");
      return D3DERR_INVALIDCALL;
    }
    locations |= 1u << loc;
    streams |= 1u << e.Stream;
  }
  VertexDecl* d = new VertexDecl();
  d->elements = list;
  d->stream_mask = streams;
  glCreateVertexArrays(1, &d->vao);
  for (size_t i = 0; i + 1 < list.size(); i++) {
    const D3DVERTEXELEMENT9& e = list[i];
    AttribFormat f;
    attrib_format(e.Type, &f);
    GLuint loc = (GLuint)d3d_vertex_input_location(e.Usage, e.UsageIndex);
    glEnableVertexArrayAttrib(d->vao, loc);
    glVertexArrayAttribFormat(d->vao, loc, f.size, f.type, f.normalized, e.Offset);
    // The binding index is the stream number, so elements of one stream share a single buffer
    // binding, and e.Offset counts from the start of the vertex.
    glVertexArrayAttribBinding(d->vao, loc, e.Stream);
  }
  *out = d;
  return D3D_OK;
}

}  // namespace d3d9gl

using namespace d3d9gl;

HRESULT IDirect3DVertexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  record("VertexBuffer::Lock", {h(this), offset, size, flags});
  return buffer_lock(static_cast<VertexBuffer*>(this)->b, offset, size, data, flags);
}

HRESULT IDirect3DVertexBuffer9::Unlock() {
  record("VertexBuffer::Unlock", {h(this)});
  return buffer_unlock(static_cast<VertexBuffer*>(this)->b);
}

HRESULT IDirect3DVertexBuffer9::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  const BufferData& b = static_cast<VertexBuffer*>(this)->b;
  *desc = {D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, b.usage, b.pool, b.size, b.fvf};
  return D3D_OK;
}

HRESULT IDirect3DIndexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  record("IndexBuffer::Lock", {h(this), offset, size, flags});
  return buffer_lock(static_cast<IndexBuffer*>(this)->b, offset, size, data, flags);
}

HRESULT IDirect3DIndexBuffer9::Unlock() {
  record("IndexBuffer::Unlock", {h(this)});
  return buffer_unlock(static_cast<IndexBuffer*>(this)->b);
}

HRESULT IDirect3DIndexBuffer9::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  const BufferData& b = static_cast<IndexBuffer*>(this)->b;
  *desc = {b.format, D3DRTYPE_INDEXBUFFER, b.usage, b.pool, b.size};
  return D3D_OK;
}

HRESULT IDirect3DVertexDeclaration9::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) {
  if (!count) return D3DERR_INVALIDCALL;
  const std::vector<D3DVERTEXELEMENT9>& e = static_cast<VertexDecl*>(this)->elements;
  // With null elements only the count is returned, so a caller can ask for the size first. The
  // array needs room for the end marker too, as it is part of the count.
  if (elements) memcpy(elements, e.data(), e.size() * sizeof(D3DVERTEXELEMENT9));
  *count = (UINT)e.size();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT bytes, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** vb, void*) {
  record("CreateVertexBuffer", {bytes, usage, fvf, pool});
  if (!vb) return D3DERR_INVALIDCALL;
  *vb = nullptr;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  VertexBuffer* v = new VertexBuffer();
  // Set before buffer_create, which can refuse without storing the pool; the destructor passes
  // this value to object_destroyed, and it has to match the object_created call below.
  v->b.pool = pool;
  object_created(pool);
  HRESULT hr = buffer_create(v->b, bytes, usage, pool);
  if (FAILED(hr)) {
    v->Release();
    return hr;
  }
  v->b.fvf = fvf;
  *vb = v;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(UINT bytes, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9** ib, void*) {
  record("CreateIndexBuffer", {bytes, usage, format, pool});
  if (!ib) return D3DERR_INVALIDCALL;
  *ib = nullptr;
  if ((format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) || ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
    return D3DERR_INVALIDCALL;
  IndexBuffer* x = new IndexBuffer();
  x->b.pool = pool;
  // Counted before the storage exists, because the destructor counts down even when creation
  // fails.
  object_created(pool);
  HRESULT hr = buffer_create(x->b, bytes, usage, pool);
  if (FAILED(hr)) {
    x->Release();
    return hr;
  }
  x->b.format = format;
  *ib = x;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** decl) {
  record("CreateVertexDeclaration", {h(elements)});
  if (!elements || !decl) return D3DERR_INVALIDCALL;
  *decl = nullptr;
  VertexDecl* d = nullptr;
  HRESULT hr = make_decl(elements, &d);
  if (FAILED(hr)) return hr;
  // Counted only on success, unlike buffers: a refused declaration never became an object.
  object_created(D3DPOOL_MANAGED);
  *decl = d;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) {
  record("SetVertexDeclaration", {h(decl)});
  set_ref(dev->st.decl, static_cast<VertexDecl*>(decl));
  // An explicit declaration has no FVF code, so GetFVF returns 0 from here on.
  dev->st.fvf = 0;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) {
  if (!decl) return D3DERR_INVALIDCALL;
  *decl = dev->st.decl;
  // The caller gets a reference of its own and has to release it.
  if (*decl) (*decl)->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetFVF(DWORD fvf) {
  record("SetFVF", {fvf});
  VertexDecl* d = nullptr;
  HRESULT hr = fvf_decl(fvf, &d);
  // A refused code leaves the current declaration and FVF as they were.
  if (FAILED(hr)) return hr;
  set_ref(dev->st.decl, d);
  dev->st.fvf = fvf;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetFVF(DWORD* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = dev->st.fvf;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* vb, UINT offset, UINT stride) {
  record("SetStreamSource", {stream, h(vb), offset, stride});
  if (stream >= (UINT)D3D_MAX_STREAMS) return D3DERR_INVALIDCALL;
  Stream& s = dev->st.streams[stream];
  // The stream holds a reference, so the buffer outlives the caller's release while it is bound.
  set_ref(s.vb, static_cast<VertexBuffer*>(vb));
  s.offset = offset;
  s.stride = stride;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** vb, UINT* offset, UINT* stride) {
  if (stream >= (UINT)D3D_MAX_STREAMS || !vb || !offset || !stride) return D3DERR_INVALIDCALL;
  const Stream& s = dev->st.streams[stream];
  *vb = s.vb;
  if (s.vb) s.vb->AddRef();
  *offset = s.offset;
  *stride = s.stride;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSourceFreq(UINT stream, UINT setting) {
  record("SetStreamSourceFreq", {stream, setting});
  if (stream >= (UINT)D3D_MAX_STREAMS) return D3DERR_INVALIDCALL;
  // The flags sit in the top two bits and the rest is a count: INDEXEDDATA | 100 splits into that
  // flag and n = 100.
  UINT flags = setting & (D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA);
  UINT n = setting & ~(D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA);
  // A zero count, both flags at once, and instance data on stream 0 are refused.
  if (n == 0 || flags == (D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA) ||
      (stream == 0 && flags == D3DSTREAMSOURCE_INSTANCEDATA))
    return D3DERR_INVALIDCALL;
  // Stored with its flags, so GetStreamSourceFreq returns the same value and a reader has to split
  // it again.
  dev->st.streams[stream].freq = setting;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetStreamSourceFreq(UINT stream, UINT* setting) {
  if (stream >= (UINT)D3D_MAX_STREAMS || !setting) return D3DERR_INVALIDCALL;
  *setting = dev->st.streams[stream].freq;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* ib) {
  record("SetIndices", {h(ib)});
  set_ref(dev->st.ib, static_cast<IndexBuffer*>(ib));
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetIndices(IDirect3DIndexBuffer9** ib) {
  if (!ib) return D3DERR_INVALIDCALL;
  *ib = dev->st.ib;
  // As with the other getters, the returned buffer carries a new reference; with no index buffer
  // set, the caller gets null and D3D_OK.
  if (*ib) (*ib)->AddRef();
  return D3D_OK;
}
