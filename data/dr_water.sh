// Water, deferred pass: depth, albedo and material into the G-buffer.
#define FLUID_HIGH 1
#define GBUFFER 1
#include "shaders/fluid_body.sh"
