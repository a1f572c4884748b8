// Shader cache files "cache/<name><defines>.cache": magic, dependency block and the
// two stages' code. Anything malformed only means "no cache": the shader is compiled.
#include <cstdio>
#include <cstring>

#include "core/debug.h"
#include "core/paths.h"
#include "core/streams.h"
#include "render/d3dDevice.h"
#include "render/shaders.h"

static bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool get_shader_cache_name(const Shader* s, char* out, int size) {
  int n = std::snprintf(out, size_t(size), "cache/%s", s->name);
  if (n < 0 || n >= size) return false;
  for (const char* p = s->defines; *p; p += std::strlen(p) + 1) {
    // every string of the list, names and values alike
    int len = int(std::strlen(p));
    if (n + 1 + len >= size) return false;
    out[n++] = '@';
    for (int i = 0; i < len; i++) out[n++] = is_alnum(p[i]) ? p[i] : '_';
  }
  if (n + 6 >= size) return false;
  std::memcpy(out + n, ".cache", 7);
  return true;
}

// The full path; false when it would not fit (a cut path could name another shader's file).
static bool cache_path(const Shader* s, TempString<260>& path) {
  char rel[260];
  if (!get_shader_cache_name(s, rel, sizeof(rel))) return false;
  path = make_full_path(rel);
  return path.str[0] != 0;
}

bool read_shader_cache(InputStream& f, Shader* s, DynArray<char>& vsCode, DynArray<char>& psCode) {
  s->deps.clear();
  DynArray<char> block;
  try {
    if (uint32_t(f.readInt()) != SHADER_CACHE_MAGIC) return false;
    uint32_t l = uint32_t(f.readInt()), v = uint32_t(f.readInt()), p = uint32_t(f.readInt());
    f.seekToEnd(0);
    int64_t fileSize = f.getPos();
    if (16 + int64_t(l) + v + p > fileSize) return false;
    f.seekTo(16);
    block.resize(int(l));
    f.read(block.data, int(l));
    // Code is text for the device: always terminated, whatever the file holds.
    vsCode.resize(int(v) + 1);
    f.read(vsCode.data, int(v));
    vsCode[int(v)] = 0;
    psCode.resize(int(p) + 1);
    f.read(psCode.data, int(p));
    psCode[int(p)] = 0;
  } catch (const InputStream::Exception&) {
    return false;
  }

  for (int at = 0; at < block.size() && block[at];) {
    const void* zero = std::memchr(block.data + at, 0, size_t(block.size() - at));
    int len = zero ? int(static_cast<const char*>(zero) - (block.data + at)) : -1;
    if (len < 0 || len >= 260) {  // unterminated or over-long: not a cache we wrote
      s->deps.clear();
      return false;
    }
    add_shader_dep(s, block.data + at);
    at += len + 1;
  }
  return true;
}

bool load_shader_cache(Shader* s) {
  G_ASSERT(d3d);
  s->deps.clear();
  TempString<260> path;
  if (!cache_path(s, path)) return false;

  DynArray<char> vsCode, psCode;
  {
    FileInputStream f;
    if (!f.open(path, "rb")) return false;
    if (!read_shader_cache(f, s, vsCode, psCode)) return false;
  }

  if (d3d_compile) {
    int64_t cacheTime = get_file_time(path);
    for (const FileStamp& dep : s->deps)
      if (dep.time > cacheTime) return false;  // stale: compiled and rewritten
  }

  if (FAILED(d3d->CreateVertexShader((const DWORD*)vsCode.data, &s->vs)) || !s->vs) {
    s->vs = nullptr;
    return false;
  }
  if (FAILED(d3d->CreatePixelShader((const DWORD*)psCode.data, &s->ps)) || !s->ps) {
    s->ps = nullptr;
    s->vs->Release();
    s->vs = nullptr;
    return false;
  }
  // A pair the driver cannot link (a cache from another driver) is compiled anew.
  if (FAILED(d3d_link_shaders(s->vs, s->ps, nullptr, 0))) {
    s->ps->Release();
    s->vs->Release();
    s->vs = nullptr;
    s->ps = nullptr;
    return false;
  }
  debug("loaded shader '%s' from cache", s->name);
  return true;
}

void write_shader_cache(Shader* s, const void* vsCode, int vsSize, const void* psCode, int psSize) {
  TempString<260> path;
  if (!cache_path(s, path)) return;
  FileOutputStream f;
  try {
    if (!f.open(path, "wb")) throw OutputStream::Exception("can't open file", -1);
    int l = 1;
    for (const FileStamp& dep : s->deps) l += int(std::strlen(dep.path)) + 1;
    f.writeInt(int32_t(SHADER_CACHE_MAGIC));
    f.writeInt(l);
    f.writeInt(vsSize);
    f.writeInt(psSize);
    for (const FileStamp& dep : s->deps) f.write(dep.path, int(std::strlen(dep.path)) + 1);
    f.writeByte(0);
    f.write(vsCode, vsSize);
    f.write(psCode, psSize);
    f.close();
  } catch (const OutputStream::Exception&) {
    f.closeQuietly();
    std::remove(path);  // a missing "cache" folder ends here too, silently
  }
}
