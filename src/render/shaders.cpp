// The shader table: slots shared by (file, define list) with reference counts,
// binding and constants, dependency stamps and the once-a-second hot reload.
#include "render/shaders.h"

#include <cstring>

#include "core/debug.h"
#include "core/paths.h"
#include "core/visualLog.h"
#include "render/d3dDevice.h"

// Keeps one slot per distinct shader and hands out pointers to it. A slot is free while its vs is
// null, and every search of the table relies on that. create_shader shares a matching slot or
// fills a free one, from the cache if possible and otherwise with the compiler; destroy_shader
// empties it at the last reference. reload_shaders replaces the stage objects inside the slot, so
// pointers held by users stay valid.
Shader shader_table[MAX_SHADERS];
bool shader_reloading = false;

int define_list_length(const char* defines) {
  if (!defines || !defines[0]) return 1;
  const char* p = defines;
  while (*p) p += std::strlen(p) + 1;  // NAME, VALUE, ... up to the empty string
  // For "A", "1", "" the loop stops at offset 4, and the closing NUL makes it 5.
  return int(p - defines) + 1;
}

static bool same_defines(const char* a, const char* b) {
  int la = define_list_length(a), lb = define_list_length(b);
  if (la != lb) return false;
  // Null and an empty list both have length 1 and count as equal; returning here keeps a null
  // pointer away from memcmp. Longer lists must match byte for byte, so the same pairs in another
  // order make a different shader.
  if (la == 1) return true;
  return std::memcmp(a, b, size_t(la)) == 0;
}

static void free_slot(Shader* s) {
  s->deps.free();
  if (s->vs) s->vs->Release();
  if (s->ps) s->ps->Release();
  s->vs = nullptr;
  s->ps = nullptr;
  s->refcount = 0;
}

Shader* create_shader(const char* file, const char* defines) {
  G_ASSERT(file);
  for (Shader& s : shader_table)
    if (s.vs && std::strcmp(s.name, file) == 0 && same_defines(s.defines, defines)) {
      s.refcount++;
      return &s;
    }

  Shader* s = nullptr;
  for (Shader& slot : shader_table)
    if (!slot.vs) {
      s = &slot;
      break;
    }
  if (!s) fatal("reached maximum shader count!");

  int nameLen = int(std::strlen(file));
  G_ASSERT_FILE(nameLen<260, "misc/zu_utils");
  std::memcpy(s->name, file, size_t(nameLen) + 1);
  int defLen = define_list_length(defines);
  G_ASSERT_FILE(defLen<512, "misc/zu_utils");
  // An empty list may be a null pointer, so it is written out as zeros instead of copied.
  if (defLen == 1)
    std::memset(s->defines, 0, 2);
  else
    std::memcpy(s->defines, defines, size_t(defLen));

  // The cache is tried first, and load_shader_cache itself rejects a stale file when a compiler is
  // present.
  if (!load_shader_cache(s) && !(d3d_compile && compile_shader(s))) {
    free_slot(s);
    fatal("can't create shader from %s'%s'", d3d_compile ? "" : "cache for ", file);
  }
  s->refcount++;
  return s;
}

void destroy_shader(Shader* s) {
  if (!s) return;
  G_ASSERT(s->refcount>0);
  if (--s->refcount == 0) free_slot(s);
}

void set_shader(Shader* s) {
  G_ASSERT(d3d);
  d3d->SetVertexShader(s ? s->vs : nullptr);
  d3d->SetPixelShader(s ? s->ps : nullptr);
}

void set_vs_constants(int start, const float* data, int count) {
  G_ASSERT(d3d);
  d3d->SetVertexShaderConstantF(UINT(start), data, UINT(count));
}

void set_ps_constants(int start, const float* data, int count) {
  G_ASSERT(d3d);
  d3d->SetPixelShaderConstantF(UINT(start), data, UINT(count));
}

void add_shader_dep(Shader* s, const char* path) {
  int len = int(std::strlen(path));
  G_ASSERT_FILE(len<260, "misc/zu_utils");
  FileStamp& f = s->deps.push_back();
  std::memcpy(f.path, path, size_t(len) + 1);
  // Without a compiler the stamp is never compared, because shader_needs_reload returns early, so
  // 0 will do.
  f.time = d3d_compile ? get_file_time(make_full_path(path)) : 0;
}

bool shader_needs_reload(const Shader* s) {
  if (!d3d_compile) return false;
  // A reload that could not open its source leaves the list empty. Treating that as changed makes
  // later calls try again until the file is back.
  if (s->deps.size() == 0) return true;
  for (const FileStamp& f : s->deps)
    if (get_file_time(make_full_path(f.path)) != f.time) return true;
  return false;
}

void reload_shaders(bool all) {
  if (!d3d_compile) return;
  bool started = false;
  for (Shader& s : shader_table) {
    if (!s.vs || !(all || shader_needs_reload(&s))) continue;
    // The old message is cleared once per pass, and only when something is recompiled, so errors
    // stay up until the next attempt.
    if (!started) {
      started = true;
      shader_reloading = true;
      set_error_message(nullptr);
    }
    // The working pair is set aside because compile_shader overwrites both pointers. If it fails,
    // whatever it created is released and the old pair goes back, so drawing continues with the
    // last good version.
    IDirect3DVertexShader9* oldVs = s.vs;
    IDirect3DPixelShader9* oldPs = s.ps;
    s.vs = nullptr;
    s.ps = nullptr;
    if (compile_shader(&s)) {
      debug("reloaded shader '%s'", s.name);
      oldVs->Release();
      if (oldPs) oldPs->Release();
    } else {
      TempString<512> msg;
      msg.format("FAILED to reload shader '%s'", s.name);
      append_error_message(msg, -1);
      if (s.vs) s.vs->Release();
      if (s.ps) s.ps->Release();
      s.vs = oldVs;
      s.ps = oldPs;
    }
  }
  shader_reloading = false;
}

void close_shaders() {
  // Reference counts are ignored here. A destroy_shader call made afterwards would find a count of
  // 0 and hit its assertion, so users must let go first.
  for (Shader& s : shader_table) free_slot(&s);
  if (shader_compiler_lib) free_library(shader_compiler_lib);
  shader_compiler_lib = nullptr;
  d3d_compile = nullptr;
  d3d_disassemble = nullptr;
}
