// World files of saved games, read by load_world: version, the world-data block
// (heights, targets, surface, fluid), sun, sky, camera and time.
// The block is 2.3 MB of raw cells, so the input stands for it with one byte:
//   [version:4][block:1][pattern length:1][pattern][rest of the file]
// block 255: a generated valid block; 254: the block tiled with the pattern;
// n < 254: the generated block cut to n/254 of its size (a truncated file).
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/timer.h"
#include "core/visualLog.h"
#include "fuzz_env.h"
#include "game/scratchVM.h"
#include "game/universe.h"
#include "world/hmData.h"

static std::vector<uint8_t> valid_block;
static std::vector<uint8_t> file;
static int memfd = -1;
static std::string memfd_path;

// A smooth hill with a lake: the block as saveWorldData writes it.
static void make_valid_block() {
  using namespace HeightmapData;
  valid_block.resize(size_t(WORLD_DATA_SIZE));
  uint8_t* p = valid_block.data();
  auto put = [&](const void* v, size_t n) {
    std::memcpy(p, v, n);
    p += n;
  };
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < HMAP_CELLS; ++i) {
      float h = 20.0f * std::sin(float(i % HMAP_SIZE) * 0.05f) * std::cos(float(i / HMAP_SIZE) * 0.05f);
      put(&h, 4);
    }
  for (int i = 0; i < HMAP_CELLS; ++i) {
    Surface s{0xFF806040u, i % 3 ? 0u : 0xFF20A020u, uint32_t(i % 4) | (i % 3 ? 0u : 0x10u)};
    put(&s, 12);
  }
  for (int i = 0; i < HMAP_CELLS; ++i) {
    Water w{i % 7 == 0 ? 1.5f : (i % 11 == 0 ? -0.5f : 0.0f), 0.1f, -0.1f, 0.25f};
    put(&w, 16);
  }
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::enter_temp_folders("worldFile");
  init_timer();
  alloc_heightmap_data();
  create_scratch_vm();
  make_valid_block();
  memfd = memfd_create("qm_world", 0);
  if (memfd < 0) return 1;
  memfd_path = "/proc/self/fd/" + std::to_string(memfd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6 || size > (1 << 20)) return 0;
  int mode = data[4];
  size_t patLen = data[5];
  if (6 + patLen > size) return 0;
  const uint8_t* pattern = data + 6;
  const uint8_t* rest = pattern + patLen;
  size_t restLen = size - 6 - patLen;

  file.assign(data, data + 4);
  if (mode == 255) {
    file.insert(file.end(), valid_block.begin(), valid_block.end());
  } else if (mode == 254) {
    if (!patLen) return 0;
    size_t at = file.size();
    file.resize(at + valid_block.size());
    for (size_t i = 0; i < valid_block.size(); ++i) file[at + i] = pattern[i % patLen];
  } else {
    size_t n = valid_block.size() * size_t(mode) / 254;
    file.insert(file.end(), valid_block.begin(), valid_block.begin() + ptrdiff_t(n));
  }
  file.insert(file.end(), rest, rest + restLen);

  if (ftruncate(memfd, 0) != 0 || pwrite(memfd, file.data(), file.size(), 0) != ssize_t(file.size())) return 0;
  load_world(memfd_path.c_str());
  set_error_message(nullptr);
  return 0;
}
