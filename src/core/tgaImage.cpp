// TGA reading and writing: the 18-byte header, its checks, pixel data read in chunks
// bounded by what the stream holds, rows written bottom-up.
#include "core/tgaImage.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "core/crashReport.h"
#include "core/paths.h"

namespace {

constexpr int TGA_HEADER_SIZE = 18;
constexpr int TGA_TRUE_COLOR = 2;
constexpr int64_t READ_CHUNK_PIXELS = 1 << 20;  // 4 MiB per read

// Bytes left in the stream, or -1 when the stream cannot tell.
int64_t bytes_left(InputStream& s) {
  if (auto* m = dynamic_cast<MemoryInputStream*>(&s)) return std::max<int64_t>(0, int64_t(m->size) - m->pos);
  auto* f = dynamic_cast<FileInputStream*>(&s);
  if (!f || !f->file) return -1;
  long pos = std::ftell(f->file);
  if (pos < 0 || std::fseek(f->file, 0, SEEK_END) != 0) return -1;  // a pipe, say
  long end = std::ftell(f->file);
  if (std::fseek(f->file, pos, SEEK_SET) != 0) throw InputStream::Exception("file seek error", -1);
  return end < pos ? -1 : int64_t(end) - pos;
}

// Reads count pixels into pixels[0..count). Sized once when the stream's length is
// known; otherwise grown as the data arrives, so a false size costs no more than the data.
void read_pixels(InputStream& s, DynArray<unsigned>& pixels, int32_t count, bool sized) {
  if (sized) pixels.resize(count);
  for (int32_t done = 0; done < count;) {
    int32_t n = int32_t(std::min<int64_t>(count - done, READ_CHUNK_PIXELS));
    if (!sized) {
      if (pixels.cap < done + n) pixels.reserve(int32_t(std::min<int64_t>(count, std::max<int64_t>(int64_t(pixels.cap) * 2, done + n))));
      pixels.resize(done + n);
    }
    s.read(pixels.data + done, n * 4);
    done += n;
  }
}

}  // namespace

void read_tga(InputStream& s, int& width, int& height, DynArray<unsigned>& pixels) {
  uint8_t h[TGA_HEADER_SIZE];
  s.read(h, TGA_HEADER_SIZE);
  if (h[2] != TGA_TRUE_COLOR || h[16] != 32) throw InputStream::Exception("unsupported TGA format", s.getPos());
  int w = h[12] | h[13] << 8;
  int ht = h[14] | h[15] << 8;
  if (w == 0 || ht == 0) throw InputStream::Exception("zero-sized TGA image", s.getPos());
  width = w;
  height = ht;

  // Up to 65535 x 65535 pixels (16 GiB): never allocate for more than the stream holds.
  int64_t count = int64_t(w) * ht;
  int64_t left = bytes_left(s);
  int64_t fit = left < 0 ? count : std::min(count, left / 4);
  if (fit > INT32_MAX) throw InputStream::Exception("TGA image too large", s.getPos());
  read_pixels(s, pixels, int32_t(fit), left >= 0);
  if (fit < count) {
    // Fewer bytes than one more pixel remain: the stream reports its own short read.
    unsigned tail;
    s.read(&tail, 4);
    throw InputStream::Exception("error reading file", s.getPos());
  }
}

void write_tga(OutputStream& s, const void* pixels, int width, int height, int stride) {
  // The header holds 16-bit sizes; anything else would not describe the rows written.
  if (width < 1 || width > 0xFFFF || height < 1 || height > 0xFFFF)
    throw OutputStream::Exception("TGA image size out of range", s.getPos());
  uint8_t h[TGA_HEADER_SIZE] = {};
  h[2] = TGA_TRUE_COLOR;
  h[12] = uint8_t(width);
  h[13] = uint8_t(width >> 8);
  h[14] = uint8_t(height);
  h[15] = uint8_t(height >> 8);
  h[16] = 32;
  h[17] = 8;  // 8 alpha bits, rows from the bottom up
  s.write(h, TGA_HEADER_SIZE);
  const char* base = static_cast<const char*>(pixels);
  for (int y = height - 1; y >= 0; --y) s.write(base + ptrdiff_t(y) * stride, width * 4);
}

bool load_tga(const char* path, int& width, int& height, DynArray<unsigned>& pixels) {
  FileInputStream in;
  if (!in.open(make_full_path(path), "rb")) return false;
  try {
    read_tga(in, width, height, pixels);
  } catch (const StreamIOException&) {
    return false;
  } catch (const MyException&) {
    return false;
  }
  return true;
}

bool save_tga(const char* path, const void* pixels, int width, int height, int stride) {
  FileOutputStream out;
  if (!out.open(make_full_path(path), "wb")) return false;
  try {
    write_tga(out, pixels, width, height, stride);
  } catch (const StreamIOException&) {
    return false;
  } catch (const MyException&) {
    return false;
  }
  // The buffered tail is written by the close: its failure is a failed save as well.
  try {
    out.close();
  } catch (const StreamIOException&) {
    return false;
  }
  return true;
}
