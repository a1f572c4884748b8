// The shadow term from the shadow maps.
#include "shaders/copy_pass.sh"
