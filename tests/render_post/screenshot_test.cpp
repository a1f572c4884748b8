// Screenshots: the file name from the local time, the PNG writer (stride, paths,
// failures), and the whole capture of the presented frame: opaque, colours kept,
// clipped to the desktop, nothing for a window off the screen, the Print Screen key.
#include <regex>

#include "core/input.h"
#include "post_fixture.h"
#include "render/screenshot.h"

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

using namespace pftest;

namespace {

// The header fields come straight from the file's bytes and the pixels from the decoder, which
// expands to four channels. Only colour_type therefore tells whether the file itself stores alpha.
struct Png {
  int w = 0, h = 0;
  int depth = 0, colour_type = 0;
  std::vector<uint32_t> rgba;  // 0xAABBGGRR as stored: bytes R, G, B, A

  // Row 0 is the top row. There is no bounds check, so rgba has to be filled first.
  uint32_t at(int x, int y) const { return rgba[size_t(y) * w + x]; }
};

// PNG stores its integers high byte first. The casts through uint8_t matter where char is signed:
// a byte of 0x80 or more would otherwise extend its sign over the higher bytes. Bytes 00 00 01 40
// give 320.
uint32_t be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint32_t(uint8_t(s[at + 3]));
}

Png read_png(const std::string& path) {
  Png png;
  std::string bytes = qmtest::read_file(path);
  // 33 bytes are the 8-byte signature plus the whole IHDR chunk: length 4, type 4, data 13,
  // checksum 4. EXPECT does not stop the function, so the return below keeps the fixed offsets
  // inside the string.
  EXPECT_GE(bytes.size(), 33u);
  if (bytes.size() < 33) return png;
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(bytes.substr(12, 4), "IHDR");
  // The IHDR data starts at 16, after signature, length and type: width, height, then one byte
  // each for bit depth and colour type.
  png.w = int(be32(bytes, 16));
  png.h = int(be32(bytes, 20));
  png.depth = uint8_t(bytes[24]);
  png.colour_type = uint8_t(bytes[25]);
  int w, h, n;
  // The last argument forces RGBA output; n receives the channel count of the file and is not
  // used.
  unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()),
                                            &w, &h, &n, 4);
  EXPECT_NE(px, nullptr);
  if (!px) return png;
  EXPECT_EQ(w, png.w);
  EXPECT_EQ(h, png.h);
  png.rgba.resize(size_t(w) * h);
  std::memcpy(png.rgba.data(), px, png.rgba.size() * 4);
  stbi_image_free(px);
  return png;
}

// Red sits in the lowest byte, so on a little-endian machine the value equals the four bytes
// copied from the decoder. Direct3D clear colours are 0xAARRGGBB instead, with red and blue the
// other way round.
constexpr uint32_t RGBA(int r, int g, int b, int a) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24; }

class ScreenshotTest : public PostTest {
 protected:
  std::string shots;
  D3DDISPLAYMODE desktop{};

  void SetUp() override {
    PostTest::SetUp();
    shots = get_appdata_folder_path("shots").c_str();
    // Tests count the files in this folder, so shots left by an earlier test must go. A missing
    // folder is no error here.
    fs::remove_all(shots);
    ASSERT_EQ(direct3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
    // Leaves room for the 320 pixel window at x 40, so those captures are not clipped at the right
    // edge.
    ASSERT_GT(int(desktop.Width), W + 100);
  }

  void move_window(int x, int y) {
    SetWindowPos(window, nullptr, x, y, W, H, SWP_NOZORDER);
    // The clipping tests compute sizes from the client corner, so the move is verified. The popup
    // window has no border, which makes client corner and window position the same.
    POINT p{0, 0};
    ClientToScreen(window, &p);
    ASSERT_EQ(p.x, x);
    ASSERT_EQ(p.y, y);
  }

  // Presents red with alpha 0, with a blue block over columns [bx0, bx1) of the top rows.
  static void present_scene(int bx0, int bx1) {
    ASSERT_EQ(d3d->BeginScene(), D3D_OK);
    set_back_buffer_target();
    d3d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FF0000u, 1, 0);
    // The right and bottom edges are exclusive: the block fills rows 0 to 7 and columns bx0 to bx1
    // - 1.
    D3DRECT block{bx0, 0, bx1, 8};
    d3d->Clear(1, &block, D3DCLEAR_TARGET, 0x000000FFu, 1, 0);
    d3d->EndScene();
    ASSERT_EQ(d3d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }

  std::vector<std::string> shot_files() const {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code a missing folder yields an empty range instead of an exception, so "no
    // folder" and "no files" both read as no shots.
    for (const auto& e : fs::directory_iterator(shots, ec)) out.push_back(e.path().string());
    return out;
  }
};

TEST(ScreenshotName, LocalDateAndTimeWithZeroPadding) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so months 0 and 11 must print as 01 and 12.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 8;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 59;
  EXPECT_STREQ(screenshot_name(&t), "shots/shot2026_01_08_03_04_59.png");
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  EXPECT_STREQ(screenshot_name(&t), "shots/shot2026_12_31_23_04_59.png");
  EXPECT_STREQ(screenshot_name(nullptr), "shots/shot.png");
}

TEST_F(ScreenshotTest, SavePngHonoursTheStrideAndResolvesRelativePaths) {
  // 3 x 2 RGBA pixels in rows 16 bytes apart; the padding must not show.
  uint8_t px[32];
  // A row has 12 bytes of pixels and 4 of padding. A writer that ignored the stride would start
  // row 1 at byte 12 and show 0xABABABAB at (0, 1).
  std::memset(px, 0xAB, sizeof(px));
  const uint32_t row0[3] = {RGBA(255, 0, 0, 255), RGBA(0, 255, 0, 128), RGBA(0, 0, 255, 0)};
  const uint32_t row1[3] = {RGBA(1, 2, 3, 4), RGBA(5, 6, 7, 8), RGBA(9, 10, 11, 12)};
  std::memcpy(px, row0, 12);
  std::memcpy(px + 16, row1, 12);
  ASSERT_TRUE(save_png("small.png", 3, 2, 4, px, 16));
  Png png = read_png(dir + "small.png");  // below the program folder
  EXPECT_EQ(png.w, 3);
  EXPECT_EQ(png.h, 2);
  EXPECT_EQ(png.depth, 8);
  EXPECT_EQ(png.colour_type, 6);
  ASSERT_EQ(png.rgba.size(), 6u);
  // Alpha 128 must survive: save_png keeps the alpha it is given, while a screenshot comes out
  // opaque.
  EXPECT_EQ(png.at(1, 0), row0[1]);
  EXPECT_EQ(png.at(2, 1), row1[2]);

  std::string abs = qmtest::make_temp_dir("png") + "/abs.png";
  ASSERT_TRUE(save_png(abs.c_str(), 3, 2, 4, px, 16));
  EXPECT_EQ(read_png(abs).at(0, 1), row1[0]);

  EXPECT_FALSE(save_png((dir + "no/such/folder/x.png").c_str(), 3, 2, 4, px, 16));
  EXPECT_FALSE(qmtest::file_exists(dir + "no/such/folder/x.png"));
}

TEST_F(ScreenshotTest, SavesTheWindowOpaqueWithItsColoursUnderTheDateAndTime) {
  move_window(40, 30);
  present_scene(0, 10);
  // The clock may tick during the capture, so the name may match any second from before to after.
  std::time_t before = std::time(nullptr);
  take_screenshot();
  std::time_t after = std::time(nullptr);

  std::vector<std::string> files = shot_files();
  ASSERT_EQ(files.size(), 1u);
  std::string name = fs::path(files[0]).filename().string();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(name, m, std::regex(R"(shot(\d{4})_(\d\d)_(\d\d)_(\d\d)_(\d\d)_(\d\d)\.png)"))) << name;
  bool matches_a_second = false;
  for (std::time_t t = before; t <= after; ++t) {
    std::tm local;
    localtime_r(&t, &local);
    matches_a_second |= ("shots/" + name) == screenshot_name(&local).c_str();
  }
  EXPECT_TRUE(matches_a_second) << name;

  Png png = read_png(files[0]);
  EXPECT_EQ(png.w, W);
  EXPECT_EQ(png.h, H);
  EXPECT_EQ(png.colour_type, 6);
  ASSERT_FALSE(png.rgba.empty());
  EXPECT_EQ(png.at(W / 2, H / 2), RGBA(255, 0, 0, 255));  // red stays red, alpha 0 becomes opaque
  // Columns 3 and 10 lie on either side of the block's exclusive right edge, 10. Swapped red and
  // blue channels would fail here.
  EXPECT_EQ(png.at(3, 2), RGBA(0, 0, 255, 255));
  EXPECT_EQ(png.at(10, 2), RGBA(255, 0, 0, 255));

  std::string log = new_log();
  size_t start = log.find("screenshot...");
  ASSERT_NE(start, std::string::npos);
  std::string full = get_appdata_folder_path(("shots/" + name).c_str()).c_str();
  EXPECT_NE(log.find("screenshot captured to '" + full + "' in ", start), std::string::npos) << log;
}

TEST_F(ScreenshotTest, WindowPartlyLeftOfTheDesktopSavesOnlyTheVisiblePart) {
  move_window(-50, 10);
  present_scene(50, 60);
  take_screenshot();
  std::vector<std::string> files = shot_files();
  ASSERT_EQ(files.size(), 1u);
  Png png = read_png(files[0]);
  // The window spans desktop columns -50 to 269, so 270 remain and back-buffer column 50 becomes
  // image column 0. The blue block at 50 to 59 lands on 0 to 9.
  EXPECT_EQ(png.w, W - 50);
  EXPECT_EQ(png.h, H);
  ASSERT_FALSE(png.rgba.empty());
  EXPECT_EQ(png.at(0, 0), RGBA(0, 0, 255, 255));  // back-buffer column 50
  EXPECT_EQ(png.at(9, 7), RGBA(0, 0, 255, 255));
  EXPECT_EQ(png.at(10, 0), RGBA(255, 0, 0, 255));
}

TEST_F(ScreenshotTest, WindowBelowTheDesktopEdgeIsCut) {
  // Only the first 50 of the window's 200 rows are above the desktop's lower edge.
  move_window(0, int(desktop.Height) - 50);
  present_scene(0, 10);
  take_screenshot();
  std::vector<std::string> files = shot_files();
  ASSERT_EQ(files.size(), 1u);
  Png png = read_png(files[0]);
  EXPECT_EQ(png.w, W);
  EXPECT_EQ(png.h, 50);
}

TEST_F(ScreenshotTest, WindowOffTheScreenSavesAndLogsNothing) {
  move_window(int(desktop.Width) + 10, 0);
  present_scene(0, 10);
  take_screenshot();
  EXPECT_TRUE(shot_files().empty());
  std::string log = new_log();
  size_t start = log.find("screenshot...");
  ASSERT_NE(start, std::string::npos);
  // The opening line is still logged. Searching from one character past it must find neither a
  // success nor a failure message.
  EXPECT_EQ(log.find("screenshot", start + 1), std::string::npos) << log.substr(start);
}

TEST_F(ScreenshotTest, UnwritableShotsFolderIsLoggedAndReleasesTheCapture) {
  move_window(40, 30);
  present_scene(0, 10);
  // A plain file at the folder's path keeps the PNG from being created below it.
  qmtest::write_file(shots, "a file where the folder should be");
  take_screenshot();
  std::string log = new_log();
  size_t start = log.find("screenshot...");
  ASSERT_NE(start, std::string::npos);
  EXPECT_NE(log.find("failed to save screenshot to '" + shots + "/shot", start), std::string::npos) << log;
  EXPECT_EQ(log.find("screenshot captured", start), std::string::npos);
  fs::remove(shots);
  // The surface was released: the next capture works and the device closes clean.
  take_screenshot();
  EXPECT_EQ(shot_files().size(), 1u);
}

TEST_F(ScreenshotTest, PrintScreenReleaseTakesOneWhileActive) {
  move_window(40, 30);
  present_scene(0, 10);
  bool active = isAppActive, dev_keys = use_dev_keys;
  use_dev_keys = false;
  isAppActive = false;
  // One event serves both calls: the inactive one must ignore it, and it stays in the frame's
  // input until reset_input_frame, so the active one acts on it.
  push_input_event(INPUT_KEY_UP, VK_SNAPSHOT, 0, 0, 0, 0);
  handle_common_keys();
  EXPECT_TRUE(shot_files().empty());
  isAppActive = true;
  handle_common_keys();
  EXPECT_EQ(shot_files().size(), 1u);
  // Without this reset the old key-up would still be there and take another shot below.
  reset_input_frame();
  push_input_event(INPUT_KEY_DOWN, VK_SNAPSHOT, 0, 0, 0, 0);
  fs::remove_all(shots);
  handle_common_keys();  // pressing is not enough
  EXPECT_TRUE(shot_files().empty());
  reset_input_frame();
  isAppActive = active;
  use_dev_keys = dev_keys;
}

}  // namespace
