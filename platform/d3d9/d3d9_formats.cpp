// The Direct3D formats the layer knows: their GL storage, the byte layout a lock
// exposes (D3D9's, little-endian), and the channels D3D9 fills with 1.
#include "d3d9_gl.h"

namespace d3d9gl {

namespace {
// Each array lists, for sampled red, green, blue and alpha in turn, the stored channel or constant
// that GL returns.
constexpr GLint RGBA[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
constexpr GLint RG11[4] = {GL_RED, GL_GREEN, GL_ONE, GL_ONE};
constexpr GLint R111[4] = {GL_RED, GL_ONE, GL_ONE, GL_ONE};
constexpr GLint RGB1[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ONE};
// Luminance is stored once, in red, and read back as grey with full alpha.
constexpr GLint LLL1[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
// The single stored byte is the alpha here, so it is fetched from red while the colour reads as 0,
// not 1.
constexpr GLint A000[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};

// The table fills these fields by position, so their order must match its rows. For compressed
// formats, bytes counts one 4x4 block, and upload and type are 0 because GL takes compressed data
// without them.
struct Row {
  D3DFORMAT f;
  GLenum internal, upload, type;
  int bytes;
  bool compressed, depth, stencil, renderable;
  const GLint* swz;
};
// A8R8G8B8 is B, G, R, A in memory: GL's BGRA bytes. The packed 16-bit formats keep
// blue in the low bits, which the _REV types with BGRA order give.
constexpr Row rows[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, false, true, RGBA},
    {D3DFMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, false, true, RGB1},
    {D3DFMT_A8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false, false, true, RGBA},
    {D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, false, false, false, true, RGBA},
    {D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false, false, true, RGBA},
    {D3DFMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false, false, true, RGB1},
    {D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false, false, false, true, RGBA},
    {D3DFMT_G16R16, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, false, false, false, true, RG11},
    {D3DFMT_A16B16G16R16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, false, false, false, true, RGBA},
    {D3DFMT_R16F, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, false, false, false, true, R111},
    {D3DFMT_G16R16F, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, false, false, false, true, RG11},
    {D3DFMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false, false, false, true, RGBA},
    {D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, 4, false, false, false, true, R111},
    {D3DFMT_G32R32F, GL_RG32F, GL_RG, GL_FLOAT, 8, false, false, false, true, RG11},
    {D3DFMT_A32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false, false, false, true, RGBA},
    {D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false, false, false, LLL1},
    {D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false, false, false, A000},
    {D3DFMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8, true, false, false, false, RGBA},
    {D3DFMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, true, false, false, false, RGBA},
    {D3DFMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, true, false, false, false, RGBA},
    {D3DFMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false, true, true, true, RGBA},
    {D3DFMT_D24X8, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, false, true, false, true, RGBA},
    {D3DFMT_D16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false, true, false, true, RGBA},
};

FormatInfo make(const Row& r) {
  FormatInfo fi{r.f, r.internal, r.upload, r.type, r.bytes, r.compressed, r.depth, r.stencil, r.renderable, {}};
  // An array member can't be initialised from a pointer, so the four entries are copied one by
  // one.
  for (int i = 0; i < 4; i++) fi.swizzle[i] = r.swz[i];
  return fi;
}

// The entries are built once and stay const, so pointers into them remain valid until the
// program's static objects are destroyed.
struct Table {
  FormatInfo infos[sizeof(rows) / sizeof(rows[0])];
  Table() {
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); i++) infos[i] = make(rows[i]);
  }
};
const Table table;
}  // namespace

// A linear scan over the table; the first match wins. The caller gets a pointer into the shared
// table and must not free it.
const FormatInfo* format_info(D3DFORMAT f) {
  for (const FormatInfo& fi : table.infos)
    if (fi.format == f) return &fi;
  return nullptr;
}

// Size of a mip level, halved per level and rounded down but never below 1: 5 gives 5, 2, 1, 1.
UINT level_dim(UINT size, UINT level) {
  // Shifting a 32-bit value by 32 or more is undefined in C++, hence the guard.
  UINT d = level < 32 ? size >> level : 0;
  return d ? d : 1;
}

// fi must not be null. Partial blocks count as whole: a DXT1 row 5 pixels wide takes 2 blocks, 16
// bytes. Uncompressed rows get no padding, so 3 pixels of R5G6B5 take 6 bytes.
UINT row_pitch(const FormatInfo* fi, UINT w) {
  if (fi->compressed) return ((w + 3) / 4) * fi->block_bytes;
  return w * fi->block_bytes;
}

UINT row_count(const FormatInfo* fi, UINT h) { return fi->compressed ? (h + 3) / 4 : h; }

// The cast widens before multiplying: 16384 x 16384 at 16 bytes per pixel is 2^32 bytes, which
// would wrap to 0 in 32 bits.
size_t level_bytes(const FormatInfo* fi, UINT w, UINT h) { return (size_t)row_pitch(fi, w) * row_count(fi, h); }

}  // namespace d3d9gl
