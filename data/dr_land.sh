// Land, deferred pass: the sky light is scaled by the aperture map.
#define LAND_APERTURE 1
#include "shaders/land_body.sh"
