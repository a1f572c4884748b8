// Generates the effect textures as 32-bit ARGB DDS files with full mip chains:
// "blendfx.dds" (512 x 256 atlas of smoke puffs), "glowfx.dds" (512 x 256 glow atlas:
// trail band on top, round glows below) and "lightning.dds" (a bolt core that tiles
// along u). White colour, the shape in alpha. Deterministic: same source, same bytes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../common/ddsWrite.h"

namespace {

struct Image {
  int w, h;
  std::vector<float> a;  // alpha, top row first
  Image(int w_, int h_) : w(w_), h(h_), a(size_t(w_) * h_, 0.0f) {}
  float& at(int x, int y) { return a[size_t(y) * w + x]; }
};

uint32_t hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

float lattice(int x, int y, int period, uint32_t seed) {
  x = ((x % period) + period) % period;
  y = ((y % period) + period) % period;
  return float(hash(uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ seed) >> 8) / 16777216.0f;
}

// Tileable value noise with the given lattice period over [0, 1)^2.
float value_noise(float u, float v, int period, uint32_t seed) {
  float x = u * period, y = v * period;
  int ix = int(std::floor(x)), iy = int(std::floor(y));
  float fx = x - ix, fy = y - iy;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  float a = lattice(ix, iy, period, seed), b = lattice(ix + 1, iy, period, seed);
  float c = lattice(ix, iy + 1, period, seed), d = lattice(ix + 1, iy + 1, period, seed);
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

float fbm(float u, float v, int period, uint32_t seed) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < 4; o++) {
    sum += amp * value_noise(u, v, period << o, seed + uint32_t(o) * 7919u);
    norm += amp;
    amp *= 0.5f;
  }
  return sum / norm;
}

float clamp01(float f) { return f < 0 ? 0 : f > 1 ? 1 : f; }
float smooth(float f) {
  f = clamp01(f);
  return f * f * (3 - 2 * f);
}

// A round shape in the cell (x0, y0, size): falloff^sharp, optionally broken up by noise.
void put_round(Image& img, int x0, int y0, int size, float sharp, float noisy, uint32_t seed) {
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      float dx = (x + 0.5f) / size * 2 - 1, dy = (y + 0.5f) / size * 2 - 1;
      float r = std::sqrt(dx * dx + dy * dy);
      float f = std::pow(clamp01(1 - r), sharp);
      if (noisy > 0) f *= clamp01(1 - noisy + noisy * 2 * fbm(float(x) / size, float(y) / size, 4, seed));
      img.at(x0 + x, y0 + y) = clamp01(f);
    }
}

Image make_blend_atlas() {
  Image img(512, 256);
  // Smoke puffs in 64-texel cells: four rows of eight, each broken up differently.
  for (int cy = 0; cy < 4; cy++)
    for (int cx = 0; cx < 8; cx++)
      put_round(img, cx * 64, cy * 64, 64, 1.2f + 0.3f * cy, 0.6f, uint32_t(cy * 8 + cx) * 101u + 7u);
  return img;
}

Image make_glow_atlas() {
  Image img(512, 256);
  // Rows 0-63: the trail band, bright along the middle of v, the same along u.
  for (int y = 0; y < 64; y++) {
    float d = std::fabs((y + 0.5f) / 64 * 2 - 1);
    float f = std::pow(clamp01(1 - d), 1.5f);
    for (int x = 0; x < 512; x++) img.at(x, y) = f;
  }
  // Rows 64-255: round glows of growing sharpness; cell (0, 64) is the trail head.
  for (int cy = 0; cy < 3; cy++)
    for (int cx = 0; cx < 8; cx++)
      put_round(img, cx * 64, 64 + cy * 64, 64, 1.0f + 0.5f * cx + 2.0f * cy, 0, 0);
  return img;
}

Image make_lightning() {
  Image img(256, 64);
  for (int x = 0; x < 256; x++) {
    float u = float(x) / 256;
    // Core wanders a little and changes width along u, tiling at u = 1.
    float centre = 0.5f + 0.08f * (value_noise(u, 0.25f, 8, 31u) - 0.5f);
    float width = 0.08f + 0.06f * value_noise(u, 0.75f, 16, 57u);
    for (int y = 0; y < 64; y++) {
      float v = (y + 0.5f) / 64;
      float d = std::fabs(v - centre);
      float core = smooth(1 - d / width);
      float halo = std::pow(clamp01(1 - d * 2), 3.0f) * 0.5f;
      img.at(x, y) = clamp01(core + halo);
    }
  }
  return img;
}

Image half_size(const Image& src) {
  Image out(src.w > 1 ? src.w / 2 : 1, src.h > 1 ? src.h / 2 : 1);
  for (int y = 0; y < out.h; y++)
    for (int x = 0; x < out.w; x++) {
      float s = 0;
      for (int k = 0; k < 4; k++) {
        int sx = (2 * x + (k & 1)) % src.w, sy = (2 * y + (k >> 1)) % src.h;
        s += src.a[size_t(sy) * src.w + sx];
      }
      out.at(x, y) = s / 4;
    }
  return out;
}

bool write_dds(const std::string& path, const Image& img) {
  int levels = dds::mip_levels(img.w, img.h);
  std::vector<uint8_t> b;
  dds::put_header(b, img.w, img.h, levels);
  Image level = img;
  for (int l = 0; l < levels; l++) {
    for (float a : level.a) dds::put32(b, (uint32_t(std::lround(clamp01(a) * 255.0f)) << 24) | 0x00FFFFFFu);
    if (l + 1 < levels) level = half_size(level);
  }
  return dds::write_file(path, b);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fxtexgen <output folder>\n");
    return 2;
  }
  std::string dir = std::string(argv[1]) + "/";
  bool ok = write_dds(dir + "blendfx.dds", make_blend_atlas()) && write_dds(dir + "glowfx.dds", make_glow_atlas()) &&
            write_dds(dir + "lightning.dds", make_lightning());
  if (!ok) std::fprintf(stderr, "fxtexgen: can't write into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
