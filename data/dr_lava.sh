// Lava, deferred pass: depth, emitted colour and material into the G-buffer.
#define FLUID_LAVA 1
#define FLUID_HIGH 1
#define GBUFFER 1
#include "shaders/fluid_body.sh"
