// Inside the fluid step: its constants, the previous grid as padded planes, the
// cells that transport visits, and the velocity pass that fills them.
#pragma once
#include <cstdint>

#include "core/vec4f.h"
#include "world/hmData.h"

#define HM_INLINE inline __attribute__((always_inline))

namespace hmwater {

struct Consts {
  float dt, zw, zl, p, e, foamKeep;
};

// The previous grid as planes, one per field plus the land, each row padded with
// the wrapped cells on both sides so that four neighbouring cells are one load.
constexpr int PAD = 8;
constexpr int STRIDE = HMAP_SIZE + 2 * PAD;
struct Planes {
  alignas(64) float depth[HMAP_SIZE][STRIDE];
  alignas(64) float vx[HMAP_SIZE][STRIDE];
  alignas(64) float vz[HMAP_SIZE][STRIDE];
  alignas(64) float foam[HMAP_SIZE][STRIDE];
  alignas(64) float land[HMAP_SIZE][STRIDE];
};
extern Planes planes;

inline const float* at(const float (*plane)[STRIDE], int x, int z) { return plane[z & HMAP_MASK] + PAD + x; }

// Cells transport must visit, a bit per cell of each row.
extern uint64_t moving[HMAP_SIZE][HMAP_SIZE / 64];

// Eight lanes where the processor has AVX2 (the default), else four.
extern bool use_avx2;

// Velocities and foam from tmpw into water, the planes and the marks of moving cells.
void update_velocities(const Consts& k);

}  // namespace hmwater
