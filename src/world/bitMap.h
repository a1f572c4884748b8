// BitMap: a 256 x 256 map of bits that wraps like the world, with its cached toroidal
// bounds, combination, flood fill and morphology, the script class and its persisted
// form in saved script state. Random placement and distance fields: bitMapPlace.h.
#pragma once
#include <squirrel.h>

#include <cstdint>

#include "squirrel/sqObject.h"

constexpr int BITMAP_WORDS = 2048;  // 8 words per row, rows z = 0..255
constexpr uint8_t BITMAP_SAVE_TAG = 100;

inline int map_index(int x, int z) { return ((z & 255) << 8) | (x & 255); }

// The shortest circular interval of 256 positions holding every marked one:
// start and length (0, 0 when none is marked; 0, 256 when all are).
void toroidal_interval(const bool* marked, int& start, int& length);

struct BitMap {
  uint32_t bits[BITMAP_WORDS];  // cell (x, z): bit x & 31 of word z * 8 + (x >> 5)
  int32_t x0, z0, width, height;
  float radius;
  int32_t area;
  uint8_t valid;

  bool test(int x, int z) const { return (bits[word_of(x, z)] >> (x & 31)) & 1; }
  void put(int x, int z, bool on) {
    uint32_t m = 1u << (x & 31);
    uint32_t& w = bits[word_of(x, z)];
    w = on ? (w | m) : (w & ~m);
    valid = 0;
  }
  static int word_of(int x, int z) { return ((z & 255) << 3) | ((x & 255) >> 5); }
  bool testIndex(int i) const { return (bits[i >> 5] >> (i & 31)) & 1; }
  void clearAll();
  void fillAll();
  void updateCache();

  // Script methods.
  int get(int x, int z);
  void set(int x, int z, bool on);
  BitMap* makeCopy();
  BitMap* shiftedCopy(int dx, int dz);
  sqbind::SqObject bounds(SQVM* vm);
  sqbind::SqObject boundingCircle(SQVM* vm);
  int getArea();
  int testOverlap(BitMap* other, int dx, int dz);
  BitMap* floodFillMask(int x, int z);
  bool isContinuous();
  void dumpTga(const char* path);
  int findPixel(bool state);
  int testMask(BitMap* other, int mask, int dx, int dz);
  BitMap* bitwise(BitMap* other, int op, int dx, int dz);
  void bitwiseInplace(BitMap* other, int op, int dx, int dz);
  BitMap* inverse();
  BitMap* erode();
  BitMap* expand();
  int randomPixel();

  // Placement (bitMapPlace.cpp).
  BitMap* randomFill(int x, int z, int count);
  bool randomExpand(int count, int tries, float distance);
  void placePoints(SQVM* vm, int count, sqbind::SqObject f);
  void placeCircles(SQVM* vm, sqbind::SqObject radii, sqbind::SqObject f);
};

// A new map, all clear with an invalid cache; throws SquirrelError when no block can
// be had. Scripts own it once pushed (release_bit_map frees it).
BitMap* new_bit_map();
// Frees a map that no script instance owns yet.
struct BitMapHolder {
  BitMap* m;
  BitMapHolder() : m(new_bit_map()) {}
  ~BitMapHolder();
  BitMap* release() {
    BitMap* r = m;
    m = nullptr;
    return r;
  }
  BitMapHolder(const BitMapHolder&) = delete;
  BitMapHolder& operator=(const BitMapHolder&) = delete;
};
// Row z of other shifted by dx: bit x of the result is other's cell (x - dx, z).
void shifted_row(const BitMap& other, int z, int dx, uint32_t out[8]);

// Registers the class "BitMap" and make_skeleton_map and fast_skeleton_map.
void bind_bit_map(SQVM* vm);
