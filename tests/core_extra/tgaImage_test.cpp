// TGA images: rejected formats, short and oversized pixel data, the written header,
// the bottom-up row order of a save/load round trip and failed saves.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/tgaImage.h"
#include "test_env.h"

namespace {

// An 18-byte header followed by pixelBytes bytes counting up.
std::string make_tga(int type, int bpp, int w, int h, size_t pixelBytes, int idLen = 0, int descriptor = 8) {
  // The header starts as zeros, so fields not set below stay 0. Width and height are stored low
  // byte first: 0x1234 becomes 0x34 in byte 12 and 0x12 in byte 13.
  std::string s(18, '\0');
  s[0] = char(idLen);
  s[2] = char(type);
  s[12] = char(w & 0xFF);
  s[13] = char(w >> 8);
  s[14] = char(h & 0xFF);
  s[15] = char(h >> 8);
  s[16] = char(bpp);
  s[17] = char(descriptor);
  // The bytes run 1, 8, 15 and so on, wrapping at 256. As 7 is odd, the pattern repeats only after
  // 256 bytes, so pixels read from a slightly wrong offset do not compare equal.
  for (size_t i = 0; i < pixelBytes; ++i) s.push_back(char(i * 7 + 1));
  return s;
}

std::string temp_file(const char* name, const std::string& content) {
  // The directory is made on the first call and shared by the later ones, so tests need different
  // file names to keep their files apart.
  static const std::string dir = qmtest::make_temp_dir("tga");
  std::string path = dir + "/" + name;
  qmtest::write_file(path, content);
  return path;
}

// Reads through read_tga; returns the exception message, or "" on success.
std::string read_error(InputStream& s, int& w, int& h, DynArray<unsigned>& px) {
  // The arguments are references, so after a failure the caller can still check how far w, h and
  // px were filled. Exceptions of other types pass through and fail the test.
  try {
    read_tga(s, w, h, px);
  } catch (const InputStream::Exception& e) {
    return e.message;
  }
  return "";
}

// A stream that cannot tell its length (a pipe, a decoder...).
struct OpaqueStream : InputStream {
  // Members are initialised in the order they are declared, so bytes has to stand before inner,
  // which is built from its data pointer.
  std::string bytes;
  MemoryInputStream inner;
  explicit OpaqueStream(std::string d) : bytes(std::move(d)), inner(bytes.data(), int(bytes.size())) {}
  int readSome(void* b, int n) override { return inner.readSome(b, n); }
  void read(void* b, int n) override { inner.read(b, n); }
  int getPos() override { return inner.getPos(); }
  // Every seek throws, so a reader that tries to learn the length by going to the end gets an
  // exception, while reading and getPos still work.
  void seekTo(int) override { throw Exception("not seekable", -1); }
  void seekBy(int) override { throw Exception("not seekable", -1); }
  void seekToEnd(int) override { throw Exception("not seekable", -1); }
};

TEST(TgaImage, RejectsUnsupportedAndZeroSizedHeaders) {
  struct Case {
    const char* name;
    int type, bpp, w, h;
    const char* message;
  };
  const Case cases[] = {
      {"rle.tga", 10, 32, 2, 2, "unsupported TGA format"},
      {"rgb24.tga", 2, 24, 2, 2, "unsupported TGA format"},
      {"mapped.tga", 1, 8, 2, 2, "unsupported TGA format"},
      {"w0.tga", 2, 32, 0, 2, "zero-sized TGA image"},
      {"h0.tga", 2, 32, 2, 0, "zero-sized TGA image"},
  };
  for (const Case& c : cases) {
    std::string data = make_tga(c.type, c.bpp, c.w, c.h, 16);
    MemoryInputStream s(data.data(), int(data.size()));
    // The value -1 cannot come from a header, so finding it unchanged later proves that the sizes
    // were not written.
    int w = -1, h = -1;
    DynArray<unsigned> px;
    try {
      read_tga(s, w, h, px);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const InputStream::Exception& e) {
      EXPECT_STREQ(e.message, c.message) << c.name;
      // An offset of 18 means the header was read in full and rejected before a pixel was taken.
      EXPECT_EQ(e.offset, 18) << c.name;
    }
    EXPECT_EQ(w, -1) << c.name;  // sizes are set only once the header passed
    EXPECT_EQ(h, -1) << c.name;
    // The same bytes go through a file as well: load_tga turns the exception into a false result.
    EXPECT_FALSE(load_tga(temp_file(c.name, data).c_str(), w, h, px)) << c.name;
  }
}

TEST(TgaImage, ReadsPixelsInFileOrderRightAfterTheHeader) {
  // The ID length and the top-down descriptor are not looked at.
  std::string data = make_tga(2, 32, 2, 3, 24, 5, 0x28);
  MemoryInputStream s(data.data(), int(data.size()));
  int w = 0, h = 0;
  DynArray<unsigned> px;
  read_tga(s, w, h, px);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 3);
  ASSERT_EQ(px.size(), 6);
  // The pixels are compared from byte 18 on, although the header claims an ID of 5 bytes, so
  // skipping those bytes in read_tga would break this test.
  EXPECT_EQ(std::memcmp(px.data, data.data() + 18, 24), 0);
  EXPECT_EQ(s.getPos(), 18 + 24);
}

TEST(TgaImage, FileCutShortInItsPixelsFails) {
  // A 4 x 4 image needs 64 bytes and the file holds 58, so the data ends in the middle of a pixel.
  std::string path = temp_file("short.tga", make_tga(2, 32, 4, 4, 4 * 16 - 6));
  int w = 0, h = 0;
  DynArray<unsigned> px;
  FileInputStream f(path.c_str(), "rb");
  EXPECT_EQ(read_error(f, w, h, px), "error reading file");
  // The sizes are set before the pixels are read, so they hold the claimed 4 x 4 even though the
  // read failed.
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 4);
  EXPECT_FALSE(load_tga(path.c_str(), w, h, px));
  EXPECT_FALSE(load_tga((path + ".missing").c_str(), w, h, px));
}

TEST(TgaImage, HugeClaimedSizeAllocatesOnlyWhatTheDataHolds) {
  // The header claims 65535 x 65535 pixels, about 17 GB, but only 16 bytes follow, enough for 4
  // pixels. Hence the limit of 4 on px.cap wherever the stream can tell its length.
  const std::string data = make_tga(2, 32, 65535, 65535, 16);
  int w = 0, h = 0;
  {
    DynArray<unsigned> px;
    std::string path = temp_file("huge.tga", data);
    FileInputStream f(path.c_str(), "rb");
    EXPECT_EQ(read_error(f, w, h, px), "error reading file");
    EXPECT_EQ(w, 65535);
    EXPECT_LE(px.cap, 4);
    EXPECT_FALSE(load_tga(path.c_str(), w, h, px));
    EXPECT_LE(px.cap, 4);
  }
  {
    DynArray<unsigned> px;
    MemoryInputStream m(data.data(), int(data.size()));
    EXPECT_EQ(read_error(m, w, h, px), "read() outside of input memory region");
    EXPECT_LE(px.cap, 4);
  }
  {
    // More pixels than an array can count, from a stream of unknown length.
    DynArray<unsigned> px;
    OpaqueStream o(data);
    // The product 4294836225 is above the int limit of 2147483647. Without a length to check
    // against, the count itself is refused, and before anything is allocated.
    EXPECT_EQ(read_error(o, w, h, px), "TGA image too large");
    EXPECT_EQ(px.cap, 0);
  }
  {
    // 8192 x 8192 claimed (256 MiB), 16 bytes present: grown in chunks, not at once.
    DynArray<unsigned> px;
    OpaqueStream o(make_tga(2, 32, 8192, 8192, 16));
    EXPECT_EQ(read_error(o, w, h, px), "read() outside of input memory region");
    // The claim of 67108864 pixels fits an int, so it passes the count check. The capacity must
    // stay under an eighth of it, 8388608, when the data runs out.
    EXPECT_LT(int64_t(px.cap), int64_t(8192) * 8192 / 8);
  }
}

TEST(TgaImage, StreamOfUnknownLengthReadsWholeImage) {
  std::string data = make_tga(2, 32, 1500, 1000, 1500 * 1000 * 4);  // spans two read chunks
  OpaqueStream o(data);
  int w = 0, h = 0;
  DynArray<unsigned> px;
  read_tga(o, w, h, px);
  ASSERT_EQ(px.size(), 1500 * 1000);
  // Comparing all 6000000 bytes shows that the chunks join without a gap or a repeated part.
  EXPECT_EQ(std::memcmp(px.data, data.data() + 18, data.size() - 18), 0);
}

TEST(TgaImage, WrittenHeaderAndBottomUpRows) {
  // 3 x 2 pixels with a padded stride of 5 pixels.
  const unsigned img[2][5] = {{0x11111111, 0x22222222, 0x33333333, 0xDEAD, 0xDEAD},
                              {0x44444444, 0x55555555, 0x66666666, 0xDEAD, 0xDEAD}};
  MemoryOutputStream out;
  // The last argument is the stride in bytes: 5 pixels of 4 bytes make 20. The 0xDEAD padding must
  // not reach the output, which holds just 6 pixels after the header.
  write_tga(out, img, 3, 2, 20);
  ASSERT_EQ(out.data.size(), 18 + 24);
  const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 32, 8};
  EXPECT_EQ(std::memcmp(out.data.data, header, 18), 0);
  const unsigned rows[6] = {0x44444444, 0x55555555, 0x66666666, 0x11111111, 0x22222222, 0x33333333};
  EXPECT_EQ(std::memcmp(out.data.data + 18, rows, 24), 0);

  // A 16-bit size field holds 0x1234 little-endian.
  std::vector<unsigned> wide(0x1234, 7);
  MemoryOutputStream out2;
  write_tga(out2, wide.data(), 0x1234, 1, 0x1234 * 4);
  EXPECT_EQ(uint8_t(out2.data[12]), 0x34);
  EXPECT_EQ(uint8_t(out2.data[13]), 0x12);
}

TEST(TgaImage, SaveThenLoadReturnsRowsInReverseOrder) {
  const int W = 4, H = 3;
  unsigned img[H][W];
  // Each pixel carries its own position, for example 0xFF000203 for x = 3, y = 2, so swapped rows
  // or columns are noticed.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) img[y][x] = 0xFF000000u | unsigned(y << 8 | x);
  std::string path = qmtest::make_temp_dir("tga_save") + "/round.tga";
  ASSERT_TRUE(save_tga(path.c_str(), img, W, H, W * 4));
  EXPECT_EQ(qmtest::read_file(path).size(), size_t(18 + W * H * 4));
  int w = 0, h = 0;
  DynArray<unsigned> px;
  ASSERT_TRUE(load_tga(path.c_str(), w, h, px));
  EXPECT_EQ(w, W);
  EXPECT_EQ(h, H);
  ASSERT_EQ(px.size(), W * H);
  // Saving writes the bottom row first and loading keeps the file order, so the rows come back
  // reversed: loaded row 0 is row 2 of img. A caller that needs the original order has to flip
  // them.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) EXPECT_EQ(px[y * W + x], img[H - 1 - y][x]) << x << "," << y;
}

TEST(TgaImage, FailedSavesReturnFalse) {
  unsigned px[4] = {1, 2, 3, 4};
  EXPECT_FALSE(save_tga("/nonexistent-dir/x.tga", px, 2, 2, 8));
  // Small enough to sit in the C buffer: the failure only shows when it is flushed.
  EXPECT_FALSE(save_tga("/dev/full", px, 2, 2, 8));
  std::string dir = qmtest::make_temp_dir("tga_bad");
  struct Size {
    int w, h;
  };
  // 65536 does not fit the 16-bit size fields, where it would become 0. The array holds only 4
  // pixels, so these sizes must be refused before pixels are read from it.
  for (Size s : {Size{0, 2}, Size{2, 0}, Size{-1, 2}, Size{65536, 1}, Size{1, 65536}})
    EXPECT_FALSE(save_tga((dir + "/bad.tga").c_str(), px, s.w, s.h, 8)) << s.w << "x" << s.h;
}

}  // namespace
