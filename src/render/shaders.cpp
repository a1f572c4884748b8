// Shader slots; filled in with the renderer.
#include "render/shaders.h"

Shader* create_shader(const char* file, const char* defines) { return nullptr; }
void destroy_shader(Shader* s) {}
void reload_shaders(bool all) {}
