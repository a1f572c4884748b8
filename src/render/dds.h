// DDS texture files: header checks for the supported layouts (DXT1/3/5, 32-bit
// ARGB and XRGB, 8-bit luminance), level sizes checked against the file, and the
// load of every mip level into a managed texture.
#pragma once
#include <cstdint>

#include "cont/zu_dynArray.h"
#include "d3d9/d3d9.h"

struct Texture;

#define DDS_MAGIC 0x20534444u  // "DDS "
#define DDS_HEADER_BYTES 128   // magic and the 124-byte header

#define DDSD_CAPS 0x1
#define DDSD_HEIGHT 0x2
#define DDSD_WIDTH 0x4
#define DDSD_PITCH 0x8
#define DDSD_PIXELFORMAT 0x1000
#define DDSD_MIPMAPCOUNT 0x20000
#define DDSD_LINEARSIZE 0x80000
#define DDPF_ALPHAPIXELS 0x1
#define DDPF_FOURCC 0x4
#define DDPF_RGB 0x40
#define DDPF_LUMINANCE 0x20000
#define DDSCAPS_COMPLEX 0x8
#define DDSCAPS_TEXTURE 0x1000
#define DDSCAPS_MIPMAP 0x400000

// The header as parsed: where the image data starts, level 0's byte size, the
// texture format, size and mip levels. totalSize is the whole mip chain's bytes.
struct DdsInfo {
  int dataStart;
  int64_t level0Size;
  int64_t totalSize;
  D3DFORMAT format;
  int width, height;
  int levels;
};

bool read_file_data(const char* path, DynArray<uint8_t>& out);
// False ("not a DDS") for an unsupported layout or a file too short for its levels.
bool parse_dds_header(const uint8_t* data, int length, DdsInfo& info);
// Byte size of one level of a texture of the given format (64-bit, never negative).
int64_t dds_level_size(D3DFORMAT format, int w, int h);
Texture* load_dds_texture(const char* path);
