// Water, deferred pass.
#define FLUID_HIGH 1
#include "shaders/fluid_body.sh"
