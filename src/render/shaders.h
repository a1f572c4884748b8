// Shaders shared by (file, define list), compiled or read from "cache/" and
// reloaded when a source or include changes. Owns the shader table, the compiler
// library and the cache files.
#pragma once
#include <cstdint>

#include "cont/zu_dynArray.h"
#include "core/fileStamp.h"
#include "shader_compiler/shader_compiler.h"

class InputStream;

#define MAX_SHADERS 256
#define SHADER_CACHE_MAGIC 0x20100715u

// One slot of the shader table; users hold a pointer to the slot.
struct Shader {
  IDirect3DVertexShader9* vs;  // null: the slot is free
  IDirect3DPixelShader9* ps;
  char name[260];     // source file relative to the program folder
  char defines[512];  // NAME, VALUE, ... each NUL-terminated, ended by an empty string
  DynArray<FileStamp> deps;  // files read by the last compilation (or listed by the cache)
  int refcount;
};

extern Shader shader_table[MAX_SHADERS];

// The compiler library; both entry points null when it is not loaded.
extern void* shader_compiler_lib;
extern pD3DCompile d3d_compile;
extern pD3DDisassemble d3d_disassemble;
extern bool shader_reloading;  // set while reload_shaders recompiles

// defines: a define list as above, or null. Never null (failures are fatal).
Shader* create_shader(const char* file, const char* defines);
void destroy_shader(Shader* s);  // null is ignored; the last reference frees the slot
void set_shader(Shader* s);      // null unbinds both stages
void set_vs_constants(int start, const float* data, int count);  // count of float4
void set_ps_constants(int start, const float* data, int count);
// Once a second from the main loop with false; true recompiles every shader.
void reload_shaders(bool all);
// Device lifetime steps: the compiler is loaded at the end of init_d3d; close_d3d
// releases every shader and unloads it.
void init_shader_compiler();
void close_shaders();

// Steps of creation and reload (shaderCompile.cpp, shaderCache.cpp).
bool compile_shader(Shader* s);
bool load_shader_cache(Shader* s);
// The cache file's dependency list (into s->deps) and the two stages' code, each
// terminated; false for anything malformed.
bool read_shader_cache(InputStream& f, Shader* s, DynArray<char>& vsCode, DynArray<char>& psCode);
void write_shader_cache(Shader* s, const void* vsCode, int vsSize, const void* psCode, int psSize);
// "cache/<name><@-encoded defines>.cache"; false when the name does not fit (no cache).
bool get_shader_cache_name(const Shader* s, char* out, int size);
void add_shader_dep(Shader* s, const char* path);
bool shader_needs_reload(const Shader* s);
// Byte length of a define list, both final NULs included (1 for null or empty).
int define_list_length(const char* defines);

// The include handler given to the compiler: reads files relative to the program
// folder and records each as a dependency of the attached shader.
class MyShaderInclude : public ID3DInclude {
 public:
  Shader* shader = nullptr;

  explicit MyShaderInclude(Shader* s) : shader(s) {}
  HRESULT Open(D3D_INCLUDE_TYPE type, const char* fileName, const void* parentData, const void** data,
               UINT* bytes) override;
  HRESULT Close(const void* data) override;
};
