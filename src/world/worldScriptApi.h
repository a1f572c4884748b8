// The world script's generation API: the native functions "gen/main.nut" calls to
// shape a world, and the circle brushes they share with gameobj.so.
#pragma once
#include <squirrel.h>

// Registers the generation and grid functions in the VM's root table, in their
// fixed order; functions whose subsystem is not linked in are left out.
void bind_world_gen_functions(SQVM* vm);

// Circle brushes on an explicit grid (exported). A cell of the disc has squared
// distance d2 < radius2 from (x, z); rows and columns use the grid's rounding.
// circle_brush: grid += (1 - (d2 / r2)^exponent) * amount.
void circle_brush(float x, float z, float radius, float amount, float exponent, float* grid);
// flatten_circle: grid += (1 - (d2 / r2)^exponent) * strength * (target - grid).
void flatten_circle(float x, float z, float radius, float target, float strength, float exponent, float* grid);
// The mean of the land height at (x, z) and the cells of the disc.
float get_average_circle_height(float x, float z, float radius, float* grid);
