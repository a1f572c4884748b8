// The randomised BitMap operations (growing regions, scattering points and circles)
// and the two signed distance fields; every draw comes from game_rnd_seed in the
// documented order, so a world from a logged seed comes out the same.
#include "world/bitMapPlace.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "cont/zu_dynArray.h"
#include "core/randomGen.h"
#include "squirrel/sqbind.h"
#include "world/bitMap.h"
#include "world/hmMask.h"

using sqbind::SqObject;
using sqbind::SquirrelError;

namespace {

// More points than cells make no sense; it also bounds the working lists.
constexpr int MAX_PLACED_POINTS = 65536;

uint32_t draw() { return rnd_next(game_rnd_seed); }
// The division happens in double, but rounding to float can turn the largest draws into exactly 1,
// so callers get 0 to 1 with both ends possible.
float frnd() { return float(double(draw()) * 0x1p-32); }
float srnd() { return float(double(draw()) * 0x1p-32 * 2.0 - 1.0); }
// Keeps the top 32 bits of n times the draw, which gives 0 to n - 1 for a positive n: with n = 10
// a draw of 0x80000000 gives 5. One draw is used per call.
int uniform_index(int n) { return int((uint64_t(uint32_t(n)) * draw()) >> 32); }

// Squared toroidal distance of two packed cells (differences as signed bytes).
int torus_dist2(int a, int b) {
  // The signed byte picks the short way round the torus: from x = 250 to x = 3 the difference -247
  // wraps to 9. A difference of exactly 128 becomes -128, which squares the same.
  int dx = int8_t(uint8_t((b & 255) - (a & 255)));
  int dz = int8_t(uint8_t((b >> 8) - (a >> 8)));
  return dx * dx + dz * dz;
}

// Appends in ascending cell order. Callers index the list with random draws, so another order
// would give other results from the same seed.
void set_cells(const BitMap& m, DynArray<int>& list) {
  for (int i = 0; i < HMAP_CELLS; ++i)
    if (m.testIndex(i)) list.push_back(i);
}

// Nearest whole number (halves to even) as a cell offset; non-finite gives 0.
int round_offset(float v) {
  if (!std::isfinite(v)) return 0;
  double r = std::nearbyint(double(v));
  // The remainder stays within -255 to 255, so a huge offset cannot overflow the int. Whole turns
  // drop out without moving the target cell, as put wraps coordinates anyway: 300 becomes 44.
  return int(int64_t(std::fmod(r, 256.0)));
}

}  // namespace

// Grows a connected region of up to count cells inside this map, starting from (x, z). A clear
// start cell or a count of 0 or less gives an empty map without any draws.
BitMap* BitMap::randomFill(int x, int z, int count) {
  BitMapHolder r;
  DynArray<int> frontier;
  // Marks cells that have ever been in the frontier, so that each enters at most once and none is
  // filled or counted twice.
  DynArray<uint8_t> queued;
  queued.resize(HMAP_CELLS);
  std::memset(queued.data, 0, HMAP_CELLS);
  if (test(x, z)) {
    frontier.push_back(map_index(x, z));
    queued[map_index(x, z)] = 1;
  }
  int filled = 0;
  while (count > 0 && frontier.size()) {
    int k = uniform_index(frontier.size());
    int p = frontier[k];
    // The last entry fills the hole, so removal needs no shifting. It also reorders the frontier,
    // and later draws depend on that order.
    frontier[k] = frontier.back();
    frontier.resize(frontier.size() - 1);
    r.m->put(p & 255, p >> 8, true);
    if (++filled >= count) break;
    int px = p & 255, pz = p >> 8;
    const int nb[4][2] = {{px, pz - 1}, {px - 1, pz}, {px + 1, pz}, {px, pz + 1}};
    for (const auto& n : nb) {
      int i = map_index(n[0], n[1]);
      if (testIndex(i) && !r.m->testIndex(i) && !queued[i]) {
        frontier.push_back(i);
        queued[i] = 1;
      }
    }
  }
  r.m->valid = 0;
  return r.release();
}

// Stamps up to count small blobs, each aimed from one random border cell toward another. Returns
// false, with nothing drawn or changed, when the map is empty or full and so has no border.
bool BitMap::randomExpand(int count, int tries, float distance) {
  DynArray<int> border;
  for (int i = 0; i < HMAP_CELLS; ++i) {
    if (!testIndex(i)) continue;
    int x = i & 255, z = i >> 8;
    if (!test(x, z - 1) || !test(x - 1, z) || !test(x + 1, z) || !test(x, z + 1)) border.push_back(i);
  }
  if (!border.size()) return false;
  // The border list is not rebuilt here, so cells added by earlier blobs are never picked as start
  // or goal.
  for (int c = 0; c < count; ++c) {
    int p = border[uniform_index(border.size())];
    float best = FLT_MAX;
    bool have = false;
    int bdx = 0, bdz = 0;
    // Keeps the nearest of the sampled border cells; on a tie the first one drawn wins.
    for (int t = 0; t < tries; ++t) {
      int q = border[uniform_index(border.size())];
      int dx = int8_t(uint8_t((q & 255) - (p & 255))), dz = int8_t(uint8_t((q >> 8) - (p >> 8)));
      float d2 = float(dx * dx + dz * dz);
      if (d2 < best) best = d2, have = true, bdx = dx, bdz = dz;
    }
    // Without samples, or when the nearest sample is p itself, there is no direction and the
    // division below would be by zero. The step is skipped together with its shape draw.
    if (!have || !(best > 1e-6f)) continue;
    float k = distance / std::sqrt(best);
    // Moves from p along the line to the chosen cell by distance: an offset of (3, 4) has length
    // 5, so distance 10 gives k = 2 and a centre at (6, 8) from p.
    int cx = (p & 255) + round_offset(float(bdx) * k), cz = (p >> 8) + round_offset(float(bdz) * k);
    put(cx, cz, true);
    put(cx, cz - 1, true);
    put(cx - 1, cz, true);
    put(cx + 1, cz, true);
    put(cx, cz + 1, true);
    // One bit of the draw decides between a plus of five cells and a full 3 x 3 block.
    if ((draw() & 0x400) != 0) {
      put(cx - 1, cz - 1, true);
      put(cx + 1, cz - 1, true);
      put(cx - 1, cz + 1, true);
      put(cx + 1, cz + 1, true);
    }
  }
  valid = 0;
  return true;
}

void BitMap::placePoints(SQVM* vm, int count, SqObject f) {
  if (count < 0) throw SquirrelError("placePoints: count must not be negative");
  if (count > MAX_PLACED_POINTS) throw SquirrelError("placePoints: too many points");
  DynArray<int> cells;
  set_cells(*this, cells);
  if (!cells.size()) return;
  const uint32_t n = uint32_t(cells.size());
  DynArray<int> pts;
  pts.resize(count);
  // Starting cells are drawn independently, so several points may begin on the same cell.
  for (int i = 0; i < count; ++i) pts[i] = cells[int(draw() % n)];

  // Ten candidate draws per point, shared by all rounds. It bounds the loop even when no better
  // cell exists.
  int64_t budget = int64_t(count) * 10;
  while (budget > 0) {
    // Each round finds the closest pair and tries to move one of its two points. Every accepted
    // move requires distance d or more to the other points, so the smallest spacing cannot shrink.
    int d = 2147483647, pi = 0, pj = 0;
    for (int i = 0; i < count; ++i)
      for (int j = i + 1; j < count; ++j) {
        int dd = torus_dist2(pts[i], pts[j]);
        if (dd < d) d = dd, pi = i, pj = j;
      }
    while (budget > 0) {
      uint32_t u = draw();
      --budget;
      // One draw serves twice: a bit chooses which point of the pair moves, and the whole value
      // modulo n chooses the cell.
      if (u & 0x100000) std::swap(pi, pj);
      int c = cells[int(u % n)];
      bool ok = true;
      for (int k = 0; k < count && ok; ++k)
        if (k != pi && torus_dist2(pts[k], c) < d) ok = false;
      if (ok) {
        pts[pi] = c;
        break;
      }
    }
  }
  sqbind::SqFunc<void> fn(vm, f);
  // The callback runs only after the layout is settled, so draws it makes cannot disturb the
  // placement.
  for (int i = 0; i < count; ++i) fn.call(pts[i] & 255, pts[i] >> 8);
}

namespace {

// Distances from set cells to the nearest clear cell, computed on first use.
struct BorderDistance {
  // Held by reference while results are cached, so the map must outlive this object and stay
  // unchanged during its use.
  const BitMap& map;
  DynArray<float> table;

  explicit BorderDistance(const BitMap& m) : map(m) {
    table.resize(HMAP_CELLS);
    // Real distances are 0 or more, so a negative value marks an entry not computed yet.
    for (float& v : table) v = -1.0f;
  }

  bool rowFull(int z) const {
    const uint32_t* r = map.bits + ((z & 255) << 3);
    for (int i = 0; i < 8; ++i)
      if (r[i] != ~0u) return false;
    return true;
  }

  // Searches rows outward from p and stops once the row offset alone is no nearer than the best
  // hit. A clear cell gives 0; a full map finds nothing and gives about 46341, larger than any
  // real distance.
  float operator()(int p) {
    float& v = table[p];
    if (v >= 0) return v;
    int x = p & 255, z = p >> 8;
    int best = 2147483647;
    for (int dz = 0; dz <= 128 && dz * dz < best; ++dz) {
      // Offsets 0 and 128 reach the same row from both sides, so one visit is enough.
      for (int side = 0; side < (dz == 0 || dz == 128 ? 1 : 2); ++side) {
        int rz = side ? z - dz : z + dz;
        if (rowFull(rz)) continue;
        for (int dx = 0; dx <= 128 && dx * dx + dz * dz < best; ++dx)
          if (!map.test(x + dx, rz) || !map.test(x - dx, rz)) best = dx * dx + dz * dz;
      }
    }
    v = std::sqrt(float(best));
    return v;
  }
};

}  // namespace

void BitMap::placeCircles(SQVM* vm, SqObject radii, SqObject f) {
  if (!radii.isArray()) sqbind::throw_type_error();
  int n = radii.len();
  if (n == 0) return;
  DynArray<float> r;
  r.resize(n);
  for (int i = 0; i < n; ++i) r[i] = sqbind::getSlot<float>(vm, radii, i);
  DynArray<int> cells;
  set_cells(*this, cells);
  if (!cells.size()) return;
  const uint32_t nc = uint32_t(cells.size());
  BorderDistance border(*this);
  DynArray<int> c;
  c.resize(n);
  for (int i = 0; i < n; ++i) c[i] = cells[int(draw() % nc)];
  // Free space between two circles, negative when they overlap: centres 10 apart with radii 3 and
  // 4 leave 3.
  auto gap = [&](int a, int pa, int b, int pb) { return std::sqrt(float(torus_dist2(pa, pb))) - r[a] - r[b]; };

  // Total candidate draws for all rounds: 5 circles get 300.
  int64_t budget = int64_t(n) * 40 + 100;
  while (true) {
    float minSlack = FLT_MAX;
    int g = 0;
    for (int i = 0; i < n; ++i) {
      float s = border(c[i]) - r[i];
      if (s < minSlack) minSlack = s, g = i;
    }
    int a = 0, b = 0;
    float score = FLT_MAX;
    // A circle reaching over the region border is handled before the spacing of pairs. Setting a =
    // b marks this case for the test below and makes the swap harmless.
    if (minSlack < 0) {
      a = b = g;
      score = minSlack;
    } else {
      for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
          float s = gap(i, c[i], j, c[j]);
          if (s < score) score = s, a = i, b = j;
        }
    }
    bool accepted = false;
    while (!accepted && budget > 0) {
      uint32_t u = draw();
      --budget;
      if (u & 0x100000) std::swap(a, b);
      int m = a;
      int h = cells[int(u % nc)];
      float newSlack = border(h) - r[m];
      // A circle that crosses the border need only get no worse, so it can improve in steps. In
      // the pair case the moved circle must fit inside entirely.
      bool reject = a == b ? newSlack < score : newSlack < 0;
      for (int k = 0; k < n && !reject; ++k)
        if (k != m && gap(k, c[k], m, h) < score) reject = true;
      if (!reject) {
        c[m] = h;
        accepted = true;
      }
    }
    // Reached only when the budget is spent. The callbacks then receive the layout as it stands,
    // which may still contain overlaps.
    if (!accepted) break;
  }
  sqbind::SqFunc<void> fn(vm, f);
  for (int i = 0; i < n; ++i) fn.call(c[i] & 255, c[i] >> 8);
}

// ---- distance fields ----

HmapMask* make_skeleton_map(BitMap* map, float noise) {
  if (!map) throw SquirrelError("make_skeleton_map: no map");
  HmapMask* mask = new_hmap_mask();
  DynArray<float> cur, next;
  cur.resize(HMAP_CELLS);
  next.resize(HMAP_CELLS);
  bool anyFinite = false;
  for (int i = 0; i < HMAP_CELLS; ++i) {
    int x = i & 255, z = i >> 8;
    bool s = map->testIndex(i);
    // Cells on both sides of the border get a small random start distance, up to 0.5 beside a
    // straight neighbour of the other state and up to 0.7071 for a diagonal one. The rest wait at
    // FLT_MAX.
    if (map->test(x, z - 1) != s || map->test(x - 1, z) != s || map->test(x + 1, z) != s || map->test(x, z + 1) != s) {
      cur[i] = frnd() * 0.5f;
      anyFinite = true;
    } else if (map->test(x - 1, z - 1) != s || map->test(x + 1, z - 1) != s || map->test(x - 1, z + 1) != s ||
               map->test(x + 1, z + 1) != s) {
      cur[i] = frnd() * 0.70710677f;
      anyFinite = true;
    } else {
      cur[i] = FLT_MAX;
    }
  }
  if (!anyFinite) {
    float v = map->test(0, 0) ? 1.0f : -1.0f;
    for (float& c : mask->cells) c = v;
    return mask;
  }
  const int straight[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
  const int diagonal[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  // Each sweep reads cur and writes next, so a distance spreads one cell per sweep whatever the
  // scan order. Eight draws are made per cell, even where they cannot improve it.
  for (bool changed = true; changed;) {
    changed = false;
    for (int i = 0; i < HMAP_CELLS; ++i) {
      int x = i & 255, z = i >> 8;
      float old = cur[i], best = old;
      for (const auto& d : straight) {
        float r = srnd();
        float cand = cur[hm_index(x + d[0], z + d[1])] + (noise * r + 1.0f);
        if (cand < best) best = cand;
      }
      for (const auto& d : diagonal) {
        float r = srnd();
        float cand = cur[hm_index(x + d[0], z + d[1])] + (noise * r + 1.0f) * 1.4142135f;
        if (cand < best) best = cand;
      }
      next[i] = best;
      // Only a cell reached for the first time asks for another sweep. Later improvements of
      // reached cells do not, so noise cannot keep the loop going.
      if (old == FLT_MAX && best < FLT_MAX) changed = true;
    }
    std::swap(cur, next);
  }
  for (int i = 0; i < HMAP_CELLS; ++i) mask->cells[i] = map->testIndex(i) ? cur[i] : -cur[i];
  return mask;
}

namespace {

// Must stay above 128, the largest ring, so that the search in fast_skeleton_map never takes it
// for a hit.
constexpr int16_t NO_CELL = 1000;

// Circular distance from each of 256 positions to the nearest marked one (NO_CELL
// when none is marked); at most 128.
void circular_distance(const bool* marked, int16_t* out) {
  for (int i = 0; i < 256; ++i) out[i] = NO_CELL;
  int last = -1;
  // Two turns let the second see marks from before the wrap: with only 250 marked, position 3 is
  // visited as 259 and gets 9. The backward pass covers marks lying ahead.
  for (int i = 0; i < 512; ++i) {
    if (marked[i & 255]) last = i;
    if (last >= 0 && i - last < out[i & 255]) out[i & 255] = int16_t(i - last);
  }
  last = -1;
  for (int i = 511; i >= 0; --i) {
    if (marked[i & 255]) last = i;
    if (last >= 0 && last - i < out[i & 255]) out[i & 255] = int16_t(last - i);
  }
}

}  // namespace

// The ring search answers, for each cell, from the first Chebyshev ring that holds a
// cell of the other state; each ring is tested through the distances along its two
// rows and two columns, which give the same squared distance as walking the ring.
HmapMask* fast_skeleton_map(BitMap* map) {
  if (!map) throw SquirrelError("fast_skeleton_map: no map");
  HmapMask* mask = new_hmap_mask();
  // rowDist[s][z * 256 + x]: along row z; colDist[s][x * 256 + z]: along column x.
  DynArray<int16_t> rowDist[2], colDist[2];
  for (int s = 0; s < 2; ++s) {
    rowDist[s].resize(HMAP_CELLS);
    colDist[s].resize(HMAP_CELLS);
    bool line[256];
    for (int z = 0; z < 256; ++z) {
      for (int x = 0; x < 256; ++x) line[x] = map->test(x, z) == bool(s);
      circular_distance(line, rowDist[s].data + z * 256);
    }
    for (int x = 0; x < 256; ++x) {
      for (int z = 0; z < 256; ++z) line[z] = map->test(x, z) == bool(s);
      circular_distance(line, colDist[s].data + x * 256);
    }
  }
  for (int i = 0; i < HMAP_CELLS; ++i) {
    int x = i & 255, z = i >> 8;
    bool set = map->testIndex(i);
    // A set cell looks for clear ones (table 0) and a clear cell for set ones (table 1).
    const int16_t* rows = rowDist[set ? 0 : 1].data;
    const int16_t* cols = colDist[set ? 0 : 1].data;
    int d2 = 2147483647;
    for (int c = 1; c <= 128; ++c) {
      int along = NO_CELL;
      int a = rows[((z - c) & 255) * 256 + x], b = rows[((z + c) & 255) * 256 + x];
      int e = cols[((x - c) & 255) * 256 + z], f = cols[((x + c) & 255) * 256 + z];
      for (int v : {a, b, e, f})
        if (v <= c && v < along) along = v;
      if (along != NO_CELL) {
        d2 = c * c + along * along;
        break;
      }
    }
    // The half cell puts the zero line between neighbours of different state, which get 0.5 and
    // -0.5. A uniform map has no hit and gets about 46340 in size.
    float v = std::sqrt(float(d2)) - 0.5f;
    mask->cells[i] = set ? v : -v;
  }
  return mask;
}
