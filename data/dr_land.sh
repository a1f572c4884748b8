// Land, deferred pass: depth, albedo and normal into the G-buffer.
#define GBUFFER 1
#include "shaders/land_body.sh"
