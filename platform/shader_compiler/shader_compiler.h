// The shader compiler library's contract: a D3DCompile-shaped entry that preprocesses a
// ".sh" GLSL source (defines, VSH/PSH, includes through the caller's handler), checks it
// with the current GL context's driver and returns the preprocessed text as the code.
#pragma once
#include <cstddef>

#include "d3d9/d3d9.h"

// The file in the program folder; the program loads it by name and looks up the two
// entry points below.
#define SHADER_COMPILER_LIBRARY "libqmshadercompiler.so"

struct D3D_SHADER_MACRO {
  const char* Name;        // a null name ends the list
  const char* Definition;  // null: defined as 1
};

enum D3D_INCLUDE_TYPE { D3D_INCLUDE_LOCAL = 0, D3D_INCLUDE_SYSTEM = 1 };

// Supplied by the caller: every #include is read through Open (so the caller can
// record its dependencies) and handed back through Close.
class ID3DInclude {
 public:
  virtual HRESULT Open(D3D_INCLUDE_TYPE type, const char* fileName, const void* parentData, const void** data,
                       UINT* bytes) = 0;
  virtual HRESULT Close(const void* data) = 0;

 protected:
  ~ID3DInclude() = default;
};

// Text made by the library: the code (NUL-terminated GLSL, the size counts the NUL),
// messages or a listing.
class ID3DBlob {
 public:
  virtual void* GetBufferPointer() = 0;
  virtual size_t GetBufferSize() = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~ID3DBlob() = default;
};

#define D3DCOMPILE_DEBUG (1 << 0)
#define D3DCOMPILE_SKIP_OPTIMIZATION (1 << 2)
#define D3DCOMPILE_OPTIMIZATION_LEVEL3 (1 << 15)
#define D3DCOMPILE_WARNINGS_ARE_ERRORS (1 << 18)

// target "vs_*" compiles the vertex stage, "ps_*" the pixel stage; the entry name is
// not used (each stage's function is main). Without VSH or PSH among the defines, the
// one of the target's stage is defined as 1. The code starts with "#version 450 core",
// the defines and LOC_<input> = the vertex input locations of d3d9.h; includes are
// expanded, conditionals resolved, comments removed. Messages name the file and line
// as "file(line,column): ...". A current OpenGL 4.5 context is needed (E_FAIL without).
extern "C" HRESULT D3DCompile(const void* src, size_t size, const char* sourceName, const D3D_SHADER_MACRO* defines,
                              ID3DInclude* include, const char* entry, const char* target, UINT flags1, UINT flags2,
                              ID3DBlob** code, ID3DBlob** errors);
// The listing of a code blob: the code itself (it has no instruction-slot line).
extern "C" HRESULT D3DDisassemble(const void* src, size_t size, UINT flags, const char* comments,
                                  ID3DBlob** disassembly);

typedef HRESULT (*pD3DCompile)(const void*, size_t, const char*, const D3D_SHADER_MACRO*, ID3DInclude*, const char*,
                               const char*, UINT, UINT, ID3DBlob**, ID3DBlob**);
typedef HRESULT (*pD3DDisassemble)(const void*, size_t, UINT, const char*, ID3DBlob**);
