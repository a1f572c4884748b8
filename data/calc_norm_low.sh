// Land normals, low quality.
#define NORM_TAPS 1
#include "shaders/calc_norm_body.sh"
