// Inside of the Direct3D-9-shaped device: the OpenGL objects behind each interface,
// the device's state and its GL mirror. Only the d3d9_*.cpp files include this.
#pragma once
#include <epoxy/gl.h>

#include <cstdarg>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "d3d9.h"

namespace d3d9gl {

// ---- formats ----
struct FormatInfo {
  D3DFORMAT format;
  GLenum internal;          // GL internal format
  GLenum upload, type;      // client format and type of the locked bytes
  int block_bytes;          // bytes per pixel, or per 4x4 block when compressed
  bool compressed, depth, stencil, renderable;
  GLint swizzle[4];         // D3D9 reads missing colour channels as 1
};
const FormatInfo* format_info(D3DFORMAT f);  // null when the layer has no such format
UINT level_dim(UINT size, UINT level);
UINT row_pitch(const FormatInfo* fi, UINT w);  // bytes per row (per block row when compressed)
UINT row_count(const FormatInfo* fi, UINT h);  // rows (block rows when compressed)
size_t level_bytes(const FormatInfo* fi, UINT w, UINT h);

// ---- objects ----
class Texture;

class Surface final : public IDirect3DSurface9 {
 public:
  enum Kind { TEXTURE_LEVEL, BACK_BUFFER, DEPTH_STENCIL, SYSTEM_MEMORY };
  Surface(Kind k, D3DFORMAT fmt, UINT w, UINT h, D3DPOOL pool, DWORD usage);
  ~Surface() override;
  ULONG AddRef() override;   // a texture's level counts on its texture
  ULONG Release() override;
  void lastRelease() override;
  GLuint gl_texture() const;  // colour texture behind a texture level or the back buffer
  uint64_t gl_serial() const;  // identity of the GL object behind it
  ULONG ref_count() const { return refs_; }

  Kind kind;
  D3DFORMAT format;
  const FormatInfo* fi;
  UINT width, height;
  D3DPOOL pool;
  DWORD usage;
  Texture* container = nullptr;  // TEXTURE_LEVEL
  UINT level = 0;
  GLuint renderbuffer = 0;       // DEPTH_STENCIL
  std::vector<uint8_t> memory;   // SYSTEM_MEMORY
  bool locked = false;
  int bindings = 0;              // device surfaces: references held by device bindings
  bool counted = false;          // made by the program (not the device's own)
  uint64_t serial;
};

class Texture final : public IDirect3DTexture9 {
 public:
  struct Level {
    Surface* surface = nullptr;
    std::vector<uint8_t> staging;
    RECT rect{};
    DWORD flags = 0;
    bool locked = false;
  };
  Texture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT fmt, D3DPOOL pool, const FormatInfo* fi);
  ~Texture() override;

  GLuint tex = 0;
  UINT width, height, levels;
  DWORD usage;
  D3DFORMAT format;
  D3DPOOL pool;
  const FormatInfo* fi;
  std::vector<Level> lv;
  bool written = false;  // contents defined (uploaded or rendered)
  size_t bytes = 0;
  uint64_t serial;
};

// A dynamic buffer keeps several generations in one persistently mapped GL buffer: a
// DISCARD lock moves to a generation whose last use the GPU has finished (known from
// the epoch fences of Present and queries; a fence per lock would flush every time),
// and when all are still in use the storage grows to a bound, then is replaced, rather
// than waiting. Other buffers are mapped for each lock.
struct BufferData {
  GLuint buf = 0;
  UINT size = 0;
  DWORD usage = 0;
  D3DPOOL pool = D3DPOOL_DEFAULT;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  DWORD fvf = 0;
  bool locked = false;
  uint64_t serial = 0;          // GL names are reused; caches compare serials
  uint8_t* persistent = nullptr;
  int copy = 0;                 // the generation in use
  bool used = false;            // read by a draw since it became current
  std::vector<uint64_t> busy;   // per generation: the epoch of its last use (0 free)
  GLintptr base() const { return (GLintptr)copy * size; }
};
HRESULT buffer_create(BufferData& b, UINT size, DWORD usage, D3DPOOL pool);
void buffer_destroy(BufferData& b);
HRESULT buffer_lock(BufferData& b, UINT offset, UINT size, void** data, DWORD flags);
HRESULT buffer_unlock(BufferData& b);

class VertexBuffer final : public IDirect3DVertexBuffer9 {
 public:
  VertexBuffer();
  ~VertexBuffer() override;
  BufferData b;
};

class IndexBuffer final : public IDirect3DIndexBuffer9 {
 public:
  IndexBuffer();
  ~IndexBuffer() override;
  BufferData b;
};

class VertexDecl final : public IDirect3DVertexDeclaration9 {
 public:
  struct Binding {
    uint64_t buf = 0;
    GLintptr offset = -1;
    GLsizei stride = 0;
    GLuint divisor = 0;
  };
  VertexDecl();
  ~VertexDecl() override;
  std::vector<D3DVERTEXELEMENT9> elements;  // end marker included
  GLuint vao = 0;
  uint32_t stream_mask = 0;
  Binding bound[D3D_MAX_STREAMS];
  uint64_t bound_ib = 0;
  bool internal = false;  // FVF declarations belong to the device
};
HRESULT make_decl(const D3DVERTEXELEMENT9* elements, VertexDecl** out);

class VertexShader final : public IDirect3DVertexShader9 {
 public:
  VertexShader();
  ~VertexShader() override;
  GLuint shader = 0;
  uint32_t id;
};

// The shader as given, and (built when a draw first needs it) the same shader with
// the alpha test: a discard anywhere in a shader makes the driver test depth and
// stencil only after shading.
class PixelShader final : public IDirect3DPixelShader9 {
 public:
  PixelShader();
  ~PixelShader() override;
  GLuint shader = 0, alpha_tested = 0;
  std::string source, color_out;  // color_out: the output whose alpha is tested, "" for none
  uint32_t id;
};

class Query final : public IDirect3DQuery9 {
 public:
  Query(D3DQUERYTYPE t);
  ~Query() override;
  D3DQUERYTYPE type;
  GLsync sync = nullptr;
  GLuint timer = 0;  // GL_TIMESTAMP query of a timestamp
};

// A persistently mapped buffer written front to back; each half is reused only after
// the GPU finished the draws that read it last time.
struct Ring {
  GLuint buf = 0;
  uint8_t* map = nullptr;
  GLsizeiptr cap = 0;
  GLintptr pos = 0;
  GLsync fence[2] = {nullptr, nullptr};
  uint64_t serial = 0;
};
void end_epoch();        // fences the work so far (called where a flush happens anyway)
void poll_epochs();
void ring_init(Ring& r, GLsizeiptr cap);
void ring_destroy(Ring& r);
GLintptr ring_write(Ring& r, const void* data, size_t size, GLintptr align);

// A linked vertex/pixel pair and what it has been given of the register files.
struct Program {
  GLuint prog = 0;
  bool failed = false;
  std::string error;  // the driver's link message when failed
  GLint vc_loc = -1, vc_size = 0, pc_loc = -1, pc_size = 0, adjust_loc = -1, atest_loc = -1;
  uint64_t vc_seen = 0, pc_seen = 0, adjust_seen = 0, atest_seen = 0;
};

// ---- device state ----
constexpr int SAMPLER_UNITS = D3D_SAMPLER_STAGES + D3D_VERTEX_SAMPLERS;
constexpr int TEXTURE_STAGES = 8;
constexpr int TRANSFORMS = 512;

enum Dirty : uint32_t {
  DIRTY_BLEND = 1 << 0,
  DIRTY_DEPTH = 1 << 1,
  DIRTY_STENCIL = 1 << 2,
  DIRTY_RASTER = 1 << 3,
  DIRTY_COLOR_MASK = 1 << 4,
  DIRTY_VIEWPORT = 1 << 5,
  DIRTY_SCISSOR = 1 << 6,
  DIRTY_FRAMEBUFFER = 1 << 7,
  DIRTY_ALL = 0xffffffffu,
};

struct Stream {
  VertexBuffer* vb = nullptr;
  UINT offset = 0, stride = 0, freq = 1;
};

struct State {
  DWORD rs[D3D_RENDER_STATE_COUNT];
  DWORD ss[SAMPLER_UNITS][D3D_SAMPLER_STATE_COUNT];
  DWORD tss[TEXTURE_STAGES][D3D_TEXTURE_STAGE_STATE_COUNT];
  D3DMATRIX transforms[TRANSFORMS];
  IDirect3DBaseTexture9* textures[SAMPLER_UNITS];
  Surface* rt[D3D_MAX_RENDER_TARGETS];
  Surface* ds;
  D3DVIEWPORT9 viewport;
  RECT scissor;
  VertexDecl* decl;
  DWORD fvf;
  Stream streams[D3D_MAX_STREAMS];
  IndexBuffer* ib;
  VertexShader* vs;
  PixelShader* ps;
  float vc[D3D_VS_CONSTANTS][4];
  float pc[D3D_PS_CONSTANTS][4];
};

struct Device {
  IDirect3DDevice9* iface = nullptr;
  IDirect3D9* d3d = nullptr;
  SDL_Window* window = nullptr;
  void* context = nullptr;
  D3DPRESENT_PARAMETERS pp{};
  UINT bb_w = 0, bb_h = 0;
  Surface* back_buffer = nullptr;
  GLuint back_tex = 0, front_tex = 0;
  // After a Present the window's picture is still back_tex; the two textures trade
  // places at the first write into the back buffer instead of a copy per frame.
  bool front_is_back = false;
  int presented_w = 0, presented_h = 0;  // the window's drawable size at the last Present
  Surface* auto_depth = nullptr;
  HRESULT lost = D3D_OK;      // D3D_OK, D3DERR_DEVICELOST or D3DERR_DEVICENOTRESET
  bool in_scene = false;
  bool closing = false;       // the program released the device; objects still live
  long live_objects = 0;
  long default_pool_live = 0;
  size_t texture_bytes = 0, buffer_bytes = 0;
  uint64_t memory_budget = 0;
  bool anisotropy = false;
  // The driver stores RGBA8 as R, G, B, A bytes: BGRA data is swizzled here, which
  // is many times faster than the driver's general conversion.
  bool rgba8_uploads = false;
  std::vector<uint8_t> upload_scratch;

  State st;
  // GL mirror
  GLuint fbo = 0, read_fbo = 0, draw_fbo = 0;
  uint64_t fb_color[D3D_MAX_RENDER_TARGETS]{};  // serial and level attached, per target
  GLint fb_level[D3D_MAX_RENDER_TARGETS]{};
  uint64_t fb_depth = 0;
  uint64_t next_serial = 1;
  GLuint samplers[SAMPLER_UNITS]{};
  uint32_t dirty = DIRTY_ALL;
  uint32_t sampler_dirty = 0xffffffffu, texture_dirty = 0xffffffffu;
  // Units whose sampler was last set for a texture without mipmaps (no mip filter).
  uint32_t sampler_single_level = 0;
  bool upper_left = true;   // clip-control origin reproducing D3D9's fill rule
  GLenum front_face = GL_CW; // GL winding that is D3D9's clockwise front
  uint64_t vc_serial = 1, pc_serial = 1, adjust_serial = 1, atest_serial = 1;
  uint64_t vc_stamp[D3D_VS_CONSTANTS]{}, pc_stamp[D3D_PS_CONSTANTS]{};
  std::unordered_map<uint64_t, Program> programs;
  Program* cur_program = nullptr;  // the program in use and its key
  uint64_t cur_key = 0;
  GLuint cur_vao = 0;
  uint32_t next_shader_id = 1;
  std::unordered_map<DWORD, VertexDecl*> fvf_decls;
  Ring up_vertices, up_indices;  // data of the user-pointer draws
  // Work between two fences of Present or a query is one epoch; completed_epoch is
  // the last whose fence has signalled.
  uint64_t epoch = 1, completed_epoch = 0;
  std::vector<std::pair<uint64_t, GLsync>> epoch_fences;
  uint64_t unflushed_triangles = 0;  // drawn since the last flush of the GL stream
};
extern Device* dev;  // null while no device exists

// ---- helpers shared by the implementation files ----
void log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline bool lost() { return dev->lost != D3D_OK; }
void object_created(D3DPOOL pool);  // every resource counts on the device
void object_destroyed(D3DPOOL pool);

template <class T>
void set_ref(T*& slot, T* value) {
  if (slot == value) return;
  if (value) value->AddRef();
  T* old = slot;
  slot = value;
  if (old) old->Release();
}
void bind_surface(Surface*& slot, Surface* s);  // set_ref that also counts back-buffer bindings

void set_default_state(bool autoDepth);  // D3D9's values; releases every binding
void release_bindings();
void apply_state();                      // dirty groups, samplers and textures to GL
void apply_framebuffer();
void settle_front_buffer();  // before a write into the back buffer
void forget_program(uint32_t shaderId);  // drop linked pairs using a destroyed shader
bool prepare_program();                  // link/bind the current pair, upload registers
void gl_init_state();                    // GL state that never changes
void destroy_device_now();

// Call recording; draws add the data they read to their record.
void record_call(const char* method, std::initializer_list<int64_t> args, const float* f, int nf);
inline void record(const char* method, std::initializer_list<int64_t> args, const float* f = nullptr, int nf = 0) {
  if (d3d_recording) record_call(method, args, f, nf);
}
void record_draw_data(UINT stride, const void* vertices, size_t bytes, const void* indices, UINT count,
                      UINT indexSize);
inline int64_t h(const void* p) { return (int64_t)(intptr_t)p; }

}  // namespace d3d9gl
