// DDS files: headers accepted and rejected (generated fixtures, truncated files,
// sizes that would overflow), and loads that fill every mip level.
#include <cstring>
#include <vector>

#include "dds_fixture.h"
#include "device_fixture.h"

using rdtest::DdsLayout;
using rdtest::DeviceTest;
using rdtest::dxt_layout;

namespace {

// Keeps the default masks and flags, giving a valid single-level file of 4 bytes per pixel: 4x4
// needs 64 bytes of data.
DdsLayout argb(uint32_t w, uint32_t h) {
  DdsLayout s;
  s.width = w;
  s.height = h;
  return s;
}

// One byte per pixel, with the red mask alone describing it; the other masks must be cleared
// because argb() leaves the 32-bit defaults in them.
DdsLayout luminance(uint32_t w, uint32_t h) {
  DdsLayout s = argb(w, h);
  s.pfFlags = DDPF_LUMINANCE;
  s.bits = 8;
  s.r = 0xFF;
  s.g = s.b = s.a = 0;
  return s;
}

// The layout is taken by value and returned changed, so a case can start from a valid header and
// alter just the fields it is about.
template <class F>
DdsLayout with(DdsLayout s, F change) {
  change(s);
  return s;
}

// The last three fields are read only for accepted headers, so rejected rows stop after `ok` and
// leave them at their defaults.
struct HeaderCase {
  const char* name;
  DdsLayout layout;
  int64_t data;  // bytes after the header
  bool ok;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  int levels = 0;
  int64_t level0 = 0;
};

TEST(DdsHeader, AcceptedAndRejected) {
  // Level 0 has 64x64 blocks of 8 bytes, or 32768. The last three terms are equal because 4x4, 2x2
  // and 1x1 each still take one whole block.
  const int64_t dxt1_chain = 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8;
  // Each side halves on its own and stops at 1, so after 8x2 come 4x1, 2x1 and 1x1: nine levels in
  // all.
  const int64_t argb_256x64_chain = 4 * (256 * 64 + 128 * 32 + 64 * 16 + 32 * 8 + 16 * 4 + 8 * 2 + 4 + 2 + 1);
  // Accepted layouts come first, then rejected ones. The cube map row supplies data for all six
  // faces, so it can't be refused merely for being short. In the last row a 1x1 level needs a
  // single byte however often it repeats, so the data size alone would not quickly bound the
  // count.
  const HeaderCase cases[] = {
      {"DXT1 256x256 with 9 levels", dxt_layout("DXT1", 256, 256, 9), dxt1_chain, true, D3DFMT_DXT1, 9, 32768},
      {"DXT3 8x8", dxt_layout("DXT3", 8, 8, 0), 64, true, D3DFMT_DXT3, 1, 64},
      {"DXT5 5x3 rounds up to whole blocks", dxt_layout("DXT5", 5, 3, 0), 32, true, D3DFMT_DXT5, 1, 32},
      {"A8R8G8B8", argb(4, 4), 64, true, D3DFMT_A8R8G8B8, 1, 64},
      {"X8R8G8B8 without alpha pixels", with(argb(4, 2), [](DdsLayout& s) { s.pfFlags = DDPF_RGB; s.a = 0; }), 32, true,
       D3DFMT_X8R8G8B8, 1, 32},
      {"L8", luminance(3, 3), 9, true, D3DFMT_L8, 1, 9},
      {"256x64 halves each side to 1", with(argb(256, 64), [](DdsLayout& s) { s.mips = 9; s.caps |= DDSCAPS_MIPMAP; }),
       argb_256x64_chain, true, D3DFMT_A8R8G8B8, 9, 65536},
      {"mip count 0 means 1", with(luminance(4, 4), [](DdsLayout& s) { s.caps |= DDSCAPS_MIPMAP; }), 16, true, D3DFMT_L8,
       1, 16},
      {"mip count without mipmap caps is 1 level", with(luminance(4, 4), [](DdsLayout& s) { s.mips = 3; }), 16, true,
       D3DFMT_L8, 1, 16},
      {"pitch word is not trusted", with(argb(4, 4), [](DdsLayout& s) { s.flags |= DDSD_PITCH; s.pitch = 1; }), 64, true,
       D3DFMT_A8R8G8B8, 1, 64},
      {"linear size word is not trusted",
       with(dxt_layout("DXT1", 4, 4, 0), [](DdsLayout& s) { s.flags |= DDSD_LINEARSIZE; s.pitch = 0xFFFFFFFF; }), 8, true,
       D3DFMT_DXT1, 1, 8},
      {"trailing bytes are ignored", argb(2, 2), 100, true, D3DFMT_A8R8G8B8, 1, 16},

      {"bad magic", with(argb(4, 4), [](DdsLayout& s) { s.magic = 0x20534443; }), 64, false},
      {"header size", with(argb(4, 4), [](DdsLayout& s) { s.headerSize = 123; }), 64, false},
      {"pixel format size", with(argb(4, 4), [](DdsLayout& s) { s.pfSize = 0; }), 64, false},
      {"width flag missing", with(argb(4, 4), [](DdsLayout& s) { s.flags &= ~DDSD_WIDTH; }), 64, false},
      {"texture caps missing", with(argb(4, 4), [](DdsLayout& s) { s.caps = 0; }), 64, false},
      {"cube map", with(argb(4, 4), [](DdsLayout& s) { s.caps2 = 0x200 | 0xFC00; }), 64 * 6, false},
      {"volume", with(argb(4, 4), [](DdsLayout& s) { s.caps2 = 0x200000; }), 64, false},
      {"pitch and linear size together",
       with(argb(4, 4), [](DdsLayout& s) { s.flags |= DDSD_PITCH | DDSD_LINEARSIZE; s.pitch = 16; }), 64, false},
      {"24-bit RGB", with(argb(4, 4), [](DdsLayout& s) { s.pfFlags = DDPF_RGB; s.bits = 24; }), 48, false},
      {"BGR mask order", with(argb(4, 4), [](DdsLayout& s) { s.r = 0xFF; s.b = 0xFF0000; }), 64, false},
      {"alpha mask elsewhere", with(argb(4, 4), [](DdsLayout& s) { s.a = 0xFF; }), 64, false},
      {"other FourCC", dxt_layout("DXT2", 4, 4, 0), 16, false},
      {"16-bit luminance", with(luminance(4, 4), [](DdsLayout& s) { s.bits = 16; }), 32, false},
      {"no pixel format flags", with(argb(4, 4), [](DdsLayout& s) { s.pfFlags = 0; }), 64, false},
      {"width 0", argb(0, 4), 64, false},
      {"height 0", argb(4, 0), 64, false},
      {"one byte short", argb(4, 4), 63, false},
      {"mip chain one byte short", dxt_layout("DXT1", 256, 256, 9), dxt1_chain - 1, false},
      {"no data at all", luminance(1, 1), 0, false},
      {"sizes that overflow 32 bits", dxt_layout("DXT5", 0x7FFFFFFF, 0x7FFFFFFF, 0), 4096, false},
      {"sizes that overflow 64 bits of products", argb(0x7FFFFFFF, 0x7FFFFFFF), 4096, false},
      {"width beyond int", argb(0x80000000u, 1), 4096, false},
      {"endless mip count", with(luminance(1, 1), [](DdsLayout& s) { s.mips = 0xFFFFFFFF; s.caps |= DDSCAPS_MIPMAP; }),
       1000, false},
  };
  for (const HeaderCase& c : cases) {
    std::string file = rdtest::dds_file(c.layout, c.data);
    DdsInfo info{};
    bool ok = parse_dds_header(reinterpret_cast<const uint8_t*>(file.data()), int(file.size()), info);
    // The verdict is asserted before any field is read, since the expected fields mean something
    // only for an accepted header.
    ASSERT_EQ(ok, c.ok) << c.name;
    if (!ok) continue;
    EXPECT_EQ(info.format, c.format) << c.name;
    EXPECT_EQ(info.levels, c.levels) << c.name;
    EXPECT_EQ(info.level0Size, c.level0) << c.name;
    // Image data starts after the 4-byte magic and 31 header words of 4 bytes: 4 + 124 = 128.
    EXPECT_EQ(info.dataStart, 128) << c.name;
    EXPECT_EQ(info.width, int(c.layout.width)) << c.name;
    EXPECT_EQ(info.height, int(c.layout.height)) << c.name;
  }
}

// The file itself is valid, so only the length passed in can cause the refusal: 4 covers just the
// magic and 127 is one byte less than the header. The null pointer comes with a sufficient length,
// so it needs a check of its own.
TEST(DdsHeader, ShortFilesAreNotDds) {
  std::string file = rdtest::dds_file(argb(1, 1), 4);
  DdsInfo info{};
  for (int len : {0, 3, 4, 127}) EXPECT_FALSE(parse_dds_header(reinterpret_cast<const uint8_t*>(file.data()), len, info)) << len;
  EXPECT_FALSE(parse_dds_header(nullptr, 200, info));
}

// Compressed sizes count whole 4x4 blocks: 9x4 in DXT3 is 3 blocks by 1, at 16 bytes each, or 48.
TEST(DdsHeader, LevelSizes) {
  EXPECT_EQ(dds_level_size(D3DFMT_DXT1, 2, 2), 8);
  EXPECT_EQ(dds_level_size(D3DFMT_DXT1, 1, 1), 8);
  EXPECT_EQ(dds_level_size(D3DFMT_DXT5, 1, 1), 16);
  EXPECT_EQ(dds_level_size(D3DFMT_DXT3, 9, 4), 48);
  EXPECT_EQ(dds_level_size(D3DFMT_L8, 7, 3), 21);
  // Nearly 2^62 pixels of 4 bytes come close to 2^64, more than a signed 64-bit size can hold.
  EXPECT_EQ(dds_level_size(D3DFMT_X8R8G8B8, 0x7FFFFFFF, 0x7FFFFFFF), INT64_MAX);  // saturates
  // The side rounds up to 2^29 blocks, so the result is 2^62 and still fits. Adding 3 to this
  // width in 32-bit int arithmetic would overflow, so the rounding needs a wider type.
  EXPECT_EQ(dds_level_size(D3DFMT_DXT5, 0x7FFFFFFF, 0x7FFFFFFF), int64_t(0x20000000) * 0x20000000 * 16);
}

// Reads level `level` of a loaded texture back and compares it with the file's bytes.
void expect_level(Texture* t, int level, const std::string& file, size_t at, int rows, int rowBytes) {
  D3DLOCKED_RECT lr;
  ASSERT_EQ(t->tex->LockRect(UINT(level), &lr, nullptr, D3DLOCK_READONLY), D3D_OK) << level;
  // Rows are compared one at a time because the locked texture may pad them to its own pitch,
  // while rows in the file follow each other without gaps.
  for (int y = 0; y < rows; y++)
    ASSERT_EQ(std::memcmp(static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch, file.data() + at + size_t(y) * rowBytes,
                          size_t(rowBytes)),
              0)
        << "level " << level << " row " << y;
  t->tex->UnlockRect(UINT(level));
}

// GoogleTest builds a new fixture object for each test, so the initialiser of `dir` runs again
// every time.
class DdsLoadTest : public DeviceTest {
 protected:
  std::string dir = qmtest::make_temp_dir("dds");
  std::string write(const char* name, const std::string& content) {
    std::string path = dir + "/" + name;
    qmtest::write_file(path, content);
    return path;
  }
};

// Walks the file and the mip chain side by side, so a level loaded from the wrong offset or with
// the wrong size shows up as a mismatch.
TEST_F(DdsLoadTest, Dxt1FillsAllNineLevels) {
  const int64_t chain = 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8;
  std::string file = rdtest::dds_file(dxt_layout("DXT1", 256, 256, 9), chain, 5);
  std::string path = write("chain.dds", file);
  Texture* t = load_dds_texture(path.c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->levels, 9);
  EXPECT_EQ(t->format, D3DFMT_DXT1);
  EXPECT_EQ(t->pool, int(D3DPOOL_MANAGED));
  EXPECT_EQ(t->tex->GetLevelCount(), 9u);
  size_t at = 128;
  // The texture is square, so one width serves for both sides; it stops at 1 to match the smallest
  // level.
  for (int level = 0, w = 256; level < 9; level++, w = w > 1 ? w / 2 : 1) {
    int blocks = std::max(1, (w + 3) / 4);
    expect_level(t, level, file, at, blocks, blocks * 8);
    at += size_t(blocks) * blocks * 8;
  }
  // The walk must end exactly at the file's end, which confirms that the block arithmetic here
  // agrees with the sum in `chain`.
  EXPECT_EQ(at, file.size());
  EXPECT_NE(new_log().find("loaded DDS texture '" + path + "'\n"), std::string::npos);
  release_texture(t);
}

// Odd widths show that file rows carry no padding: 5 pixels of 4 bytes make 20-byte rows, and 3
// luminance pixels make 3-byte rows.
TEST_F(DdsLoadTest, UncompressedRowsArePackedInTheFile) {
  DdsLayout s = argb(5, 3);
  s.mips = 2;
  // Without this bit the mip count is ignored and the file counts as one level. DDSD_MIPMAPCOUNT
  // stays unset, as the loader does not need it.
  s.caps |= DDSCAPS_MIPMAP;
  std::string file = rdtest::dds_file(s, 5 * 3 * 4 + 2 * 1 * 4, 9);
  Texture* t = load_dds_texture(write("argb.dds", file).c_str());
  ASSERT_NE(t, nullptr);
  expect_level(t, 0, file, 128, 3, 20);
  // Level 0 takes 3 rows of 20 bytes, so level 1 starts 60 bytes into the data; 5x3 halves to 2x1,
  // a single row of 8 bytes.
  expect_level(t, 1, file, 128 + 60, 1, 8);
  release_texture(t);

  std::string lum = rdtest::dds_file(luminance(3, 3), 9, 3);
  Texture* l = load_dds_texture(write("lum.dds", lum).c_str());
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->format, D3DFMT_L8);
  expect_level(l, 0, lum, 128, 3, 3);
  release_texture(l);
}

// Each file fails at a different stage (reading, parsing the header, creating the texture), and
// each stage has its own log message.
TEST_F(DdsLoadTest, FailuresAreLoggedAndLeaveNoRecord) {
  std::string missing = dir + "/missing.dds";
  EXPECT_EQ(load_dds_texture(missing.c_str()), nullptr);
  // Level 0 of a 64x64 DXT1 image alone needs 16 x 16 x 8 = 2048 bytes, far more than the 100
  // given.
  std::string truncated = write("short.dds", rdtest::dds_file(dxt_layout("DXT1", 64, 64, 7), 100));
  EXPECT_EQ(load_dds_texture(truncated.c_str()), nullptr);
  // Header and data agree here, so parsing succeeds and only the creation of the texture can fail.
  std::string huge = write("huge.dds", rdtest::dds_file(luminance(20000, 1), 20000));  // beyond the device
  EXPECT_EQ(load_dds_texture(huge.c_str()), nullptr);
  std::string log = new_log();
  EXPECT_NE(log.find("Error loading file '" + missing + "'\n"), std::string::npos);
  EXPECT_NE(log.find("Texture '" + truncated + "' is not a DDS\n"), std::string::npos);
  EXPECT_NE(log.find("Error creating texture from '" + huge + "'\n"), std::string::npos);
  // The table must be empty, including the record of the load that got as far as creating its
  // texture.
  for (const Texture& t : textures) EXPECT_FALSE(t.used);
}

TEST(DdsFiles, ReadWholeFile) {
  std::string dir = qmtest::make_temp_dir("read");
  // The length is given explicitly because a string built from the literal alone would stop at the
  // zero byte.
  qmtest::write_file(dir + "/f", std::string("abc\0def", 7));
  DynArray<uint8_t> data;
  ASSERT_TRUE(read_file_data((dir + "/f").c_str(), data));
  ASSERT_EQ(data.size(), 7);
  EXPECT_EQ(std::memcmp(data.data, "abc\0def", 7), 0);
  qmtest::write_file(dir + "/empty", "");
  // An empty file is a success of size 0, not an error. The array still holds the 7 bytes of the
  // previous read, so this also shows that old contents are dropped.
  EXPECT_TRUE(read_file_data((dir + "/empty").c_str(), data));
  EXPECT_EQ(data.size(), 0);
  EXPECT_FALSE(read_file_data((dir + "/none").c_str(), data));
  EXPECT_FALSE(read_file_data(dir.c_str(), data));  // a folder is no file
}

}  // namespace
