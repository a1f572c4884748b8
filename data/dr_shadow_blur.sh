// The shadow term's blur pass.
#include "shaders/copy_pass.sh"
