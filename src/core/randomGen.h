// The game's 64-bit linear congruential random generator: the shared state
// game_rnd_seed and RandomGen for generators that keep a state of their own.
#pragma once
#include <cstdint>

extern uint64_t game_rnd_seed;

// Advances the state by the LCG step and returns the new state's upper 32 bits.
inline uint32_t rnd_next(uint64_t& state) {
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  return uint32_t(state >> 32);
}
// In [0, 1): the top few outputs would round up to 1.0f and are held just below it.
inline float rnd_float(uint64_t& state) {
  float f = float(double(rnd_next(state)) * 2.3283064365386963e-10);
  return f < 1.0f ? f : 0x1.fffffep-1f;
}
inline float rnd_signed(uint64_t& state) { return rnd_float(state) * 2.0f - 1.0f; }
inline float rnd_range(uint64_t& state, float a, float b) { return a + rnd_float(state) * (b - a); }

struct RandomGen {
  uint64_t state = 0;

  RandomGen() = default;
  explicit RandomGen(uint64_t seed) : state(seed) {}
  uint32_t next() { return rnd_next(state); }
  float nextFloat() { return rnd_float(state); }
  float nextSigned() { return rnd_signed(state); }
  float nextRange(float a, float b) { return rnd_range(state, a, b); }
};
