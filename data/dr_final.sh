// The deferred scene's final pass.
#include "shaders/copy_pass.sh"
