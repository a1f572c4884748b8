// Generates the terrain and sky textures as 32-bit ARGB DDS files with full mip
// chains: "detail.dds" (ground detail), "foam.dds" (water foam), "lava.dds" (lava)
// and "noise.dds" (white noise). Deterministic: the same source gives the same bytes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../common/ddsWrite.h"

namespace {

// A xorshift generator. The seed must not be zero, because a zero state only ever yields zero.
struct Rng {
  uint32_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  // 24 bits fit a float exactly, so the result stays below 1.
  float unit() { return float(next() >> 8) / 16777216.0f; }
};

// Tileable value noise on a lattice of period cells, summed over octaves.
struct Lattice {
  int period;
  std::vector<float> v;
  Lattice(int p, uint32_t seed) : period(p), v(size_t(p) * p) {
    Rng r{seed};
    for (float& f : v) f = r.unit();
  }
  // The remainder is taken twice because % keeps the sign in C++: with period 8, x = -1 becomes 7.
  float at(int x, int y) const { return v[size_t(((y % period) + period) % period) * period + ((x % period) + period) % period]; }
  float sample(float x, float y) const {
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    float fx = x - ix, fy = y - iy;
    // Smoothing the fractions flattens the slope at the lattice points, which hides the grid in
    // the picture.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    float a = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * fx;
    float b = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * fx;
    return a + (b - a) * fy;
  }
};

float fbm(float u, float v, int base, int octaves, uint32_t seed) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < octaves; o++) {
    // p is both the scale and the period, so u = 1 lands on the same cells as u = 0 and the
    // texture tiles. Base 8 with 5 octaves uses 8, 16, 32, 64 and 128 cells.
    int p = base << o;
    Lattice l(p, seed + uint32_t(o) * 7919u);
    sum += amp * l.sample(u * p, v * p);
    norm += amp;
    amp *= 0.5f;
  }
  // Dividing by the summed weights (0.96875 for 5 octaves) brings the result back to 0..1.
  return sum / norm;
}

using Image = std::vector<uint32_t>;  // 0xAARRGGBB, top row first

uint32_t argb(float a, float r, float g, float b) {
  // Clamping here lets callers pass colours above 1.
  auto q = [](float f) { return uint32_t(std::lround((f < 0 ? 0 : f > 1 ? 1 : f) * 255.0f)); };
  return (q(a) << 24) | (q(r) << 16) | (q(g) << 8) | q(b);
}

Image half_size(const Image& src, int w, int h) {
  int nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
  Image out(size_t(nw) * nh);
  for (int y = 0; y < nh; y++)
    for (int x = 0; x < nw; x++) {
      uint32_t acc[4] = {0, 0, 0, 0};
      for (int k = 0; k < 4; k++) {
        // The modulo matters when a side is 1: the same row or column is then read twice.
        int sx = (2 * x + (k & 1)) % w, sy = (2 * y + (k >> 1)) % h;
        uint32_t p = src[size_t(sy) * w + sx];
        for (int c = 0; c < 4; c++) acc[c] += (p >> (8 * c)) & 255;
      }
      uint32_t p = 0;
      // Channels are averaged apart so no carry spills into a neighbour; adding 2 rounds to
      // nearest.
      for (int c = 0; c < 4; c++) p |= ((acc[c] + 2) / 4) << (8 * c);
      out[size_t(y) * nw + x] = p;
    }
  return out;
}

bool write_dds(const std::string& path, const Image& img, int size) {
  int levels = dds::mip_levels(size, size);
  std::vector<uint8_t> b;
  dds::put_header(b, size, size, levels);
  Image level = img;
  int s = size;
  for (int l = 0; l < levels; l++) {
    // Levels go out largest first, as DDS expects, and exactly as many as the header announces.
    for (uint32_t p : level) dds::put32(b, p);
    if (s > 1) level = half_size(level, s, s);
    s = s > 1 ? s / 2 : 1;
  }
  return dds::write_file(path, b);
}

template <class F>
Image make(int size, F f) {
  Image img(size_t(size) * size);
  // Sampling at pixel centres keeps the step across the tiled edge equal to the step between
  // neighbours.
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) img[size_t(y) * size + x] = f((x + 0.5f) / size, (y + 0.5f) / size);
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: texgen <output folder>\n");
    return 2;
  }
  std::string dir = std::string(argv[1]) + "/";
  const int S = 256;
  Image detail = make(S, [](float u, float v) {
    float g = fbm(u, v, 8, 5, 101u);
    return argb(1, g, g, g);
  });
  Image foam = make(S, [](float u, float v) {
    float n = fbm(u, v, 16, 4, 202u);
    // Bright thin lines appear where the noise crosses 0.5: there f ends up as 1, while n = 0.6
    // already drops it to about 0.43.
    float f = std::pow(std::fabs(n * 2 - 1), 0.35f);
    f = 1 - f;
    return argb(f, f, f, f);
  });
  Image lava = make(S, [](float u, float v) {
    float n = fbm(u, v, 4, 6, 303u);
    // Noise above about 0.81 pushes red past 1, where it is clamped while green and blue still
    // rise.
    float hot = std::pow(n, 1.6f) * 1.4f;
    return argb(1, hot, hot * 0.45f, hot * 0.12f);
  });
  Rng r{0x9E3779B9u};
  Image noise(size_t(S) * S);
  // Forces full alpha; only the colour bits stay random.
  for (uint32_t& p : noise) p = r.next() | 0xFF000000u;
  bool ok = write_dds(dir + "detail.dds", detail, S) && write_dds(dir + "foam.dds", foam, S) &&
            write_dds(dir + "lava.dds", lava, S) && write_dds(dir + "noise.dds", noise, S);
  if (!ok) {
    std::fprintf(stderr, "texgen: can't write the textures into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
