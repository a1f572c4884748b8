// The proximity grid: game objects bucketed by the area they cover, in a fine
// 8-unit grid, a coarse 16-unit grid shifted by 4, and one bin for the rest.
#include <cmath>

#include "gameobj_api/gameobjApi.h"

// Files each object under a single bin chosen from its rectangle, and lists the non-empty bins
// that a search rectangle touches. The arrays and obj->proximity_bin must change together; -1
// means the object is in no bin. Both grids repeat every 256 units, so a query gives candidates,
// with no distance tested here.
DynArray<GameObj*> proximity[PROXIMITY_BIN_COUNT];

namespace {
inline int prox_floor(float v) { return int(std::nearbyint(v - 0.4999999f)); }
inline int fine_cell(float v) { return prox_floor(v / 8.0f); }
inline int coarse_cell(float v) { return prox_floor((v + 4.0f) / 16.0f); }
// The masks wrap negative cells as well: cx = -1, cz = 2 gives 2 * 32 + 31 = 95.
inline int fine_bin(int cx, int cz) { return (cz & 31) * 32 + (cx & 31); }
inline int coarse_bin(int cx, int cz) { return PROXIMITY_FINE_BINS + (cz & 15) * 16 + (cx & 15); }

void remove_from_bin(GameObj* obj) {
  int b = obj->proximity_bin;
  if (b < 0 || b >= PROXIMITY_BIN_COUNT) return;
  DynArray<GameObj*>& bin = proximity[b];
  for (int i = 0; i < bin.size(); ++i)
    if (bin[i] == obj) {
      bin.removeFast(i, 1);
      break;
    }
  obj->proximity_bin = -1;
}
}  // namespace

// The rectangle is x0, z0, x1, z1. A span of 7 to 9 on both axes straddles the fine border at 8,
// but lies within coarse cell 0, which covers -4 to 12.
int proximity_bin_of(vec4f rect) {
  float x0 = v_getx(rect), z0 = v_gety(rect), x1 = v_getz(rect), z1 = v_getw(rect);
  if (fine_cell(x0) == fine_cell(x1) && fine_cell(z0) == fine_cell(z1)) return fine_bin(fine_cell(x0), fine_cell(z0));
  if (coarse_cell(x0) == coarse_cell(x1) && coarse_cell(z0) == coarse_cell(z1))
    return coarse_bin(coarse_cell(x0), coarse_cell(z0));
  return PROXIMITY_LARGE_BIN;
}

void update_proximity(GameObj* obj, vec4f rect) {
  int b = proximity_bin_of(rect);
  if (b == obj->proximity_bin) return;
  remove_from_bin(obj);
  proximity[b].push_back(obj);
  obj->proximity_bin = b;
}

void remove_proximity_object(GameObj* obj) {
  if (obj) remove_from_bin(obj);
}

// Last cell of a span, cut so that no bin of a wrapping grid is visited twice.
static int span_end(int first, int last, int cells) { return last - first >= cells ? first + cells - 1 : last; }

void ProximityQuery::proximityQuery(vec4f rect, bool skip_large) {
  float x0 = v_getx(rect), z0 = v_gety(rect), x1 = v_getz(rect), z1 = v_getw(rect);
  bins.clear();
  int fx0 = fine_cell(x0), fz0 = fine_cell(z0);
  // A span from cell 0 to 40 is cut to 0 to 31, which already covers the whole ring.
  int fx1 = span_end(fx0, fine_cell(x1), 32), fz1 = span_end(fz0, fine_cell(z1), 32);
  for (int cz = fz0; cz <= fz1; ++cz)
    for (int cx = fx0; cx <= fx1; ++cx) {
      int b = fine_bin(cx, cz);
      if (proximity[b].size()) bins.push_back(b);
    }
  int gx0 = coarse_cell(x0), gz0 = coarse_cell(z0);
  int gx1 = span_end(gx0, coarse_cell(x1), 16), gz1 = span_end(gz0, coarse_cell(z1), 16);
  for (int cz = gz0; cz <= gz1; ++cz)
    for (int cx = gx0; cx <= gx1; ++cx) {
      int b = coarse_bin(cx, cz);
      if (proximity[b].size()) bins.push_back(b);
    }
  if (!skip_large && proximity[PROXIMITY_LARGE_BIN].size()) bins.push_back(PROXIMITY_LARGE_BIN);
  // Leaves the position just before the first entry of the first listed bin.
  cursor = 0;
  indexInBin = -1;
}
