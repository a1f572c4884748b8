// DDS files: the header checks for the layouts the program supports, level sizes
// computed from the format and dimensions (the header's pitch word is never
// trusted) and checked against the file, and the copy of every level into a
// managed texture.
#include "render/dds.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/debug.h"
#include "core/paths.h"
#include "render/texture.h"
#include "system/system.h"

// Turns a DDS file on disk into a managed texture: the whole file is read into memory, its header
// is checked and boiled down to a DdsInfo, and each mip level is copied into the texture under a
// lock. The header parse and the copy both size levels with dds_level_size, so the copy walks the
// same bytes that the parse has found to lie inside the file. No texture is created until the
// header has passed, and load_dds_texture answers a failure at any step with a debug message and
// null.
bool read_file_data(const char* path, DynArray<uint8_t>& out) {
  if (!path || sys::is_directory(path)) return false;
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(f) : -1;
  // The INT_MAX bound keeps the int passed to resize exact. An empty file succeeds with an empty
  // array, without a read.
  ok = ok && size >= 0 && size <= INT_MAX && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    out.resize(int(size));
    ok = size == 0 || std::fread(out.data, 1, size_t(size), f) == size_t(size);
  }
  std::fclose(f);
  return ok;
}

// Builds a little-endian word byte by byte, so p needs no alignment: bytes 44 58 54 31 give
// 0x31545844.
static uint32_t word_at(const uint8_t* p, int index) {
  const uint8_t* b = p + index * 4;
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

static bool is_dxt(D3DFORMAT f) { return f == D3DFMT_DXT1 || f == D3DFMT_DXT3 || f == D3DFMT_DXT5; }

static int bytes_per_pixel(D3DFORMAT f) { return f == D3DFMT_L8 ? 1 : 4; }

// Sizes below 1 count as 1, which lets callers shift dimensions down to zero. Compressed formats
// round up to whole 4x4 blocks: a 10x6 DXT1 level is 3 x 2 blocks of 8 bytes, 48 in all, while
// A8R8G8B8 takes 10 * 6 * 4 = 240.
int64_t dds_level_size(D3DFORMAT format, int w, int h) {
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  int64_t cols = w, rows = h, unit = bytes_per_pixel(format);
  if (is_dxt(format)) {
    cols = (cols + 3) / 4;
    rows = (rows + 3) / 4;
    unit = format == D3DFMT_DXT1 ? 8 : 16;
  }
  // Saturates rather than wraps: no file holds a level that large.
  int64_t size;
  if (__builtin_mul_overflow(cols, rows, &size) || __builtin_mul_overflow(size, unit, &size)) return INT64_MAX;
  return size;
}

// The supported pixel formats; D3DFMT_UNKNOWN for any other.
static D3DFORMAT pixel_format(const uint8_t* pf) {
  uint32_t flags = word_at(pf, 1), fourcc = word_at(pf, 2), bits = word_at(pf, 3);
  uint32_t r = word_at(pf, 4), g = word_at(pf, 5), b = word_at(pf, 6), a = word_at(pf, 7);
  if (flags & DDPF_FOURCC) {
    if (fourcc == MAKEFOURCC('D', 'X', 'T', '1')) return D3DFMT_DXT1;
    if (fourcc == MAKEFOURCC('D', 'X', 'T', '3')) return D3DFMT_DXT3;
    if (fourcc == MAKEFOURCC('D', 'X', 'T', '5')) return D3DFMT_DXT5;
    return D3DFMT_UNKNOWN;
  }
  if (flags & DDPF_RGB) {
    if (r != 0x00FF0000u || g != 0x0000FF00u || b != 0x000000FFu || bits != 32) return D3DFMT_UNKNOWN;
    // Without the alpha flag the alpha mask is ignored and the format is X8R8G8B8.
    if (flags & DDPF_ALPHAPIXELS) return a == 0xFF000000u ? D3DFMT_A8R8G8B8 : D3DFMT_UNKNOWN;
    return D3DFMT_X8R8G8B8;
  }
  if ((flags & DDPF_LUMINANCE) && bits == 8) return D3DFMT_L8;
  return D3DFMT_UNKNOWN;
}

// Writes info only after every check has passed, so a false return leaves it untouched.
bool parse_dds_header(const uint8_t* data, int length, DdsInfo& info) {
  if (!data || length < DDS_HEADER_BYTES || word_at(data, 0) != DDS_MAGIC) return false;
  const uint8_t* hdr = data + 4;  // 31 words
  uint32_t size = word_at(hdr, 0), flags = word_at(hdr, 1), height = word_at(hdr, 2), width = word_at(hdr, 3);
  uint32_t mipCount = word_at(hdr, 6);
  const uint8_t* pf = hdr + 18 * 4;
  uint32_t caps = word_at(hdr, 26), caps2 = word_at(hdr, 27);
  if (size != 124 || word_at(pf, 0) != 32) return false;
  const uint32_t required = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  // A nonzero caps2 marks cube maps and volume textures, whose extra faces or slices the single
  // mip chain summed below would not cover.
  if ((flags & required) != required || !(caps & DDSCAPS_TEXTURE) || caps2 != 0) return false;
  if ((flags & DDSD_PITCH) && (flags & DDSD_LINEARSIZE)) return false;
  if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX) return false;

  D3DFORMAT format = pixel_format(pf);
  if (format == D3DFMT_UNKNOWN) return false;

  // Every level must lie inside the file; the sum stops as soon as it cannot.
  int64_t avail = int64_t(length) - DDS_HEADER_BYTES;
  // The mip count is read only when the caps announce mipmaps; a count of 0 means the one base
  // level.
  uint32_t levels = (caps & DDSCAPS_MIPMAP) ? mipCount : 1;
  if (levels == 0) levels = 1;
  int64_t total = 0;
  for (uint32_t i = 0; i < levels; i++) {
    // Shifting a 32-bit value by 32 or more is undefined, so levels from 31 on pass 0, which is
    // sized as 1. Nothing is lost, as a dimension of at most INT_MAX is already 0 after 31 shifts.
    int w = i < 31 ? int(width >> i) : 0, h = i < 31 ? int(height >> i) : 0;
    int64_t size = dds_level_size(format, w, h);
    // Comparing with the bytes left, instead of adding first, keeps total from overflowing even
    // for a saturated size. It also bounds the loop: each level takes at least one byte, so a huge
    // mip count ends once the file is used up.
    if (size > avail - total) return false;
    total += size;
  }

  info.dataStart = DDS_HEADER_BYTES;
  info.level0Size = dds_level_size(format, int(width), int(height));
  info.totalSize = total;
  info.format = format;
  info.width = int(width);
  info.height = int(height);
  info.levels = int(levels);
  return true;
}

Texture* load_dds_texture(const char* path) {
  TempString<260> full = make_full_path(path);
  DynArray<uint8_t> file;
  if (!read_file_data(full, file)) {
    debug("Error loading file '%s'", full.c_str());
    return nullptr;
  }
  DdsInfo info;
  if (!parse_dds_header(file.data, file.size(), info)) {
    debug("Texture '%s' is not a DDS", full.c_str());
    return nullptr;
  }
  Texture* t = create_texture(info.width, info.height, info.levels, 0, info.format, D3DPOOL_MANAGED);
  if (!t) {
    debug("Error creating texture from '%s'", full.c_str());
    return nullptr;
  }

  const uint8_t* src = file.data + info.dataStart;
  bool dxt = is_dxt(info.format);
  for (int i = 0; i < info.levels; i++) {
    int w = i < 31 ? info.width >> i : 0, h = i < 31 ? info.height >> i : 0;
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    D3DLOCKED_RECT lr;
    HRESULT hr = t->tex->LockRect(UINT(i), &lr, nullptr, 0);
    if (FAILED(hr)) {
      debug("error loading texture '%s' (code 0x%08X)", full.c_str(), unsigned(hr));
      // Levels already filled go with the texture, so the caller gets a complete chain or null.
      release_texture(t);
      return nullptr;
    }
    // Rows of pixels, or of 4x4 blocks, tightly packed in the file, written at the locked pitch.
    int rows = dxt ? (h + 3) / 4 : h;
    // The division is exact: 48 bytes in 2 block rows are 24 a row. Rows are copied singly because
    // the locked pitch may be wider than the packed row.
    size_t rowBytes = size_t(dds_level_size(info.format, w, h) / rows);
    uint8_t* dst = static_cast<uint8_t*>(lr.pBits);
    for (int y = 0; y < rows; y++) std::memcpy(dst + size_t(y) * size_t(lr.Pitch), src + size_t(y) * rowBytes, rowBytes);
    src += size_t(rows) * rowBytes;
    t->tex->UnlockRect(UINT(i));
  }
  debug("loaded DDS texture '%s'", full.c_str());
  return t;
}
