// Lava, forward pass.
#define FLUID_LAVA 1
#include "shaders/fluid_body.sh"
