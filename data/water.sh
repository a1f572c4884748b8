// Water, forward pass.
#include "shaders/fluid_body.sh"
