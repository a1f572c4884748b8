// Noise: 4-D simplex noise against a separately written copy of the 2005 reference,
// the reference's rank table against its definition, periodicity, the Voronoi
// queries, fractal sums, reseeding and the map-grid walk.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/ramps.h"
#include "world/hmNoise.h"
#include "world_fixture.h"

namespace {

// The reference 4-D simplex noise, in double precision with an exact floor, over
// noise_perm. Gradients and ranks written out as text: "+" 1, "-" -1, "0" 0.
const char* const ref_grad4[32] = {
    "0+++", "0++-", "0+-+", "0+--", "0-++", "0-+-", "0--+", "0---",
    "+0++", "+0+-", "+0-+", "+0--", "-0++", "-0+-", "-0-+", "-0--",
    "++0+", "++0-", "+-0+", "+-0-", "-+0+", "-+0-", "--0+", "--0-",
    "+++0", "++-0", "+-+0", "+--0", "-++0", "-+-0", "--+0", "---0",
};
// The literals join into one string of 64 entries with four digits each, one per axis. An entry of
// 0000 stands for a set of comparisons that no point can produce.
const char* const ref_simplex =
    "0123" "0132" "0000" "0231" "0000" "0000" "0000" "1230"
    "0213" "0000" "0312" "0321" "0000" "0000" "0000" "1320"
    "0000" "0000" "0000" "0000" "0000" "0000" "0000" "0000"
    "1203" "0000" "1302" "0000" "0000" "0000" "2301" "2310"
    "1023" "1032" "0000" "0000" "0000" "2031" "0000" "2130"
    "0000" "0000" "0000" "0000" "0000" "0000" "0000" "0000"
    "2013" "0000" "0000" "0000" "3012" "3021" "0000" "3120"
    "2103" "0000" "0000" "0000" "3102" "0000" "3201" "3210";

double gcomp(int g, int axis) {
  char c = ref_grad4[g][axis];
  return c == '+' ? 1 : c == '-' ? -1 : 0;
}
int rank(int c, int axis) { return ref_simplex[c * 4 + axis] - '0'; }

// Skews the point to find its cell, orders the axes by offset to choose the simplex, then adds up
// the contributions of its five corners. It shares only the permutation table with the code under
// test.
double ref_noise4(double x, double y, double z, double w) {
  const double F4 = (std::sqrt(5.0) - 1.0) / 4.0;
  const double G4 = (5.0 - std::sqrt(5.0)) / 20.0;
  const double in[4] = {x, y, z, w};
  double s = (x + y + z + w) * F4;
  int cell[4];
  int sum = 0;
  // Floor rather than a cast, which would round towards zero and put -0.3 into cell 0 instead of
  // -1.
  for (int a = 0; a < 4; ++a) sum += cell[a] = int(std::floor(in[a] + s));
  double t = sum * G4;
  double off[5][4];
  for (int a = 0; a < 4; ++a) off[0][a] = in[a] - (cell[a] - t);
  int c = 0;
  const int pairs[6][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}};
  // Each bit of c records whether the first axis of a pair is strictly greater. For x > y > z > w
  // all six are set, and entry 63 is 3210: x ranks highest and w lowest.
  for (int p = 0; p < 6; ++p)
    if (off[0][pairs[p][0]] > off[0][pairs[p][1]]) c |= 32 >> p;
  int step[5][4] = {};
  for (int n = 1; n <= 4; ++n)
    for (int a = 0; a < 4; ++a) {
      // Corner n has stepped along the n highest ranked axes. For entry 63 the corners step along
      // x, then x and y, and so on until the fourth has stepped along all axes.
      step[n][a] = rank(c, a) >= 4 - n ? 1 : 0;
      off[n][a] = off[0][a] - step[n][a] + n * G4;
    }
  const uint8_t* perm = noise_perm;
  double total = 0;
  for (int n = 0; n <= 4; ++n) {
    // The hashes are chained from w to x. An index is at most 255 + 1 + 255 = 511, which just fits
    // the 512 entries.
    int h = perm[(cell[3] & 255) + step[n][3]];
    h = perm[(cell[2] & 255) + step[n][2] + h];
    h = perm[(cell[1] & 255) + step[n][1] + h];
    int gi = perm[(cell[0] & 255) + step[n][0] + h] % 32;
    double tt = 0.6;
    for (int a = 0; a < 4; ++a) tt -= off[n][a] * off[n][a];
    // A corner beyond its radius adds nothing. Without the skip the fourth power would turn a
    // negative value positive and the corner would count again.
    if (tt < 0) continue;
    double dot = 0;
    for (int a = 0; a < 4; ++a) dot += gcomp(gi, a) * off[n][a];
    total += tt * tt * tt * tt * dot;
  }
  return 27.0 * total;
}

}  // namespace

TEST(Noise4, ReferenceTablesFollowTheirDefinitions) {
  // Gradients: every vector of 0 and +-1 with exactly one zero, each once.
  std::set<std::string> g;
  for (const char* v : ref_grad4) {
    int zeros = 0;
    for (int a = 0; a < 4; ++a) zeros += v[a] == '0';
    EXPECT_EQ(zeros, 1) << v;
    // The set drops duplicates, so a size of 32 proves all vectors distinct. Four places for the
    // zero times eight sign patterns leave no others.
    g.insert(v);
  }
  EXPECT_EQ(g.size(), 32u);
  // Ranks: entry c holds, per axis, how many of the others it exceeds; impossible
  // comparison sets are all zero.
  const int pairs[6][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}};
  int consistent = 0;
  for (int c = 0; c < 64; ++c) {
    int r[4] = {0, 0, 0, 0};
    // Each comparison gives a point to its winner. Only consistent comparisons hand out the ranks
    // 0 to 3 once each; x > y, y > z, z > x with w on top gives 1, 1, 1, 3.
    for (int p = 0; p < 6; ++p) ++r[(c & (32 >> p)) ? pairs[p][0] : pairs[p][1]];
    // The mask is 15 only if each of the ranks 0 to 3 occurs.
    bool perm = (1 << r[0] | 1 << r[1] | 1 << r[2] | 1 << r[3]) == 15;
    consistent += perm;
    for (int a = 0; a < 4; ++a) EXPECT_EQ(rank(c, a), perm ? r[a] : 0) << c;
  }
  // Four axes can be ordered in 4! = 24 ways.
  EXPECT_EQ(consistent, 24);
}

TEST_F(WorldTest, Noise4MatchesTheReference) {
  for (uint64_t seed : {1ull, 0xabcdefull}) {
    game_rnd_seed = seed;
    reseed_noise();
    // The sample points come from a generator of their own, so they do not disturb the game random
    // state.
    RandomGen g(seed * 7 + 3);
    // Float evaluation: the error grows with the magnitude of the coordinates.
    for (float scale : {4.0f, 300.0f}) {
      double worst = 0;
      for (int i = 0; i < 20000; ++i) {
        float p[4];
        for (float& c : p) c = g.nextSigned() * scale;
        double ref = ref_noise4(p[0], p[1], p[2], p[3]);
        worst = std::fmax(worst, std::fabs(ref - noise4(p[0], p[1], p[2], p[3])));
      }
      // Near 300 neighbouring floats lie about 3e-5 apart, near 4 only a few 1e-7, so the allowed
      // error is a hundred times larger for the wide range.
      EXPECT_LT(worst, scale < 10 ? 5e-6 : 5e-4) << seed << " scale " << scale;
    }
  }
}

TEST_F(WorldTest, FourLaneNoise4EqualsNoise4BitForBit) {
  reseed_noise();
  RandomGen g(77);
  // Comparing bit patterns lets two equal NaN results match, which float comparison never does,
  // and tells -0 from 0.
  auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  };
  for (int i = 0; i < 20000; ++i) {
    // The first index of in is the axis and the second the lane. The alignment is that of a vector
    // of four floats.
    alignas(16) float in[4][4], out[4];
    // The scales take turns. At 3e6 floats are up to 0.25 apart, so the lanes must also agree
    // where coordinates are coarse.
    float scale = i % 3 == 0 ? 2.0f : i % 3 == 1 ? 100.0f : 3e6f;
    for (auto& lane : in)
      for (float& c : lane) c = g.nextSigned() * scale;
    // Spoils the z coordinate of lane 1 once. That lane must give the scalar result for NaN and
    // its neighbours must stay unaffected.
    if (i == 5) in[2][1] = NAN;
    v_st(out, noise4_x4(v_ld(in[0]), v_ld(in[1]), v_ld(in[2]), v_ld(in[3])));
    for (int l = 0; l < 4; ++l)
      ASSERT_EQ(bits(out[l]), bits(noise4(in[0][l], in[1][l], in[2][l], in[3][l]))) << i << " lane " << l;
  }
}

TEST_F(WorldTest, Noise1IsZeroAtIntegersAndSmoothBetween) {
  reseed_noise();
  float lo = 0, hi = 0;
  for (int i = -300; i <= 300; ++i) {
    EXPECT_EQ(noise1(float(i)), 0.0f) << i;
    for (int k = 1; k < 8; ++k) {
      // Eighths are exact in a float at this size, so the samples fall precisely between the
      // integers.
      float v = noise1(i + k / 8.0f);
      lo = std::fmin(lo, v);
      hi = std::fmax(hi, v);
    }
    EXPECT_NEAR(noise1(i + 0.5f), noise1(i + 0.5001f), 2e-3f);
  }
  // Both signs must occur, which rules out a function that is zero everywhere.
  EXPECT_LT(lo, -0.1f);
  EXPECT_GT(hi, 0.1f);
  EXPECT_GE(lo, -2.0f);
  EXPECT_LE(hi, 2.0f);
}

TEST_F(WorldTest, TiledNoiseRepeatsWithItsPeriod) {
  reseed_noise();
  RandomGen g(9);
  // Two of the periods are not whole numbers, so the repeat may not rely on an integer lattice.
  for (float p : {2.5f, 8.0f, 64.0f, 100.7f}) {
    for (int i = 0; i < 200; ++i) {
      float x = g.nextFloat() * p * 3, z = g.nextFloat() * p * 3;
      float v = tiled_noise2(x, z, p);
      // Not an exact comparison, because x + p is rounded before the noise sees it.
      EXPECT_NEAR(v, tiled_noise2(x + p, z, p), 1e-4f) << p;
      EXPECT_NEAR(v, tiled_noise2(x, z + p, p), 1e-4f) << p;
    }
  }
  // Not constant.
  EXPECT_GT(std::fabs(tiled_noise2(0.3f, 0.1f, 8) - tiled_noise2(4.1f, 2.2f, 8)), 1e-3f);
}

TEST_F(WorldTest, OldTiledNoiseRepeatsOnItsLattice) {
  reseed_noise();
  for (float x = 0.1f; x < 8; x += 0.37f) {
    EXPECT_NEAR(old_tiled_noise2(x, 1.3f, 8), old_tiled_noise2(x + 8, 1.3f, 8), 1e-5f);
    // Goes back two periods, which also takes z below zero.
    EXPECT_NEAR(old_tiled_noise2(x, 1.3f, 8), old_tiled_noise2(x, 1.3f - 16, 8), 1e-5f);
  }
  EXPECT_EQ(old_tiled_noise2(3, 5, 16), 0.0f);
}

TEST_F(WorldTest, VoronoiAtLevelZeroIsOneCell) {
  reseed_noise();
  Point2 off[9];
  int ids[9];
  tiled_voronoi_noise2_all9(37.25f, -5.5f, 0, off, ids);
  // The point of cell (0, 0), found by hashing z and then x. With a single cell all nine
  // neighbours wrap onto it.
  const Point2 p = noise_points[noise_perm[noise_perm[0]]];
  int n = 0;
  for (int dz = -1; dz <= 1; ++dz)
    for (int dx = -1; dx <= 1; ++dx, ++n) {
      EXPECT_EQ(ids[n], 0);
      // The offset leads from the query to the point. 37.25 lies 0.25 into its cell, and -5.5 lies
      // 0.5 into cell -6.
      EXPECT_FLOAT_EQ(off[n].x, p.x + dx - 0.25f);
      EXPECT_FLOAT_EQ(off[n].z, p.z + dz - 0.5f);
    }
}

TEST_F(WorldTest, VoronoiNearestFourAreSortedCandidates) {
  reseed_noise();
  RandomGen g(4);
  for (int i = 0; i < 500; ++i) {
    // Queries from -3 to 67 reach beyond the period of 32 cells at both ends.
    float x = g.nextFloat() * 70 - 3, z = g.nextFloat() * 70 - 3;
    Point2 all[9], near[4];
    int allIds[9], nearIds[4];
    float d[4];
    tiled_voronoi_noise2_all9(x, z, 5, all, allIds);
    tiled_voronoi_noise2_near4(x, z, 5, d, nearIds, near);
    std::vector<float> all_d;
    for (const Point2& o : all) all_d.push_back(o.x * o.x + o.z * o.z);
    std::sort(all_d.begin(), all_d.end());
    for (int m = 0; m < 4; ++m) {
      // Exact equality works because both sides are squared lengths of the same offsets.
      EXPECT_EQ(d[m], all_d[m]);
      int c = 0;
      while (c < 9 && !(all[c].x == near[m].x && all[c].z == near[m].z)) ++c;
      // Fatal on purpose: with c at 9 the next line would read past the end of allIds.
      ASSERT_LT(c, 9);
      EXPECT_EQ(nearIds[m], allIds[c]);
    }
    // Identifiers wrap with the period of 32 cells.
    for (int id : allIds) EXPECT_TRUE((id & 0xFFFF) < 32 && (id >> 16) < 32) << id;
  }
}

TEST_F(WorldTest, FractalSums) {
  reseed_noise();
  for (float x : {0.3f, 5.7f, -12.2f}) {
    EXPECT_EQ(calc_fractal_noise1(1, nullptr, x, 0.5f), noise1(x));
    // Zero octaves give the same as one, since the first term is added in any case.
    EXPECT_EQ(calc_fractal_noise1(0, nullptr, x, 0.5f), noise1(x));
    float two = noise1(x) + 0.5f * noise1(2 * x + 0.5f);
    EXPECT_FLOAT_EQ(calc_fractal_noise1(2, nullptr, x, 0.5f), two);
    // The second octave doubles the coordinates, adds 0.5 and doubles the period to 8: z goes from
    // 1.5 to 3.5.
    float tiled = tiled_noise2(x, 1.5f, 4) + 0.25f * tiled_noise2(2 * x + 0.5f, 3.5f, 8);
    EXPECT_FLOAT_EQ(calc_tiled_fractal_noise2(2, nullptr, x, 1.5f, 4, 0.25f), tiled);
  }
  // A ramp maps each term from [-1, 1] onto [0, 1] first.
  FloatRamp ramp(0.0f, 1.0f);
  float x = 2.3f;
  // The weight applies after the mapping, so every octave adds a value that is not centred on
  // zero.
  float expect = (noise1(x) + 1) / 2 + 0.5f * (noise1(2 * x + 0.5f) + 1) / 2;
  EXPECT_NEAR(calc_fractal_noise1(2, &ramp, x, 0.5f), expect, 1e-5f);
  // Octaves are bounded.
  EXPECT_TRUE(std::isfinite(calc_tiled_fractal_noise2(2000000000, nullptr, 1, 2, 4, 0.5f)));
}

TEST_F(WorldTest, ReseedIsDeterministicAndDrawsFixedly) {
  const uint64_t seed = 987654321;
  game_rnd_seed = seed;
  reseed_noise();
  // Copies are needed because the next reseed overwrites the tables in place.
  std::vector<uint8_t> perm(noise_perm, noise_perm + 512);
  std::vector<float> pts;
  for (const Point2& p : noise_points) pts.insert(pts.end(), {p.x, p.z});
  EXPECT_EQ(game_rnd_seed, advanced(seed, 1024 + 512));

  std::vector<int> seen(256, 0);
  for (int i = 0; i < 256; ++i) {
    ++seen[perm[i]];
    // The second half repeats the first, so a hash plus a byte can index the table without
    // wrapping.
    EXPECT_EQ(perm[i], perm[256 + i]);
  }
  // Every value from 0 to 255 occurs exactly once, so the table is a permutation.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 256);
  for (float c : pts) EXPECT_TRUE(c >= 0 && c < 1);

  game_rnd_seed = seed;
  reseed_noise();
  EXPECT_EQ(std::vector<uint8_t>(noise_perm, noise_perm + 512), perm);
  // The points were flattened as x, z pairs, so the z of point 17 is entry 2 * 17 + 1 = 35.
  EXPECT_EQ(noise_points[17].z, pts[35]);
  // Arguments wrap to a byte: -1 reads entry 255, and 260 below reads entry 4.
  EXPECT_EQ(get_noise_hash1(-1), perm[255]);
  EXPECT_EQ(get_noise_hash2(3, 260), perm[3 + perm[4]]);
}

namespace {
// Keeps only the first and last cell, as the finest walk makes over 16 million calls.
struct CountingWalk : IWalkMapGrid {
  int calls = 0;
  float first[3] = {-1, -1, -1}, last[3] = {-1, -1, -1};
  void on_map_grid_walk(float x, float z, float c) override {
    if (!calls++) first[0] = x, first[1] = z, first[2] = c;
    last[0] = x, last[1] = z, last[2] = c;
  }
};
struct PointList : IMapPointSink {
  std::vector<Point2> pts;
  void addPoint(float x, float z) override { pts.push_back(Point2(x, z)); }
};
}  // namespace

TEST(MapGridWalk, VisitsCellsOfThePowerOfTwoSize) {
  // Cells are 2^level wide: level 4 gives 16 x 16 cells of 16 with the last at 240. Levels above 8
  // act as 8, and -50 acts as -4, with cells of 1/16.
  struct Case {
    int level, calls;
    float size, lastX;
  } cases[] = {{8, 1, 256, 0}, {40, 1, 256, 0}, {4, 256, 16, 240}, {0, 65536, 1, 255},
               {-1, 262144, 0.5f, 255.5f}, {-50, 256 * 256 * 256, 1.0f / 16, 255.9375f}};
  for (const Case& c : cases) {
    CountingWalk w;
    walk_map_grid(c.level, w);
    EXPECT_EQ(w.calls, c.calls) << c.level;
    EXPECT_EQ(w.first[0], 0.0f);
    EXPECT_EQ(w.first[2], c.size) << c.level;
    EXPECT_EQ(w.last[0], c.lastX) << c.level;
    EXPECT_EQ(w.last[1], c.lastX) << c.level;
  }
}

TEST_F(WorldTest, CellPointsScatterInsideEachCell) {
  PointList sink;
  GenMapCellPoints gen(&sink, 3);
  const uint64_t seed = game_rnd_seed;
  // Level 6 means cells of 64, so 4 x 4 = 16 cells with three points each and two draws per point.
  walk_map_grid(6, gen);
  ASSERT_EQ(sink.pts.size(), 16u * 3);
  EXPECT_EQ(game_rnd_seed, advanced(seed, 16 * 3 * 2));
  uint64_t s = seed;
  // Replays the first two draws on a copy of the state: x takes the first and z the second, so
  // swapping them would change every generated map.
  float r1 = rnd_float(s), r2 = rnd_float(s);
  EXPECT_EQ(sink.pts[0].x, 64 * r1);
  EXPECT_EQ(sink.pts[0].z, 64 * r2);
  for (int i = 0; i < 48; ++i) {
    // Points arrive three per cell, and cells run along x before z, so point 13 belongs to cell 4,
    // the first of the second row.
    int cell = i / 3;
    EXPECT_GE(sink.pts[i].x, (cell % 4) * 64.0f);
    EXPECT_LT(sink.pts[i].x, (cell % 4) * 64.0f + 64);
    EXPECT_GE(sink.pts[i].z, (cell / 4) * 64.0f);
    EXPECT_LT(sink.pts[i].z, (cell / 4) * 64.0f + 64);
  }
}
