// BitMap: the bit block and its cached toroidal bounds, copies and shifts, combination
// with another map, flood fill, morphology, TGA dumps, the script class and the
// persistence hooks of saved script state.
#include "world/bitMap.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/allocator.h"
#include "core/randomGen.h"
#include "core/tgaImage.h"
#include "core/torus.h"
#include "squirrel/sqSerialize.h"
#include "squirrel/sqbind.h"
#include "world/mapScript.h"
#include "world/bitMapPlace.h"
#include "world/worldScript.h"

using sqbind::SqObject;
using sqbind::SquirrelError;

// Keeps one bit per cell of a 256 by 256 grid that wraps at its edges, eight 32-bit words to a
// row. Combining, shifting and morphology work a word at a time, using shifted_row to line one row
// up with another. Area, bounds and radius are cached: the bulk changes here clear valid, and
// updateCache recomputes them on the next request. New maps are dlmalloc blocks, which the call
// thunks turn into script instances when a method returns them. Saving writes the bits without the
// cache.
static_assert(std::endian::native == std::endian::little, "bit maps are saved as their little-endian words");

// The zeroed block is an empty map with valid at 0, so its cache is computed on first use. The
// caller owns it and must free it with dlfree.
BitMap* new_bit_map() {
  BitMap* m = static_cast<BitMap*>(dlmalloc(sizeof(BitMap)));
  if (!m) throw SquirrelError("can't allocate BitMap");
  std::memset(m, 0, sizeof(BitMap));
  return m;
}

BitMapHolder::~BitMapHolder() {
  if (m) dlfree(m);
}

namespace {

using MapHolder = BitMapHolder;

const uint32_t* row_of(const BitMap& m, int z) { return m.bits + ((z & 255) << 3); }

}  // namespace

// Finds the shortest wrapped interval covering every marked position, as the complement of the
// longest unmarked run. With 250 to 255 and 0 to 4 marked, that run starts at 5 and is 245 long,
// giving start 250 and length 11. Nothing marked gives 0 and 0.
void toroidal_interval(const bool* marked, int& start, int& length) {
  int j = -1;
  for (int i = 0; i < 256 && j < 0; ++i)
    if (marked[i]) j = i;
  if (j < 0) {
    start = length = 0;
    return;
  }
  int k = 0;
  for (int i = j; i < 256; ++i)
    if (!marked[i]) {
      k = i;
      break;
    }
  // True only when all positions are marked: if no unmarked one follows j, k stays 0, and 0 is
  // unmarked unless j is 0. Otherwise k begins an unmarked run, so the walk below cannot split a
  // run between its two ends.
  if (marked[k]) {
    start = 0;
    length = 256;
    return;
  }
  // Longest run of unmarked positions, walking once round from k (first one on a tie).
  int bestStart = k, bestLen = 0;
  for (int i = 0; i < 256;) {
    if (marked[(k + i) & 255]) {
      ++i;
      continue;
    }
    int runStart = (k + i) & 255, len = 0;
    while (i < 256 && !marked[(k + i) & 255]) ++len, ++i;
    if (len > bestLen) bestLen = len, bestStart = runStart;
  }
  start = (bestStart + bestLen) & 255;
  length = 256 - bestLen;
}

void shifted_row(const BitMap& other, int z, int dx, uint32_t out[8]) {
  const uint32_t* src = row_of(other, z);
  // Output cell x is source cell x - dx. For dx 33, ws and bs are both 1, so source cell 0 lands
  // in word 1, bit 1; a dx of -1 becomes 255, the same shift on the ring. The output must not be
  // the source row, whose words are still being read.
  int s = dx & 255, ws = s >> 5, bs = s & 31;
  for (int i = 0; i < 8; ++i) {
    uint32_t w = src[(i - ws) & 7] << bs;
    // Skipped for a whole-word shift, since shifting a 32-bit value by 32 is undefined.
    if (bs) w |= src[(i - ws - 1) & 7] >> (32 - bs);
    out[i] = w;
  }
}

void BitMap::clearAll() {
  std::memset(bits, 0, sizeof(bits));
  valid = 0;
}

void BitMap::fillAll() {
  std::memset(bits, 0xFF, sizeof(bits));
  valid = 0;
}

void BitMap::updateCache() {
  if (valid) return;
  bool cols[256], rows[256];
  uint32_t colWords[8] = {};
  area = 0;
  for (int z = 0; z < 256; ++z) {
    const uint32_t* r = row_of(*this, z);
    uint32_t any = 0;
    for (int i = 0; i < 8; ++i) {
      colWords[i] |= r[i];
      any |= r[i];
      area += std::popcount(r[i]);
    }
    rows[z] = any != 0;
  }
  for (int x = 0; x < 256; ++x) cols[x] = (colWords[x >> 5] >> (x & 31)) & 1;
  toroidal_interval(cols, x0, width);
  toroidal_interval(rows, z0, height);
  radius = 0;
  if (area) {
    float cx = float(x0) + float(width) * 0.5f, cz = float(z0) + float(height) * 0.5f;
    float best = 0;
    for (int i = 0; i < BITMAP_WORDS; ++i)
      for (uint32_t w = bits[i]; w; w &= w - 1) {
        int x = ((i & 7) << 5) | std::countr_zero(w), z = i >> 3;
        // The centre may lie near or past the seam: with x0 250 and width 11 it is 255.5, and a
        // cell at x 2 is 2.5 away, not 253.5.
        float dx = wrap_torus(float(x) - cx), dz = wrap_torus(float(z) - cz);
        float d = dx * dx + dz * dz;
        if (d > best) best = d;
      }
    radius = std::sqrt(best);
  }
  valid = 1;
}

// ---- script methods ----

int BitMap::get(int x, int z) { return int32_t(bits[word_of(x, z)] & (1u << (x & 31))); }
void BitMap::set(int x, int z, bool on) { put(x, z, on); }

BitMap* BitMap::makeCopy() {
  BitMap* m = new_bit_map();
  std::memcpy(m, this, sizeof(BitMap));
  return m;
}

BitMap* BitMap::shiftedCopy(int dx, int dz) {
  BitMap* m = new_bit_map();
  for (int z = 0; z < 256; ++z) shifted_row(*this, z - dz, dx, m->bits + (z << 3));
  return m;
}

SqObject BitMap::bounds(SQVM* vm) {
  updateCache();
  return map_bounds_array(vm, x0, z0, width, height);
}

SqObject BitMap::boundingCircle(SQVM* vm) {
  updateCache();
  SqObject a = sqbind::newArray(vm, 3);
  sqbind::setArrayItem(vm, a, 0, float(x0) + float(width) * 0.5f);
  sqbind::setArrayItem(vm, a, 1, float(z0) + float(height) * 0.5f);
  sqbind::setArrayItem(vm, a, 2, radius);
  return a;
}

int BitMap::getArea() {
  updateCache();
  return area;
}

int BitMap::testOverlap(BitMap* other, int dx, int dz) { return testMask(other, 8, dx, dz); }

// The cells whose combination code (1 neither, 2 only a, 4 only b, 8 both) is in op.
static uint32_t combine(uint32_t a, uint32_t b, int op) {
  // Codes add up: op 8 is and, 14 is or, 6 is exclusive or, and 2 keeps a without b.
  uint32_t r = 0;
  if (op & 1) r |= ~a & ~b;
  if (op & 2) r |= a & ~b;
  if (op & 4) r |= ~a & b;
  if (op & 8) r |= a & b;
  return r;
}

int BitMap::testMask(BitMap* other, int mask, int dx, int dz) {
  if (!other) return 0;
  int count = 0;
  uint32_t b[8];
  for (int z = 0; z < 256; ++z) {
    shifted_row(*other, z - dz, dx, b);
    const uint32_t* a = row_of(*this, z);
    for (int i = 0; i < 8; ++i) count += std::popcount(combine(a[i], b[i], mask));
  }
  return count;
}

void BitMap::bitwiseInplace(BitMap* other, int op, int dx, int dz) {
  if (!other) return;
  // The other map may be this one: combine from a shifted snapshot.
  MapHolder shifted;
  for (int z = 0; z < 256; ++z) shifted_row(*other, z - dz, dx, shifted.m->bits + (z << 3));
  for (int i = 0; i < BITMAP_WORDS; ++i) bits[i] = combine(bits[i], shifted.m->bits[i], op);
  valid = 0;
}

BitMap* BitMap::bitwise(BitMap* other, int op, int dx, int dz) {
  if (!other) return nullptr;
  MapHolder r;
  // This also copies the cache, which the combination makes stale; bitwiseInplace clears valid.
  // The holder frees the block if that call throws.
  std::memcpy(r.m, this, sizeof(BitMap));
  r.m->bitwiseInplace(other, op, dx, dz);
  return r.release();
}

BitMap* BitMap::floodFillMask(int x, int z) {
  struct Span {
    int x, z, len;
  };
  x &= 255;
  z &= 255;
  MapHolder r;
  // The start cell's own state picks the region, so starting on a clear cell fills the clear area
  // around it. The region is marked with set bits either way.
  const bool s = test(x, z);
  DynArray<Span> stack;
  // The run of state s through (cx, cz), marked in the result as it is queued, so
  // that every cell is queued once.
  auto queue = [&](int cx, int cz) {
    int left = 0, right = 0;
    while (left < 255 && test(cx - left - 1, cz) == s) ++left;
    Span sp{cx, cz, 256};
    // After 255 steps left the whole row has state s and the full span stands. Otherwise the run
    // may cross the seam: cells 254 to 3 entered at 1 give left 3, right 2, start 254 and length
    // 6.
    if (left < 255) {
      while (left + right < 255 && test(cx + right + 1, cz) == s) ++right;
      sp = Span{(cx - left) & 255, cz, left + right + 1};
    }
    for (int i = 0; i < sp.len; ++i) r.m->bits[BitMap::word_of(sp.x + i, cz)] |= 1u << ((sp.x + i) & 31);
    stack.push_back(sp);
  };
  queue(x, z);
  while (stack.size()) {
    // Copied, not referenced: queue pushes onto the same stack and may move its storage.
    Span sp = stack.back();
    stack.resize(stack.size() - 1);
    for (int dzRow : {-1, 1}) {
      int nz = (sp.z + dzRow) & 255;
      for (int i = 0; i < sp.len; ++i) {
        int c = (sp.x + i) & 255;
        // Queueing marks a whole run, so its other cells next to this span are skipped. Diagonal
        // contact does not connect, as only the same column in the adjacent rows is tested.
        if (test(c, nz) == s && !r.m->test(c, nz)) queue(c, nz);
      }
    }
  }
  r.m->valid = 0;
  return r.release();
}

bool BitMap::isContinuous() {
  int first = findPixel(true);
  if (first < 0) return true;
  BitMap* fill = floodFillMask(first & 255, first >> 8);
  // An empty map has already counted as continuous; here the fill equals the map only when one
  // region holds all the set cells.
  bool same = std::memcmp(fill->bits, bits, sizeof(bits)) == 0;
  dlfree(fill);
  return same;
}

void BitMap::dumpTga(const char* path) {
  DynArray<uint32_t> pixels;
  pixels.resize(256 * 256);
  for (int i = 0; i < 256 * 256; ++i) pixels[i] = testIndex(i) ? 0xFFFFFFFFu : 0xFF000000u;
  save_tga(path, pixels.data, 256, 256, 1024);
}

int BitMap::findPixel(bool state) {
  // Inverting the words lets one search for set bits serve both states. The result is z * 256 + x:
  // word 9, bit 3 gives 291.
  uint32_t flip = state ? 0 : ~0u;
  for (int i = 0; i < BITMAP_WORDS; ++i) {
    uint32_t w = bits[i] ^ flip;
    if (w) return ((i >> 3) << 8) | ((i & 7) << 5) | std::countr_zero(w);
  }
  return -1;
}

BitMap* BitMap::inverse() {
  BitMap* m = new_bit_map();
  for (int i = 0; i < BITMAP_WORDS; ++i) m->bits[i] = ~bits[i];
  return m;
}

// A cell and its four neighbours combined by and (erode) or or (expand).
static BitMap* neighbourhood(const BitMap& src, bool all) {
  BitMap* m = new_bit_map();
  uint32_t l[8], r[8];
  for (int z = 0; z < 256; ++z) {
    const uint32_t *c = row_of(src, z), *up = row_of(src, z - 1), *down = row_of(src, z + 1);
    // Shifting by 1 puts each cell's left neighbour in its place, shifting by -1 its right one.
    // Writing to a new block keeps finished rows from affecting later ones.
    shifted_row(src, z, 1, l);
    shifted_row(src, z, -1, r);
    uint32_t* out = m->bits + (z << 3);
    for (int i = 0; i < 8; ++i)
      out[i] = all ? (c[i] & l[i] & r[i] & up[i] & down[i]) : (c[i] | l[i] | r[i] | up[i] | down[i]);
  }
  return m;
}

BitMap* BitMap::erode() { return neighbourhood(*this, true); }
BitMap* BitMap::expand() { return neighbourhood(*this, false); }

int BitMap::randomPixel() {
  // Drawn before the empty check, so the shared seed advances by one draw whatever the map holds.
  uint32_t u = rnd_next(game_rnd_seed);
  updateCache();
  if (!area) return -1;
  // Scales u to the range 0 to area - 1: area 10 with u 0x80000000 gives 5. The loop then passes
  // over k set bits, whole words first, and returns the next one.
  int64_t k = int64_t((uint64_t(uint32_t(area)) * u) >> 32);
  for (int i = 0; i < BITMAP_WORDS; ++i) {
    int n = std::popcount(bits[i]);
    if (k >= n) {
      k -= n;
      continue;
    }
    uint32_t w = bits[i];
    while (k--) w &= w - 1;
    return ((i >> 3) << 8) | ((i & 7) << 5) | std::countr_zero(w);
  }
  return -1;
}

// ---- script class ----

namespace {

// BitMap(integer) sets or clears every cell; BitMap(f) sets the cells where f(x, z)
// is true. Called again on a live instance, it refills that instance's block.
void bit_map_ctor(SQVM* vm, SqObject arg) {
  MapHolder h;
  if (arg.isInt()) {
    if (sq_objtointeger(&arg.object) != 0) h.m->fillAll();
  } else {
    sqbind::SqFunc<bool> fn(vm, arg);
    for (int z = 0; z < 256; ++z)
      for (int x = 0; x < 256; ++x)
        if (fn.call(x, z)) h.m->bits[BitMap::word_of(x, z)] |= 1u << (x & 31);
  }
  h.m->valid = 0;
  // True hands the block to the instance; otherwise the holder still owns it and frees it on
  // return.
  if (adopt_map_block(vm, h.m)) h.release();
}

}  // namespace

void bind_bit_map(SQVM* vm) {
  sqbind::SqClassDef<BitMap>(vm, "BitMap")
      .ctor(&bit_map_ctor)
      .method(&BitMap::get, "get")
      .method(&BitMap::set, "set")
      .method(&BitMap::makeCopy, "makeCopy")
      .method(&BitMap::shiftedCopy, "shiftedCopy")
      .method(&BitMap::bounds, "bounds")
      .method(&BitMap::boundingCircle, "boundingCircle")
      .method(&BitMap::getArea, "area")
      .method(&BitMap::testOverlap, "testOverlap")
      .method(&BitMap::floodFillMask, "floodFillMask")
      .method(&BitMap::isContinuous, "isContinuous")
      .method(&BitMap::dumpTga, "dumpTga")
      .method(&BitMap::findPixel, "findPixel")
      .method(&BitMap::testMask, "testMask")
      .method(&BitMap::bitwise, "bitwise")
      .method(&BitMap::bitwiseInplace, "bitwiseInplace")
      .method(&BitMap::inverse, "inverse")
      .method(&BitMap::erode, "erode")
      .method(&BitMap::expand, "expand")
      .method(&BitMap::randomPixel, "randomPixel")
      .method(&BitMap::randomFill, "randomFill")
      .method(&BitMap::randomExpand, "randomExpand")
      .method(&BitMap::placePoints, "placePoints")
      .method(&BitMap::placeCircles, "placeCircles");
  sqbind::bind_global(vm, &make_skeleton_map, "make_skeleton_map");
  sqbind::bind_global(vm, &fast_skeleton_map, "fast_skeleton_map");
}

// ---- saved script state ----

bool save_custom_script_instance(SqObject& value, OutputStream& out) {
  if (!value.isInstance()) return false;
  SQVM* vm = value.vm ? value.vm : get_world_script_vm();
  if (!vm) return false;
  BitMap* m;
  {
    sqbind::StackRestore restore(vm);
    value.push(vm);
    m = sqbind::instance_ptr<BitMap>(vm, -1);
  }
  // Null means the instance is not a BitMap; returning before any write leaves the stream
  // untouched for the caller.
  if (!m) return false;
  out.writeByte(BITMAP_SAVE_TAG);
  out.write(m->bits, int(sizeof(m->bits)));
  return true;
}

bool load_custom_script_instance(uint8_t tag, InputStream& in, SQVM* vm) {
  if (tag != BITMAP_SAVE_TAG) return false;
  BitMap* m = new_bit_map();
  // Nothing else owns the block before push_new, so a failed read has to free it here.
  try {
    in.read(m->bits, int(sizeof(m->bits)));
  } catch (...) {
    dlfree(m);
    throw;
  }
  m->valid = 0;
  sqbind::push_new(vm, m);
  return true;
}
