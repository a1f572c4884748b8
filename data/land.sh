// Land, forward pass.
#include "shaders/land_body.sh"
