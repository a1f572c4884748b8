// Shaders shared by (file, define list), compiled or read from "cache/" and
// reloaded when a source or include changes.
#pragma once

struct Shader;

Shader* create_shader(const char* file, const char* defines);
void destroy_shader(Shader* s);
void reload_shaders(bool all);
