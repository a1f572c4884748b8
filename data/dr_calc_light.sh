// The deferred lighting pass.
#include "shaders/copy_pass.sh"
