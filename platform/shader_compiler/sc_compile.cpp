// The library's two entry points and its blobs: D3DCompile preprocesses, has the
// current context's GL driver compile and link the stage, and maps the driver's
// messages back to file names and lines; D3DDisassemble lists the code.
#include <dlfcn.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstring>
#include <random>
#include <regex>

#include "sc_preprocess.h"

namespace shc {

namespace {

class Blob final : public ID3DBlob {
 public:
  // The closing NUL is part of the blob, so GetBufferSize for "abc" is 4 and callers can treat the
  // buffer as a C string.
  explicit Blob(const std::string& text) : data(text.begin(), text.end()) { data.push_back('\0'); }
  void* GetBufferPointer() override { return data.data(); }
  size_t GetBufferSize() override { return data.size(); }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    ULONG r = --refs;
    if (r == 0) delete this;
    return r;
  }

 private:
  std::vector<char> data;
  ULONG refs = 1;
};

void put(ID3DBlob** out, const std::string& text) {
  // Overwrites *out without releasing it, so a path may put into each output only once; D3DCompile
  // checks *errors before its fallback message for that reason.
  if (out) *out = new Blob(text);
}

// An EGL context, or a GLX one (libGL is then loaded already).
bool have_context() {
  if (epoxy_has_egl() && eglGetCurrentContext() != EGL_NO_CONTEXT) return true;
  // RTLD_NOLOAD yields a handle only if the process has libGL loaded already, so asking about GLX
  // does not bring it in. The handle must still be closed, after the call through current.
  void* gl = dlopen("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (!gl) return false;
  auto current = (void* (*)())dlsym(gl, "glXGetCurrentContext");
  bool ok = current && current();
  dlclose(gl);
  return ok;
}

// "file(line,column): message" for the driver's "string:line(column): message"
// (or "string(line) : message"), via the output line map.
std::string map_messages(const std::string& log, const Preprocessed& p) {
  static const std::regex mesa(R"(^\s*(\d+):(\d+)\((\d+)\): (.*)$)");
  static const std::regex other(R"(^\s*(\d+)\((\d+)\) ?: (.*)$)");
  std::string out;
  size_t pos = 0;
  while (pos < log.size()) {
    size_t end = log.find('\n', pos);
    if (end == std::string::npos) end = log.size();
    std::string ln = log.substr(pos, end - pos);
    pos = end + 1;
    if (ln.empty()) continue;
    std::smatch m;
    int line = -1, col = 0;
    std::string msg;
    if (std::regex_match(ln, m, mesa)) {
      line = std::stoi(m[2]), col = std::stoi(m[3]), msg = m[4];
    } else if (std::regex_match(ln, m, other)) {
      line = std::stoi(m[2]), msg = m[3];
    }
    // p.lines has one entry per output line, and the driver counts from 1. Entries with file -1
    // are the generated prelude and keep their own line number; text without a usable line goes
    // out whole under the first file's name.
    if (line >= 1 && line <= (int)p.lines.size()) {
      const SourceLine& s = p.lines[line - 1];
      std::string file = s.file >= 0 ? p.files[s.file] : "<defines>";
      int l = s.file >= 0 ? s.line : line;
      out += file + "(" + std::to_string(l) + (col ? "," + std::to_string(col) : "") + "): " + msg + "\n";
    } else {
      out += p.files.empty() ? ln + "\n" : p.files[0] + ": " + ln + "\n";
    }
  }
  return out;
}

std::string info_log(GLuint obj, bool program) {
  GLint len = 0;
  if (program)
    glGetProgramiv(obj, GL_INFO_LOG_LENGTH, &len);
  else
    glGetShaderiv(obj, GL_INFO_LOG_LENGTH, &len);
  // The length includes the NUL, so 1 means an empty log.
  if (len <= 1) return "";
  std::string s(len, '\0');
  if (program)
    glGetProgramInfoLog(obj, len, nullptr, s.data());
  else
    glGetShaderInfoLog(obj, len, nullptr, s.data());
  s.resize(strlen(s.c_str()));
  return s;
}

// Compiles and links the stage alone; false on errors (or on warnings when they count).
// The driver may skip compiling a source it has cached, and with it the warnings;
// a unique last line makes every check a real compile.
bool validate(const std::string& text, bool vertex, bool warningsAreErrors, const Preprocessed& p,
              std::string* messages) {
  static std::mt19937_64 rng(std::random_device{}());
  // Added at the end, so the line numbers in p.lines still hold.
  std::string unique = text + "// check " + std::to_string(rng()) + "\n";
  GLuint sh = glCreateShader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  const char* src = unique.c_str();
  glShaderSource(sh, 1, &src, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  std::string log = info_log(sh, false);
  bool good = ok != 0;
  if (good) {
    GLuint prog = glCreateProgram();
    glAttachShader(prog, sh);
    glLinkProgram(prog);
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    std::string link = info_log(prog, true);
    // map_messages works line by line, so the link log must start on a line of its own.
    if (!link.empty()) log += (log.empty() || log.back() == '\n' ? "" : "\n") + link;
    good = ok != 0;
    glDeleteProgram(prog);
  }
  glDeleteShader(sh);
  *messages = map_messages(log, p);
  // messages is filled by now, so the caller can report the warning that caused the failure.
  if (good && warningsAreErrors && messages->find("warning") != std::string::npos) good = false;
  return good;
}

}  // namespace

}  // namespace shc

using namespace shc;

extern "C" __attribute__((visibility("default"))) HRESULT D3DCompile(
    const void* src, size_t size, const char* sourceName, const D3D_SHADER_MACRO* defines, ID3DInclude* include,
    const char* entry, const char* target, UINT flags1, UINT flags2, ID3DBlob** code, ID3DBlob** errors) {
  // Cleared before any check, so each early return leaves code null.
  if (code) *code = nullptr;
  if (errors) *errors = nullptr;
  if (!src || !target || !code) return E_INVALIDARG;
  bool vertex = strncmp(target, "vs_", 3) == 0;
  if (!vertex && strncmp(target, "ps_", 3) != 0) {
    put(errors, std::string("error: unsupported target '") + target + "'\n");
    return E_FAIL;
  }
  Macros macros;
  std::string prelude = "#version 450 core\n";
  bool stageGiven = false;
  for (const D3D_SHADER_MACRO* d = defines; d && d->Name; d++) {
    std::string value = d->Definition ? d->Definition : "1";
    // A newline would end the #define early and turn the rest of the value into shader text.
    if (strchr(value.c_str(), '\n') || !*d->Name) {
      put(errors, std::string("error: bad define '") + d->Name + "'\n");
      return E_INVALIDARG;
    }
    // Each define goes to two places: macros for the preprocessor here, prelude for the driver's
    // own.
    macros[d->Name] = {value, false};
    prelude += std::string("#define ") + d->Name + " " + value + "\n";
    if (!strcmp(d->Name, "VSH") || !strcmp(d->Name, "PSH")) stageGiven = true;
  }
  if (!stageGiven) {
    const char* stage = vertex ? "VSH" : "PSH";
    macros[stage] = {"1", false};
    prelude += std::string("#define ") + stage + " 1\n";
  }
  for (const D3dVertexInput& v : d3d_vertex_inputs)
    prelude += std::string("#define LOC_") + v.name + " " + std::to_string(v.location) + "\n";
  Preprocessed p;
  p.text = prelude;
  // Keeps p.lines in step with p.text from the first line: the nth newline of the prelude adds
  // {-1, n}, so map_messages can index by driver line.
  for (char c : prelude)
    if (c == '\n') p.lines.push_back({-1, (int)p.lines.size() + 1});
  if (!preprocess((const char*)src, size, sourceName, include, macros, p)) {
    put(errors, p.errors);
    return E_FAIL;
  }
  // Checked after preprocessing, so source errors are reported even without a context.
  if (!have_context() || epoxy_gl_version() < 45) {
    put(errors, "error: the shader compiler needs a current OpenGL 4.5 context\n");
    return E_FAIL;
  }
  std::string messages;
  bool ok = validate(p.text, vertex, flags1 & D3DCOMPILE_WARNINGS_ARE_ERRORS, p, &messages);
  if (!messages.empty()) put(errors, messages);
  if (!ok) {
    if (errors && !*errors) put(errors, p.files[0] + ": error: the driver rejected the shader\n");
    return E_FAIL;
  }
  // The code blob is the preprocessed GLSL text, not a binary; the compile in validate is just a
  // check and its objects are gone.
  put(code, p.text);
  return S_OK;
}

extern "C" __attribute__((visibility("default"))) HRESULT D3DDisassemble(const void* src, size_t size, UINT flags,
                                                                         const char* comments,
                                                                         ID3DBlob** disassembly) {
  if (!src || !disassembly) return E_INVALIDARG;
  const char* text = (const char*)src;
  // Stops at the blob's closing NUL, or at size when there is none, so the listing does not pick
  // up a NUL in its middle.
  size_t n = strnlen(text, size);
  std::string listing;
  if (comments && *comments) listing = std::string("// ") + comments + "\n";
  listing.append(text, n);
  put(disassembly, listing);
  return S_OK;
}
