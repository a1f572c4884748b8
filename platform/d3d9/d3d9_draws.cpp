// Draws (plain, indexed, instanced through stream frequencies, user-pointer), clears
// limited to the viewport, and event queries over GL fences.
#include <algorithm>
#include <cstring>

#include "d3d9_gl.h"

// Turns D3D9 draw, clear and query calls into GL calls. A draw finds its GL mode and vertex count,
// records the call, is refused or skipped if need be, then brings state and program up to date,
// binds the declaration's vertex array with its streams and goes to GL. User-pointer draws first
// copy their data into mapped ring buffers that stand in for stream 0 and the index buffer.
// Bindings are cached on the vertex declaration, while a clear changes GL state directly and marks
// it dirty for the next state update. Queries poll a GL fence or timer without waiting for the
// GPU.
UINT d3d_draw_piece_triangles = 16384;

namespace d3d9gl {

namespace {

// A stream frequency holds a flag in its top bits and a number below: 0x40000064 is the
// indexed-data flag with 100 instances. Masking these flags off leaves the instance count or the
// divisor.
constexpr UINT FREQ_FLAGS = D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA;

// Ten triangles need 30 vertices as a list but 12 as a strip or fan. Zero primitives still give 1
// or 2 vertices for strips and fans, so the draw calls test primCount themselves. An unknown type
// returns false and leaves the outputs unset.
bool prim_vertices(D3DPRIMITIVETYPE t, UINT prims, GLenum* mode, UINT* count) {
  switch (t) {
    case D3DPT_POINTLIST: *mode = GL_POINTS, *count = prims; return true;
    case D3DPT_LINELIST: *mode = GL_LINES, *count = prims * 2; return true;
    case D3DPT_LINESTRIP: *mode = GL_LINE_STRIP, *count = prims + 1; return true;
    case D3DPT_TRIANGLELIST: *mode = GL_TRIANGLES, *count = prims * 3; return true;
    case D3DPT_TRIANGLESTRIP: *mode = GL_TRIANGLE_STRIP, *count = prims + 2; return true;
    case D3DPT_TRIANGLEFAN: *mode = GL_TRIANGLE_FAN, *count = prims + 2; return true;
    default: return false;
  }
}

struct Source {  // stream 0 of a user-pointer draw
  GLuint buf;
  uint64_t serial;
  GLintptr offset;
  GLsizei stride;
};

// Binds the declaration's vertex array and the streams it reads; instanced draws take
// their instance count from stream 0 and divisors from the instance-data streams.
bool bind_inputs(bool instanced, const Source* up, GLsizei* instances) {
  State& st = dev->st;
  VertexDecl* d = st.decl;
  if (!d) return false;
  if (dev->cur_vao != d->vao) {
    glBindVertexArray(d->vao);
    dev->cur_vao = d->vao;
  }
  *instances = 1;
  UINT f0 = st.streams[0].freq;
  bool inst = instanced && (f0 & D3DSTREAMSOURCE_INDEXEDDATA);
  if (inst) *instances = (GLsizei)(f0 & ~FREQ_FLAGS);
  // Visits the set bits from lowest to highest, clearing one each round: a mask of binary 101
  // visits streams 0 and 2.
  for (uint32_t m = d->stream_mask; m; m &= m - 1) {
    int s = __builtin_ctz(m);
    VertexDecl::Binding want;
    GLuint buf;
    if (s == 0 && up) {
      want = {up->serial, up->offset, up->stride, 0};
      buf = up->buf;
    } else {
      const Stream& x = st.streams[s];
      // GL must not read a buffer the program still has locked. Streams bound earlier in the loop
      // stay bound, and the cache already says so.
      if (!x.vb || x.vb->b.locked) return false;
      GLuint div = inst && (x.freq & D3DSTREAMSOURCE_INSTANCEDATA) ? (x.freq & ~FREQ_FLAGS) : 0;
      want = {x.vb->b.serial, x.vb->b.base() + (GLintptr)x.offset, (GLsizei)x.stride, div};
      buf = x.vb->b.buf;
      x.vb->b.used = true;
    }
    VertexDecl::Binding& have = d->bound[s];
    // The cached buf is a serial, not the GL name, because GL may give a deleted buffer's name to
    // a new one and the stale binding would then look current.
    if (have.buf != want.buf || have.offset != want.offset || have.stride != want.stride) {
      glVertexArrayVertexBuffer(d->vao, s, buf, want.offset, want.stride);
      have.buf = want.buf, have.offset = want.offset, have.stride = want.stride;
    }
    if (have.divisor != want.divisor) {
      glVertexArrayBindingDivisor(d->vao, s, want.divisor);
      have.divisor = want.divisor;
    }
  }
  return true;
}

// The element buffer is part of the vertex array's state, so its cached serial lives on the
// declaration and a switch of declarations doesn't invalidate it.
void bind_indices(VertexDecl* d, GLuint buf, uint64_t serial) {
  if (d->bound_ib != serial) {
    glVertexArrayElementBuffer(d->vao, buf);
    d->bound_ib = serial;
  }
}

// Clamps the read to the buffer: 200 bytes asked at offset 900 of 1000 return 100. A locked buffer
// or an offset past the end gives an empty result.
void read_buffer(const BufferData& b, size_t offset, size_t bytes, std::vector<uint8_t>& out) {
  out.clear();
  if (offset >= b.size || b.locked) return;
  bytes = std::min(bytes, b.size - offset);
  out.resize(bytes);
  glGetNamedBufferSubData(b.buf, b.base() + offset, bytes, out.data());
}

// What a draw from bound buffers reads, for the call record.
void record_buffers(UINT firstVertex, UINT vertices, UINT startIndex, UINT indexCount) {
  // Reading buffers back can stall until the GPU has finished with them, so this cost is paid only
  // while recording.
  if (!d3d_recording) return;
  const State& st = dev->st;
  const Stream& s0 = st.streams[0];
  std::vector<uint8_t> v, idx;
  if (s0.vb) read_buffer(s0.vb->b, s0.offset + (size_t)firstVertex * s0.stride, (size_t)vertices * s0.stride, v);
  UINT isize = 2;
  if (indexCount && st.ib) {
    isize = st.ib->b.format == D3DFMT_INDEX32 ? 4 : 2;
    read_buffer(st.ib->b, (size_t)startIndex * isize, (size_t)indexCount * isize, idx);
  }
  record_draw_data(s0.stride, v.data(), v.size(), idx.empty() ? nullptr : idx.data(), (UINT)(idx.size() / isize),
                   isize);
}

// Last step before inputs are bound. If no program can be prepared the draw is refused, so it
// can't run with whatever program was in use before.
HRESULT ready_to_draw() {
  if (!dev->in_scene) return D3DERR_INVALIDCALL;
  apply_state();
  return prepare_program() ? D3D_OK : D3DERR_INVALIDCALL;
}

// A binning rasteriser (llvmpipe) bins a whole batch before it rasterises any of
// it, and a batch ends only at a flush. Indexed triangle lists therefore go to GL in
// pieces with a flush after each, so that the rasteriser's threads draw one piece
// while this thread bins the next. The pieces keep the draw's order and each
// instance's data (a piece of instances starts at its base instance).
void count_triangles(uint64_t n) {
  // Small draws add up: two lists of 10,000 triangles pass the 16,384 limit together and cause one
  // flush after the second. A limit of 0 turns the flushing off.
  dev->unflushed_triangles += n;
  if (d3d_draw_piece_triangles && dev->unflushed_triangles >= d3d_draw_piece_triangles) {
    glFlush();
    dev->unflushed_triangles = 0;
  }
}

void draw_elements(GLenum mode, GLsizei n, GLenum type, size_t at, size_t isize, GLsizei inst, GLint baseVertex) {
  UINT piece = d3d_draw_piece_triangles;
  // Only separate triangles can be cut at any multiple of three indices; a strip or fan piece
  // would lack the vertices it shares with the piece before, so other modes go out whole.
  if (mode != GL_TRIANGLES || piece == 0) {
    glDrawElementsInstancedBaseVertex(mode, n, type, (const void*)at, inst, baseVertex);
    return;
  }
  GLsizei tris = n / 3;
  if (inst > 1) {
    // Splits by whole instances. A mesh of 1,000 triangles gets 16 instances a piece, so 50
    // instances go out as 16, 16, 16 and 2. A mesh larger than the limit still gets one instance a
    // piece.
    GLsizei per = std::max<GLsizei>(1, (GLsizei)piece / std::max<GLsizei>(1, tris));
    for (GLsizei first = 0; first < inst; first += per) {
      GLsizei k = std::min(per, inst - first);
      glDrawElementsInstancedBaseVertexBaseInstance(mode, n, type, (const void*)at, k, baseVertex, (GLuint)first);
      count_triangles((uint64_t)k * tris);
    }
    return;
  }
  // Splits one instance by triangles: 40,000 go out as 16,384, 16,384 and 7,232. With 16-bit
  // indices the second piece starts 16,384 * 3 * 2 = 98,304 bytes further on.
  for (GLsizei first = 0; first < tris; first += (GLsizei)piece) {
    GLsizei k = std::min((GLsizei)piece, tris - first);
    glDrawElementsInstancedBaseVertex(mode, 3 * k, type, (const void*)(at + (size_t)first * 3 * isize), inst,
                                      baseVertex);
    count_triangles((uint64_t)k * std::max<GLsizei>(inst, 1));
  }
}

// D3D9 leaves stream 0 unset after a user-pointer draw. The callers do this before the scene and
// lost checks, so a draw refused or skipped there has the same effect on the bindings.
void unbind_stream0() {
  Stream& s = dev->st.streams[0];
  set_ref(s.vb, (VertexBuffer*)nullptr);
  s.offset = s.stride = 0;
}

}  // namespace

// The mapping is persistent and coherent, so the CPU can write while GL draws from the buffer,
// with no unmap or flush between. It takes its serial from dev, which must exist by then.
void ring_init(Ring& r, GLsizeiptr cap) {
  const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
  glCreateBuffers(1, &r.buf);
  glNamedBufferStorage(r.buf, cap, nullptr, flags);
  r.map = (uint8_t*)glMapNamedBufferRange(r.buf, 0, cap, flags);
  r.cap = cap;
  r.pos = 0;
  r.serial = dev->next_serial++;
}

void ring_destroy(Ring& r) {
  for (GLsync& f : r.fence) {
    if (f) glDeleteSync(f);
    f = nullptr;
  }
  if (r.buf) {
    glUnmapNamedBuffer(r.buf);
    glDeleteBuffers(1, &r.buf);
  }
  r = Ring();
}

// Copies the data into the ring and returns its byte offset in the buffer. The offset is rounded
// up to align: position 100 with align 16 gives 112.
GLintptr ring_write(Ring& r, const void* data, size_t size, GLintptr align) {
  GLsizeiptr half = r.cap / 2;
  if ((GLsizeiptr)size > half) {
    // Data larger than half the ring needs a bigger one, and the storage can't be resized. GL is
    // drained before the old buffer goes; 5 MB in a 4 MB ring doubles the size to 16 MB, whose
    // half is 8 MB.
    glFinish();
    GLsizeiptr cap = r.cap;
    while (cap / 2 < (GLsizeiptr)size) cap *= 2;
    ring_destroy(r);
    ring_init(r, cap);
    half = cap / 2;
  }
  GLintptr at = (r.pos + align - 1) / align * align;
  int h = (int)(r.pos / half) % 2;
  if (at + (GLintptr)size > (h + 1) * half || at >= r.cap) {
    // leave this half behind a fence; wait until the other one is free again
    if (r.fence[h]) glDeleteSync(r.fence[h]);
    // The fence covers only commands issued so far. A caller must therefore issue the draw that
    // reads one write before it writes to the same ring again.
    r.fence[h] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    h ^= 1;
    at = h * half;
    if (r.fence[h]) {
      // Waits in steps of one second for as long as the fence merely times out. The flush bit
      // makes sure the fence has been sent to the GPU, or the wait might never end.
      while (glClientWaitSync(r.fence[h], GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000) == GL_TIMEOUT_EXPIRED) {
      }
      glDeleteSync(r.fence[h]);
      r.fence[h] = nullptr;
    }
  }
  memcpy(r.map + at, data, size);
  r.pos = at + size;
  return at;
}

}  // namespace d3d9gl

using namespace d3d9gl;

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primCount) {
  record("DrawPrimitive", {type, startVertex, primCount});
  GLenum mode;
  UINT n;
  if (!prim_vertices(type, primCount, &mode, &n)) return D3DERR_INVALIDCALL;
  record_buffers(startVertex, n, 0, 0);
  if (!dev->in_scene) return D3DERR_INVALIDCALL;
  // As in D3D9, drawing on a lost device succeeds and does nothing; the program learns of the loss
  // from Present or TestCooperativeLevel.
  if (lost() || primCount == 0) return D3D_OK;
  HRESULT hr = ready_to_draw();
  GLsizei inst;
  // Passing false ignores stream frequencies: only DrawIndexedPrimitive draws instances.
  if (FAILED(hr) || !bind_inputs(false, nullptr, &inst)) return D3DERR_INVALIDCALL;
  glDrawArrays(mode, startVertex, n);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                                               UINT startIndex, UINT primCount) {
  record("DrawIndexedPrimitive", {type, baseVertex, minIndex, numVertices, startIndex, primCount});
  GLenum mode;
  UINT n;
  if (!prim_vertices(type, primCount, &mode, &n)) return D3DERR_INVALIDCALL;
  // The lowest vertex an index can reach is baseVertex + minIndex, for example 1000 + 20 = 1020.
  // This range serves only the record; GL gets baseVertex itself.
  record_buffers((UINT)(baseVertex + (INT)minIndex), numVertices, startIndex, n);
  if (!dev->in_scene || !dev->st.ib || dev->st.ib->b.locked) return D3DERR_INVALIDCALL;
  if (lost() || primCount == 0) return D3D_OK;
  HRESULT hr = ready_to_draw();
  GLsizei inst;
  if (FAILED(hr) || !bind_inputs(true, nullptr, &inst)) return D3DERR_INVALIDCALL;
  IndexBuffer* ib = dev->st.ib;
  bind_indices(dev->st.decl, ib->b.buf, ib->b.serial);
  ib->b.used = true;
  bool wide = ib->b.format == D3DFMT_INDEX32;
  size_t at = ib->b.base() + (size_t)startIndex * (wide ? 4 : 2);
  draw_elements(mode, n, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, at, wide ? 4 : 2, inst, baseVertex);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primCount, const void* data, UINT stride) {
  record("DrawPrimitiveUP", {type, primCount, stride});
  GLenum mode;
  UINT n;
  if (!data || stride == 0 || !prim_vertices(type, primCount, &mode, &n)) return D3DERR_INVALIDCALL;
  record_draw_data(stride, data, (size_t)n * stride, nullptr, 0, 2);
  unbind_stream0();
  if (!dev->in_scene) return D3DERR_INVALIDCALL;
  if (lost() || primCount == 0) return D3D_OK;
  HRESULT hr = ready_to_draw();
  if (FAILED(hr)) return hr;
  Ring& rv = dev->up_vertices;
  // The write must come before Source is filled in, since growing the ring replaces its buffer and
  // serial.
  GLintptr at = ring_write(rv, data, (size_t)n * stride, 16);
  Source up{rv.buf, rv.serial, at, (GLsizei)stride};
  GLsizei inst;
  if (!bind_inputs(false, &up, &inst)) return D3DERR_INVALIDCALL;
  glDrawArrays(mode, 0, n);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                                 UINT primCount, const void* indices, D3DFORMAT indexFormat,
                                                 const void* data, UINT stride) {
  record("DrawIndexedPrimitiveUP", {type, minIndex, numVertices, primCount, indexFormat, stride});
  GLenum mode;
  UINT n;
  if (!data || !indices || stride == 0 || !prim_vertices(type, primCount, &mode, &n) ||
      (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  UINT isize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
  // Copies from vertex 0, not from minIndex, so that the indices work unchanged. With minIndex
  // 100, 50 vertices and stride 32, 4,800 bytes are copied, though the first 3,200 are not drawn
  // from.
  size_t vbytes = (size_t)(minIndex + numVertices) * stride;
  record_draw_data(stride, (const uint8_t*)data + (size_t)minIndex * stride, (size_t)numVertices * stride, indices, n,
                   isize);
  // Both stream 0 and the index buffer end up unset after this call, so the program must set them
  // again before its next draw from buffers.
  unbind_stream0();
  set_ref(dev->st.ib, (IndexBuffer*)nullptr);
  if (!dev->in_scene) return D3DERR_INVALIDCALL;
  if (lost() || primCount == 0) return D3D_OK;
  HRESULT hr = ready_to_draw();
  if (FAILED(hr)) return hr;
  Ring &rv = dev->up_vertices, &ri = dev->up_indices;
  GLintptr at = ring_write(rv, data, vbytes, 16);
  Source up{rv.buf, rv.serial, at, (GLsizei)stride};
  GLintptr ioff = ring_write(ri, indices, (size_t)n * isize, 4);
  GLsizei inst;
  if (!bind_inputs(false, &up, &inst)) return D3DERR_INVALIDCALL;
  bind_indices(dev->st.decl, ri.buf, ri.serial);
  glDrawElements(mode, n, isize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, (const void*)ioff);
  return D3D_OK;
}

static HRESULT clear_targets(DWORD count, const D3DRECT* rects, DWORD flags, const float c[4], float z,
                             DWORD stencil);

HRESULT IDirect3DDevice9::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                DWORD stencil) {
  record("Clear", {count, flags, color, stencil}, &z, 1);
  // D3DCOLOR packs alpha, red, green and blue from the top byte down: 0x80FF0000 becomes red 1
  // with alpha 128/255, about 0.5.
  float c[4] = {((color >> 16) & 255) / 255.0f, ((color >> 8) & 255) / 255.0f, (color & 255) / 255.0f,
                (color >> 24) / 255.0f};
  return clear_targets(count, rects, flags, c, z, stencil);
}

// Takes the colour as floats, so it isn't limited to the 256 steps a channel of D3DCOLOR. Clears
// the bound colour targets and leaves depth and stencil alone.
HRESULT d3d_clear_targets_float(const float rgba[4]) {
  record("ClearFloat", {}, rgba, 4);
  if (!dev) return D3DERR_INVALIDCALL;
  return clear_targets(0, nullptr, D3DCLEAR_TARGET, rgba, 0, 0);
}

static HRESULT clear_targets(DWORD count, const D3DRECT* rects, DWORD flags, const float c[4], float z,
                             DWORD stencil) {
  State& st = dev->st;
  // These checks come before the lost test, so an invalid clear is refused even on a lost device.
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !st.ds) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_STENCIL) && !st.ds->fi->stencil) return D3DERR_INVALIDCALL;
  if (lost()) return D3D_OK;
  if (dev->dirty & DIRTY_FRAMEBUFFER) apply_framebuffer();
  dev->dirty &= ~DIRTY_FRAMEBUFFER;
  // Only the viewport (and the scissor rectangle when its test is on) is cleared.
  const D3DVIEWPORT9& v = st.viewport;
  RECT base = {(LONG)v.X, (LONG)v.Y, (LONG)(v.X + v.Width), (LONG)(v.Y + v.Height)};
  if (st.rs[D3DRS_SCISSORTESTENABLE]) {
    base.left = std::max(base.left, st.scissor.left), base.top = std::max(base.top, st.scissor.top);
    base.right = std::min(base.right, st.scissor.right), base.bottom = std::min(base.bottom, st.scissor.bottom);
  }
  // GL clears obey the scissor and the write masks, while a D3D9 clear ignores the masks. The
  // masks are opened here and the touched state is marked dirty, or later draws would run with the
  // clear's settings.
  glEnable(GL_SCISSOR_TEST);
  for (int i = 0; i < D3D_MAX_RENDER_TARGETS; i++) glColorMaski(i, 1, 1, 1, 1);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  dev->dirty |= DIRTY_RASTER | DIRTY_SCISSOR | DIRTY_COLOR_MASK | DIRTY_DEPTH | DIRTY_STENCIL;
  float depth = std::clamp(z, 0.0f, 1.0f);
  GLint s = (GLint)(stencil & 0xFF);
  // Without rectangles the loop runs once over the whole base area.
  UINT n = rects && count ? count : 1;
  for (UINT k = 0; k < n; k++) {
    RECT r = base;
    if (rects && count) {
      r.left = std::max(r.left, rects[k].x1), r.top = std::max(r.top, rects[k].y1);
      r.right = std::min(r.right, rects[k].x2), r.bottom = std::min(r.bottom, rects[k].y2);
    }
    // Rectangles that miss the area are skipped, as glScissor rejects a negative width or height.
    if (r.right <= r.left || r.bottom <= r.top) continue;
    // The top row is passed as it is, with no flip, because the render targets keep D3D's row 0
    // first.
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (flags & D3DCLEAR_TARGET)
      for (int i = 0; i < D3D_MAX_RENDER_TARGETS; i++)
        if (st.rt[i]) glClearNamedFramebufferfv(dev->fbo, GL_COLOR, i, c);
    // Each aspect is cleared only when its flag is set, so a depth-only clear of a combined format
    // keeps the stencil values.
    if ((flags & D3DCLEAR_ZBUFFER) && (flags & D3DCLEAR_STENCIL))
      glClearNamedFramebufferfi(dev->fbo, GL_DEPTH_STENCIL, 0, depth, s);
    else if (flags & D3DCLEAR_ZBUFFER)
      glClearNamedFramebufferfv(dev->fbo, GL_DEPTH, 0, &depth);
    else if (flags & D3DCLEAR_STENCIL)
      glClearNamedFramebufferiv(dev->fbo, GL_STENCIL, 0, &s);
  }
  return D3D_OK;
}

// ---- queries ----

namespace d3d9gl {
Query::Query(D3DQUERYTYPE t) : type(t) {}
// The GL objects must go first: object_destroyed may tear down the device and its context when
// this was the last live object of a closing device.
Query::~Query() {
  if (sync) glDeleteSync(sync);
  if (timer) glDeleteQueries(1, &timer);
  object_destroyed(D3DPOOL_MANAGED);
}
}  // namespace d3d9gl

HRESULT IDirect3DDevice9::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) {
  record("CreateQuery", {type});
  if (type != D3DQUERYTYPE_EVENT && type != D3DQUERYTYPE_TIMESTAMP && type != D3DQUERYTYPE_TIMESTAMPFREQ)
    return D3DERR_NOTAVAILABLE;
  // A null pointer only asks whether the type is supported, so nothing is created.
  if (!query) return D3D_OK;
  Query* q = new Query(type);
  if (type == D3DQUERYTYPE_TIMESTAMP) glCreateQueries(GL_TIMESTAMP, 1, &q->timer);
  *query = q;
  // Counted as managed, so a live query keeps a closing device alive but doesn't make Reset
  // refuse.
  object_created(D3DPOOL_MANAGED);
  return D3D_OK;
}

// The downcast relies on query objects being created as Query, as CreateQuery does.
D3DQUERYTYPE IDirect3DQuery9::GetType() { return static_cast<Query*>(this)->type; }
DWORD IDirect3DQuery9::GetDataSize() {
  return static_cast<Query*>(this)->type == D3DQUERYTYPE_EVENT ? sizeof(BOOL) : sizeof(UINT64);
}

HRESULT IDirect3DQuery9::Issue(DWORD flags) {
  record("Query::Issue", {h(this), flags});
  Query* q = static_cast<Query*>(this);
  if (!(flags & D3DISSUE_END)) return D3DERR_INVALIDCALL;
  if (q->type == D3DQUERYTYPE_TIMESTAMPFREQ) return D3D_OK;
  if (q->timer) {
    glQueryCounter(q->timer, GL_TIMESTAMP);
    return D3D_OK;
  }
  // Issuing again drops the older fence, so GetData reports on the latest Issue only.
  if (q->sync) glDeleteSync(q->sync);
  q->sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  end_epoch();
  return D3D_OK;
}

HRESULT IDirect3DQuery9::GetData(void* data, DWORD size, DWORD flags) {
  Query* q = static_cast<Query*>(this);
  if (lost()) return D3DERR_DEVICELOST;
  if (q->type == D3DQUERYTYPE_TIMESTAMPFREQ || q->timer) {
    UINT64 v = 1000000000u;  // GL counts nanoseconds
    if (q->timer) {
      GLint ready = 0;
      // Without a flush the query may sit in GL's command queue, and a program polling in a loop
      // could wait for a result that never comes.
      if (flags & D3DGETDATA_FLUSH) glFlush();
      glGetQueryObjectiv(q->timer, GL_QUERY_RESULT_AVAILABLE, &ready);
      if (!ready) return S_FALSE;
      GLuint64 ns = 0;
      glGetQueryObjectui64v(q->timer, GL_QUERY_RESULT, &ns);
      v = ns;
    }
    if (data && size >= sizeof(UINT64)) std::memcpy(data, &v, sizeof(v));
    return S_OK;
  }
  if (q->sync) {
    // A timeout of zero makes this a poll: S_FALSE means the GPU hasn't reached the fence yet. An
    // event query that was never issued has no fence and reports done at once.
    GLenum r = glClientWaitSync(q->sync, (flags & D3DGETDATA_FLUSH) ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, 0);
    if (r == GL_TIMEOUT_EXPIRED) return S_FALSE;
    if (r == GL_WAIT_FAILED) return D3DERR_DRIVERINTERNALERROR;
  }
  if (data && size >= sizeof(BOOL)) *(BOOL*)data = TRUE;
  return S_OK;
}
