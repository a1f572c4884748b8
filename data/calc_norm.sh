// Land normals for the frame maps.
#define NORM_TAPS 2
#include "shaders/calc_norm_body.sh"
