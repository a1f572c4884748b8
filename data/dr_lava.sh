// Lava, deferred pass.
#define FLUID_LAVA 1
#define FLUID_HIGH 1
#include "shaders/fluid_body.sh"
