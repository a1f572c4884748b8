// Vertex and index buffer tables (static: managed pool, kept across resets;
// dynamic: default pool, released and recreated empty around a reset), the
// content-keyed cache of vertex declarations and the GPU flush.
#include "render/d3dVbuf.h"

#include <cstring>

#include "core/debug.h"
#include "render/d3dDevice.h"

// Hands out buffers as pointers into fixed tables, so a handle stays valid while the Direct3D
// object behind it is released and made anew. A slot's used flag marks ownership and its buffer
// pointer tells whether the object exists; between release_dynamic_buffers and
// recreate_dynamic_buffers a dynamic slot is used but has no buffer. Vertex declarations are
// looked up by content and shared, and stay in their table until release_vertex_decls.
VertexBuffer vertex_buffers[MAX_BUFFERS];
IndexBuffer index_buffers[MAX_BUFFERS];
IDirect3DVertexDeclaration9* vertex_decls[MAX_VDECLS];

namespace {

DWORD buffer_usage(int flags) { return (flags & BUF_STATIC) ? D3DUSAGE_WRITEONLY : D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY; }
// Direct3D does not allow dynamic usage in the managed pool, so pool and usage must be chosen by
// the same flag.
D3DPOOL buffer_pool(int flags) { return (flags & BUF_STATIC) ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT; }
// DISCARD is valid only for buffers created with dynamic usage. It drops the whole old content
// even when a small range is locked, so a dynamic buffer has to be refilled with all that later
// draws need.
DWORD lock_flags(int flags) { return (flags & BUF_STATIC) ? D3DLOCK_NOSYSLOCK : D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK; }

HRESULT make_buffer(VertexBuffer& b) {
  return d3d->CreateVertexBuffer(UINT(b.size), buffer_usage(b.flags), 0, buffer_pool(b.flags), &b.buffer, nullptr);
}
HRESULT make_buffer(IndexBuffer& b) {
  return d3d->CreateIndexBuffer(UINT(b.size), buffer_usage(b.flags), D3DFMT_INDEX16, buffer_pool(b.flags), &b.buffer,
                                nullptr);
}

template <class B>
B* create_buffer(B* table, int bytes, int flags, const char* kind) {
  G_ASSERT_FILE(d3d, "d3d_vbuf");
  for (int i = 0; i < MAX_BUFFERS; i++) {
    B& b = table[i];
    if (b.used) continue;
    b.size = bytes;
    b.flags = flags;
    b.buffer = nullptr;
    // A size of 0 or less never reaches Direct3D; it takes the same path as a refused creation,
    // which clears the slot and returns null.
    HRESULT hr = bytes > 0 ? make_buffer(b) : D3DERR_INVALIDCALL;
    if (FAILED(hr)) {
      b = B{};
      debug("error creating %s (code 0x%08X)", kind, unsigned(hr));
      return nullptr;
    }
    b.used = true;
    return &b;
  }
  debug("reached MAX_BUFFERS for %s", kind);
  return nullptr;
}

template <class B>
void release_buffer(B* b) {
  // Clearing the slot frees it for the next create_buffer, which may return the same address, so
  // an old handle must not be used after release.
  if (!b) return;
  if (b->buffer) b->buffer->Release();
  *b = B{};
}

template <class B>
void* lock_buffer(B* b, int offset, int bytes) {
  if (!b || !b->buffer) return nullptr;
  void* p = nullptr;
  if (FAILED(b->buffer->Lock(UINT(offset), UINT(bytes), &p, lock_flags(b->flags)))) return nullptr;
  return p;
}

template <class B>
void release_dynamic(B* table) {
  for (int i = 0; i < MAX_BUFFERS; i++) {
    B& b = table[i];
    // Only the Direct3D object goes; size, flags and used stay, because recreate_dynamic builds
    // the new buffer from them.
    if (b.buffer && !(b.flags & BUF_STATIC)) {
      b.buffer->Release();
      b.buffer = nullptr;
    }
  }
}

template <class B>
void recreate_dynamic(B* table, const char* kind) {
  for (int i = 0; i < MAX_BUFFERS; i++) {
    B& b = table[i];
    // Slots that still have a buffer are skipped, so a repeated call leaks nothing. If a creation
    // fails, the handle stays in use with a null buffer, locks on it return null, and the next
    // call tries again.
    if (!b.used || (b.flags & BUF_STATIC) || b.buffer) continue;
    HRESULT hr = make_buffer(b);
    if (FAILED(hr)) {
      b.buffer = nullptr;
      debug("error creating %s (code 0x%08X)", kind, unsigned(hr));
    }
  }
}

}  // namespace

VertexBuffer* create_vertex_buffer(int bytes, int flags) { return create_buffer(vertex_buffers, bytes, flags, "VB"); }

IndexBuffer* create_index_buffer(int count, int flags) {
  // 2 bytes per index; a count that does not fit is refused like any other size.
  int bytes = count > 0 && count <= 0x3FFFFFFF ? count * 2 : 0;
  // The largest accepted count, 0x3FFFFFFF, makes 0x7FFFFFFE bytes, which still fits an int. A
  // refused count arrives as 0 bytes and yields null.
  return create_buffer(index_buffers, bytes, flags, "IB");
}

void release_vertex_buffer(VertexBuffer* vb) { release_buffer(vb); }
void release_index_buffer(IndexBuffer* ib) { release_buffer(ib); }
void* lock_vertex_buffer(VertexBuffer* vb, int offset, int bytes) { return lock_buffer(vb, offset, bytes); }
void* lock_index_buffer(IndexBuffer* ib, int offset, int bytes) { return lock_buffer(ib, offset, bytes); }

void unlock_vertex_buffer(VertexBuffer* vb) {
  if (vb && vb->buffer) vb->buffer->Unlock();
}

void unlock_index_buffer(IndexBuffer* ib) {
  if (ib && ib->buffer) ib->buffer->Unlock();
}

void set_vertex_buffer(int stream, VertexBuffer* vb, int offset, int stride) {
  G_ASSERT_FILE(d3d, "d3d_vbuf");
  d3d->SetStreamSource(UINT(stream), vb ? vb->buffer : nullptr, UINT(offset), UINT(stride));
}

void set_index_buffer(IndexBuffer* ib) {
  G_ASSERT_FILE(d3d, "d3d_vbuf");
  d3d->SetIndices(ib ? ib->buffer : nullptr);
}

void release_dynamic_buffers() {
  if (d3d) {
    // The device holds references on bound buffers, so they are unbound first; otherwise they
    // would outlive the Release calls and make the reset fail.
    d3d->SetIndices(nullptr);
    for (UINT i = 0; i < 16; i++) d3d->SetStreamSource(i, nullptr, 0, 0);
  }
  release_dynamic(vertex_buffers);
  release_dynamic(index_buffers);
}

void recreate_dynamic_buffers() {
  G_ASSERT_FILE(d3d, "d3d_vbuf");
  recreate_dynamic(vertex_buffers, "VB");
  recreate_dynamic(index_buffers, "IB");
}

void release_all_buffers() {
  for (VertexBuffer& b : vertex_buffers) release_buffer(&b);
  for (IndexBuffer& b : index_buffers) release_buffer(&b);
}

// ---- vertex declarations ----

static BYTE decl_type(int code) {
  switch (code) {
    case VSDT_FLOAT1: return D3DDECLTYPE_FLOAT1;
    case VSDT_FLOAT2: return D3DDECLTYPE_FLOAT2;
    case VSDT_FLOAT3: return D3DDECLTYPE_FLOAT3;
    case VSDT_FLOAT4: return D3DDECLTYPE_FLOAT4;
    case VSDT_D3DCOLOR: return D3DDECLTYPE_D3DCOLOR;
    case VSDT_SHORT2: return D3DDECLTYPE_SHORT2;
    case VSDT_SHORT4: return D3DDECLTYPE_SHORT4;
    default: return D3DDECLTYPE_UNUSED;
  }
}

static BYTE decl_usage(int code) {
  switch (code) {
    case VSDU_POSITION: return D3DDECLUSAGE_POSITION;
    case VSDU_NORMAL: return D3DDECLUSAGE_NORMAL;
    case VSDU_COLOR: return D3DDECLUSAGE_COLOR;
    case VSDU_TEXCOORD: return D3DDECLUSAGE_TEXCOORD;
    // VSDU_TANGENT has no case of its own and arrives here, as does any unknown code.
    default: return D3DDECLUSAGE_TANGENT;
  }
}

int vsd_to_d3d_elements(const VsdElement* list, D3DVERTEXELEMENT9 (&elems)[MAX_VDECL_LEN]) {
  int i = 0;
  while (list[i].stream != 255) {
    const VsdElement& e = list[i];
    elems[i] = D3DVERTEXELEMENT9{e.stream, e.offset, decl_type(e.type), D3DDECLMETHOD_DEFAULT, decl_usage(e.usage),
                                 e.usageIndex};
    ++i;
    // Checked after the increment, so that slot i is still free for the end marker: at most 31
    // elements fit beside it in the 32 entries.
    G_ASSERT_FILE(i<MAX_VDECL_LEN, "d3d_misc");
  }
  elems[i] = D3DVERTEXELEMENT9 D3DDECL_END();
  return i + 1;
}

// The table keeps the reference to the returned declaration, so callers must not release it. Lists
// with equal content get the same pointer, which makes comparing pointers enough to tell layouts
// apart.
IDirect3DVertexDeclaration9* get_vertex_decl(const VsdElement* list) {
  G_ASSERT_FILE(d3d, "d3d_misc");
  D3DVERTEXELEMENT9 elems[MAX_VDECL_LEN];
  UINT count = UINT(vsd_to_d3d_elements(list, elems));
  int i = int(count) - 1;

  for (IDirect3DVertexDeclaration9* decl : vertex_decls) {
    if (!decl) continue;
    D3DVERTEXELEMENT9 have[MAXD3DDECLLENGTH + 1];
    UINT n = 0;
    // The count reported by Direct3D includes the end marker, as count does: a list of position
    // and texture coordinate gives 3 in both. Only declarations of equal length are fetched and
    // compared byte by byte.
    if (FAILED(decl->GetDeclaration(nullptr, &n)) || n != count) continue;
    if (FAILED(decl->GetDeclaration(have, &n))) continue;
    if (std::memcmp(have, elems, sizeof(D3DVERTEXELEMENT9) * count) == 0) return decl;
  }

  int slot = 0;
  while (slot < MAX_VDECLS && vertex_decls[slot]) ++slot;
  if (slot == MAX_VDECLS) fatal("reached maximum vertex declaration count");
  HRESULT hr = d3d->CreateVertexDeclaration(elems, &vertex_decls[slot]);
  if (FAILED(hr)) {
    vertex_decls[slot] = nullptr;
    debug("VSD:");
    for (int k = 0; k < i; k++)
      debug("  %4u %2u %2u %2u %2u", unsigned(list[k].offset), unsigned(list[k].stream), unsigned(list[k].type),
            unsigned(list[k].usage), unsigned(list[k].usageIndex));
    fatal("failed to create vertex declaration (code 0x%08X)", unsigned(hr));
  }
  return vertex_decls[slot];
}

void set_vertex_decl(IDirect3DVertexDeclaration9* decl) {
  G_ASSERT_FILE(d3d, "d3d_misc");
  d3d->SetVertexDeclaration(decl);
}

// Pointers obtained from get_vertex_decl are invalid after this, so users have to ask for them
// again.
void release_vertex_decls() {
  for (IDirect3DVertexDeclaration9*& d : vertex_decls) {
    if (d) d->Release();
    d = nullptr;
  }
}

void flush_gpu() {
  // Without its query (creation refused, or between a failed reset and the next)
  // there is nothing to wait on.
  if (!flush_query) return;
  flush_query->Issue(D3DISSUE_END);
  // The flush flag sends queued commands to the GPU; without it the event might never be reached
  // and the loop would not end. A result other than S_FALSE, such as a lost device, also ends the
  // wait.
  while (flush_query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
  }
}
