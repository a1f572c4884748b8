// Run-time compilation of ".sh" sources: the compiler library, the include handler
// that records dependencies, one entry point at a time, and a whole slot.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/allocator.h"
#include "core/debug.h"
#include "core/paths.h"
#include "core/visualLog.h"
#include "render/d3dDevice.h"
#include "render/shaders.h"

// Turns HLSL source into device shaders at run time. compile_shader drives the work: compile_hlsl
// builds each stage, reading the source and its includes through MyShaderInclude, which adds every
// file it reads to the slot's deps. The two stages are then created on the device, linked as a
// pair and written to the cache. compile_hlsl calls the library's entry points without testing
// them, so init_shader_compiler must have succeeded first. While shader_reloading is set, errors
// also go to append_error_message, not just to the log.
void* shader_compiler_lib = nullptr;
pD3DCompile d3d_compile = nullptr;
pD3DDisassemble d3d_disassemble = nullptr;

void init_shader_compiler() {
  // Loaded from the program folder, where the build puts it next to the executable.
  shader_compiler_lib = load_library(make_full_path(SHADER_COMPILER_LIBRARY));
  d3d_compile = (pD3DCompile)get_proc_address(shader_compiler_lib, "D3DCompile");
  d3d_disassemble = (pD3DDisassemble)get_proc_address(shader_compiler_lib, "D3DDisassemble");
  // All or nothing: a library that lacks either entry point is unloaded again. A non-null
  // d3d_compile therefore also vouches for d3d_disassemble, which log_instruction_slots calls
  // untested.
  if (!shader_compiler_lib || !d3d_compile || !d3d_disassemble) {
    if (shader_compiler_lib) free_library(shader_compiler_lib);
    shader_compiler_lib = nullptr;
    d3d_compile = nullptr;
    d3d_disassemble = nullptr;
    debug("no shader compiler");
  } else {
    debug("shader compiler available");
  }
}

HRESULT MyShaderInclude::Open(D3D_INCLUDE_TYPE type, const char* fileName, const void* parentData,
                              const void** data, UINT* bytes) {
  G_ASSERT(data);
  G_ASSERT(bytes);
  *data = nullptr;
  *bytes = 0;
  FILE* f = fileName ? std::fopen(make_full_path(fileName), "rb") : nullptr;
  if (!f) return D3DERR_INVALIDCALL;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  // A failed seek or ftell leaves size negative and ends here, as does a file too large for the
  // int and UINT sizes used later. The second fseek rewinds; without it fread would start at the
  // end of the file and read nothing.
  if (size < 0 || size > 0x7FFFFFFF || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return D3DERR_INVALIDCALL;
  }
  // The extra byte holds the terminator written below and is not counted in *bytes. It also keeps
  // the request above zero for an empty file.
  void* block = dlmalloc(size_t(size) + 1);
  if (!block) {
    std::fclose(f);
    return E_OUTOFMEMORY;
  }
  bool ok = std::fread(block, 1, size_t(size), f) == size_t(size);
  std::fclose(f);
  if (!ok) {
    dlfree(block);
    return D3DERR_INVALIDCALL;
  }
  static_cast<char*>(block)[size] = 0;
  // Recorded only after a complete read, so a file that failed to open is no dependency.
  // Duplicates are not filtered: the main source is opened once per stage and so appears twice.
  if (shader) add_shader_dep(shader, fileName);
  *data = block;
  *bytes = UINT(size);
  return S_OK;
}

HRESULT MyShaderInclude::Close(const void* data) {
  // Matches the dlmalloc in Open. The compiler returns include blocks this way, and compile_hlsl
  // returns the main source.
  dlfree(const_cast<void*>(data));
  return S_OK;
}

// The first "//... instruction slot..." line of the listing, if any.
static void log_instruction_slots(ID3DBlob* code, const char* file, const char* entry) {
  ID3DBlob* listing = nullptr;
  if (FAILED(d3d_disassemble(code->GetBufferPointer(), code->GetBufferSize(), 0, nullptr, &listing)) || !listing)
    return;
  const char* p = static_cast<const char*>(listing->GetBufferPointer());
  const char* end = p + listing->GetBufferSize();
  while (p < end && *p) {
    const char* e = p;
    while (e < end && *e && *e != '\n' && *e != '\r') e++;
    int len = int(e - p);
    // 19 is the shortest possible match: the two slashes plus the 17 characters searched for. The
    // slashes are dropped from the logged text.
    if (len >= 19 && p[0] == '/' && p[1] == '/' && memmem(p, size_t(len), " instruction slot", 17)) {
      debug("%s (%s): %.*s", file, entry, len - 2, p + 2);
      break;
    }
    // Steps onto the second half of a CR LF pair so that it counts as one line end. At the end of
    // the listing p stops at e, which ends the outer loop.
    if (e < end && *e == '\r' && e + 1 < end && e[1] == '\n') e++;
    p = e < end && *e ? e + 1 : e;
  }
  listing->Release();
}

// Compiles one entry point of s; the code blob, or null after logging why.
static ID3DBlob* compile_hlsl(const char* profile, const char* file, const char* entry, Shader* s) {
  // Room for 128 pairs from the define list, the stage macro and the null pair that ends the
  // array.
  D3D_SHADER_MACRO macros[130];
  int n = 0;
  for (const char* p = s->defines; *p && n < 128;) {
    const char* name = p;
    // The list "A", "1", "" yields the pair A = 1 and then stops at the empty string. A last name
    // without a value gets the empty string as its value, and p stays there. The macros point into
    // s->defines, so the slot must not change during the compilation.
    p += std::strlen(p) + 1;
    const char* value = p;
    if (*p) p += std::strlen(p) + 1;
    macros[n++] = {name, value};
  }
  // Lets one source file hold both stages and tell by the macro which one is being built.
  macros[n++] = {std::strcmp(entry, "vsh") == 0 ? "VSH" : "PSH", " 1"};
  macros[n] = {nullptr, nullptr};

  MyShaderInclude include(s);
  const void* src = nullptr;
  UINT size = 0;
  // The main source goes through the same handler as the includes, because the compiler asks the
  // handler only for #include files and the source would otherwise be missing from deps.
  include.Open(D3D_INCLUDE_LOCAL, file, nullptr, &src, &size);
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  HRESULT hr = d3d_compile(src, size, file, macros, &include, entry, profile,
                           D3DCOMPILE_DEBUG | D3DCOMPILE_OPTIMIZATION_LEVEL3 | D3DCOMPILE_WARNINGS_ARE_ERRORS, 0,
                           &code, &errors);
  if (src) include.Close(src);

  if (errors) {
    const char* text = static_cast<const char*>(errors->GetBufferPointer());
    // The length is bounded by the blob size, so the text need not be terminated.
    int len = int(strnlen(text, errors->GetBufferSize()));
    TempString<512> head;
    head.format("HLSL '%s', func '%s':", file, entry);
    debug("%s", head.str);
    debug("%.*s", len, text);
    if (shader_reloading) {
      append_error_message(head, -1);
      while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) len--;  // no empty last line
      append_error_message(text, len);
    }
    errors->Release();
  }
  if (code) log_instruction_slots(code, file, entry);
  // A blob that comes with a failure code is released here, so a non-null result means success and
  // belongs to the caller.
  if (FAILED(hr) || !code) {
    debug("FAILED to compile HLSL shader '%s', func '%s'", file, entry);
    if (code) code->Release();
    return nullptr;
  }
  return code;
}

// Overwrites vs and ps without releasing them, so the caller must have cleared or saved both. On
// failure either may be left set, for instance vs when the pixel stage does not compile;
// create_shader cleans up through free_slot, and reload_shaders does it by hand.
bool compile_shader(Shader* s) {
  G_ASSERT(d3d);
  s->deps.clear();
  ID3DBlob* vsCode = compile_hlsl("vs_3_0", s->name, "vsh", s);
  if (!vsCode) return false;
  if (FAILED(d3d->CreateVertexShader((const DWORD*)vsCode->GetBufferPointer(), &s->vs)) || !s->vs) {
    s->vs = nullptr;
    debug("can't create vertex shader from '%s'", s->name);
    vsCode->Release();
    return false;
  }
  ID3DBlob* psCode = compile_hlsl("ps_3_0", s->name, "psh", s);
  if (!psCode) {
    vsCode->Release();
    return false;
  }
  if (FAILED(d3d->CreatePixelShader((const DWORD*)psCode->GetBufferPointer(), &s->ps)) || !s->ps) {
    s->ps = nullptr;
    debug("can't create pixel shader from '%s'", s->name);
    vsCode->Release();
    psCode->Release();
    return false;
  }
  // Both stages may compile and still not fit together (an input the other stage does
  // not write): such a pair would draw nothing, so it is no shader.
  char linkError[1024];
  if (FAILED(d3d_link_shaders(s->vs, s->ps, linkError, sizeof(linkError)))) {
    TempString<512> head;
    head.format("HLSL '%s': the stages do not link:", s->name);
    debug("%s", head.str);
    debug("%s", linkError);
    if (shader_reloading) {
      append_error_message(head, -1);
      int len = int(std::strlen(linkError));
      while (len > 0 && (linkError[len - 1] == '\n' || linkError[len - 1] == '\r')) len--;
      append_error_message(linkError, len);
    }
    vsCode->Release();
    psCode->Release();
    return false;  // vs and ps stay set: the callers release them
  }
  // Comes after the link test, so a pair that failed it is never cached, and after both
  // compilations, because the file also stores the dependency list they built.
  write_shader_cache(s, vsCode->GetBufferPointer(), int(vsCode->GetBufferSize()), psCode->GetBufferPointer(),
                     int(psCode->GetBufferSize()));
  vsCode->Release();
  psCode->Release();
  return true;
}
