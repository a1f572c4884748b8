// The math header of the program: vectors, matrices, packed colours, the grid point,
// the game's random generator and the torus wrap, plus the shared constants.
#pragma once
#include "core/color.h"
#include "core/matrix44.h"
#include "core/randomGen.h"
#include "core/torus.h"
#include "core/vec4f.h"

// A position on the world grid.
struct Point2 {
  float x, z;

  Point2() = default;
  constexpr Point2(float x_, float z_) : x(x_), z(z_) {}
};

// Targets the land and water update fades solidified lava towards: the
// surface-layer colour and the ground colour.
inline constexpr vec4f V_LAVA_ROCK_SURFACE = {0.04f, 0.04f, 0.04f, 0.5f};
inline constexpr vec4f V_LAVA_ROCK_GROUND = {0.01f, 0.01f, 0.01f, 0.0f};
