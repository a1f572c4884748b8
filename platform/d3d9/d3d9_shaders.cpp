// Vertex and pixel shaders from GLSL text, with the generated epilogues (D3D9's
// half-pixel offset and clip origin in the vertex stage, alpha test in the pixel
// stage, built only into the pairs drawn with it); linked pairs, and the two register
// files uploaded at draw time.
#include <cstring>
#include <regex>
#include <string>

#include "d3d9_gl.h"

namespace d3d9gl {

namespace {

// Inserts "#define main qm_stage_main" after the #version line (adding one when
// missing) and keeps the source's line numbers for the driver's messages.
std::string wrap_source(const char* code, const std::string& epilogue) {
  // The shader's own main becomes qm_stage_main through the #define, which leaves the name main
  // free for the epilogue. The #define must come after #version, because GLSL wants that directive
  // ahead of other code.
  std::string src(code);
  size_t p = src.find_first_not_of(" \t\r\n");
  std::string head, body;
  if (p != std::string::npos && src.compare(p, 8, "#version") == 0) {
    size_t end = src.find('\n', p);
    end = end == std::string::npos ? src.size() : end + 1;
    int line = 1;
    for (size_t i = 0; i < end; i++) line += src[i] == '\n';
    // A source that ends on its #version line without a newline gets one, so the #define starts on
    // a line of its own.
    if (end == src.size() && src.back() != '\n') head = src + "\n", line++;
    else head = src.substr(0, end);
    head += "#define main qm_stage_main\n#line " + std::to_string(line) + "\n";
    body = src.substr(end);
  } else {
    head = "#version 450 core\n#define main qm_stage_main\n#line 1\n";
    body = src;
  }
  // The #undef has to precede the epilogue, otherwise the epilogue's main would be renamed too and
  // clash with the shader's.
  return head + body + "\n#undef main\n" + epilogue;
}

// The offset is in normalised device units, so it is multiplied by w to survive the perspective
// divide. It is added before the y flip, so its y part is flipped along with the position.
// prepare_program fills qm_vp_adjust.
const char* vertex_epilogue =
    "uniform vec3 qm_vp_adjust;\n"
    "void main() {\n"
    "  qm_stage_main();\n"
    "  gl_Position.xy += qm_vp_adjust.xy * gl_Position.w;\n"
    "  gl_Position.y *= qm_vp_adjust.z;\n"
    "}\n";

// The name of the colour output of target 0, whose alpha the alpha test reads.
std::string color_output(const char* code) {
  // An output with an explicit location 0 wins. Otherwise the first plain "out vec4 name;" is
  // taken; the semicolon in that pattern keeps function parameters declared out from matching. An
  // empty result makes prepare_program draw without the alpha test.
  static const std::regex located(R"(layout\s*\(\s*location\s*=\s*0\s*\)\s*out\s+(?:(?:highp|mediump|lowp)\s+)?vec4\s+([A-Za-z_]\w*))");
  static const std::regex any(R"((?:^|[\s;])out\s+(?:(?:highp|mediump|lowp)\s+)?vec4\s+([A-Za-z_]\w*)\s*;)");
  std::cmatch m;
  if (std::regex_search(code, m, located) || std::regex_search(code, m, any)) return m[1].str();
  return "";
}

// Needed even without an alpha test, since wrap_source has renamed the shader's main and the stage
// would have no entry point.
const char* plain_epilogue = "void main() { qm_stage_main(); }\n";

// Alpha is rounded to 0..255 and compared as an integer, as the reference is: 0.5 becomes
// int(127.5 + 0.5) = 128, so GREATEREQUAL against 128 passes. The numbers tested are D3DCMPFUNC
// values; NEVER (1) matches no branch and discards the pixel.
std::string alpha_test_epilogue(const std::string& out) {
  return "uniform ivec2 qm_alpha_test;\n"
         "void main() {\n"
         "  qm_stage_main();\n"
         "  int f = qm_alpha_test.x;\n"
         "  int a = int(clamp(" + out + ".a, 0.0, 1.0) * 255.0 + 0.5), r = qm_alpha_test.y;\n"
         "  bool pass = f == 2 ? a < r : f == 3 ? a == r : f == 4 ? a <= r : f == 5 ? a > r :\n"
         "              f == 6 ? a != r : f == 7 ? a >= r : f == 8;\n"
         "  if (!pass) discard;\n"
         "}\n";
}

// Returns 0 after logging the driver's message when the source is rejected; the shader object is
// already deleted then, so callers have nothing to free.
GLuint compile(GLenum stage, const std::string& src) {
  GLuint s = glCreateShader(stage);
  const char* text = src.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0, len = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    glGetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
    std::string info(len > 0 ? len : 1, '\0');
    glGetShaderInfoLog(s, (GLsizei)info.size(), nullptr, info.data());
    log("%s shader rejected:\n%s", stage == GL_VERTEX_SHADER ? "vertex" : "pixel", info.c_str());
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// Gives the number of array elements the linked program keeps active, which can be less than the
// declared size, or 0 when the uniform is not active. upload uses it as its bound.
GLint array_size(GLuint prog, const char* name) {
  GLuint idx = glGetProgramResourceIndex(prog, GL_UNIFORM, name);
  if (idx == GL_INVALID_INDEX) return 0;
  GLenum prop = GL_ARRAY_SIZE;
  GLint size = 0;
  glGetProgramResourceiv(prog, GL_UNIFORM, idx, 1, &prop, 1, nullptr, &size);
  return size;
}

// The pixel shader's alpha-tested build, compiled on first use (0 when it fails).
GLuint alpha_tested_shader(PixelShader* ps) {
  if (!ps->alpha_tested)
    ps->alpha_tested = compile(GL_FRAGMENT_SHADER, wrap_source(ps->source.c_str(), alpha_test_epilogue(ps->color_out)));
  return ps->alpha_tested;
}

// Failures come back as a Program with failed and error set, and program_for stores those too, so
// a bad pair is not linked again on every draw. A null ps links the vertex stage alone.
Program link(VertexShader* vs, PixelShader* ps, bool alphaTest) {
  Program p;
  GLuint fs = ps ? (alphaTest ? alpha_tested_shader(ps) : ps->shader) : 0;
  if (ps && !fs) {
    p.failed = true;
    p.error = "the alpha-tested pixel shader does not compile";
    return p;
  }
  p.prog = glCreateProgram();
  glAttachShader(p.prog, vs->shader);
  if (fs) glAttachShader(p.prog, fs);
  glLinkProgram(p.prog);
  GLint ok = 0;
  glGetProgramiv(p.prog, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint len = 0;
    glGetProgramiv(p.prog, GL_INFO_LOG_LENGTH, &len);
    std::string info(len > 0 ? len : 1, '\0');
    glGetProgramInfoLog(p.prog, (GLsizei)info.size(), nullptr, info.data());
    // Cuts the string at the terminator GL wrote, so the stored error carries no trailing NUL
    // characters.
    info.resize(strlen(info.c_str()));
    log("shader pair does not link:\n%s", info.c_str());
    p.failed = true;
    p.error = info;
    return p;
  }
  // A location of -1 means the program does not use that uniform; upload and prepare_program skip
  // it then.
  p.vc_loc = glGetUniformLocation(p.prog, "vc");
  p.vc_size = p.vc_loc >= 0 ? array_size(p.prog, "vc[0]") : 0;
  p.pc_loc = glGetUniformLocation(p.prog, "pc");
  p.pc_size = p.pc_loc >= 0 ? array_size(p.prog, "pc[0]") : 0;
  p.adjust_loc = glGetUniformLocation(p.prog, "qm_vp_adjust");
  p.atest_loc = glGetUniformLocation(p.prog, "qm_alpha_test");
  return p;
}

// Uploads the registers written since the program last saw the file.
void upload(GLuint prog, GLint loc, GLint size, const float (*regs)[4], const uint64_t* stamps, uint64_t& seen,
            uint64_t serial) {
  // seen is the serial of the program's last upload, and a register is stale when its stamp is
  // higher. Each program keeps its own, so one that sat unused through several changes still
  // catches up.
  if (loc < 0 || seen == serial) return;
  int lo = -1, hi = -1;
  for (int i = 0; i < size; i++)
    if (stamps[i] > seen) {
      if (lo < 0) lo = i;
      hi = i;
    }
  // Sends one run from the first to the last stale register, including unchanged ones between
  // them: stale registers 4 and 10 give a single upload of 7 registers starting at 4.
  if (lo >= 0) glProgramUniform4fv(prog, loc + lo, hi - lo + 1, regs[lo]);
  seen = serial;
}

// The alpha test's function as the shader takes it: 0 for none (off, ALWAYS or out
// of range), else a D3DCMPFUNC.
int alpha_test_func(const DWORD* rs) {
  // A disabled test is treated as ALWAYS, so both cases end in 0 and use the plain build of the
  // pixel shader.
  DWORD f = rs[D3DRS_ALPHATESTENABLE] ? rs[D3DRS_ALPHAFUNC] : D3DCMP_ALWAYS;
  return f == D3DCMP_ALWAYS || f < D3DCMP_NEVER || f > D3DCMP_ALWAYS ? 0 : (int)f;
}

// A pair's key: the two shader ids and whether the alpha test is built in.
uint64_t program_key(const VertexShader* vs, const PixelShader* ps, bool alphaTest) {
  // The vertex id fills the high 32 bits; the pixel id sits above the alpha-test bit, so it must
  // stay below 2^31. Ids 5 and 7 with the test give high half 5 and low half 15. No pixel shader
  // counts as id 0.
  return ((uint64_t)vs->id << 32) | ((uint64_t)(ps ? ps->id : 0) << 1) | (alphaTest ? 1 : 0);
}

}  // namespace

// Drops every linked pair that uses the shader. Vertex and pixel shaders draw ids from one
// counter, so checking both halves of the key cannot hit the wrong kind, and the shift by 1
// catches the pairs with and without the alpha test.
void forget_program(uint32_t id) {
  if (!dev) return;
  for (auto it = dev->programs.begin(); it != dev->programs.end();) {
    if ((uint32_t)(it->first >> 32) == id || ((uint32_t)it->first >> 1) == id) {
      // cur_program points into the map, so it must be cleared before its entry is erased;
      // prepare_program then selects a program afresh.
      if (dev->cur_program == &it->second) dev->cur_program = nullptr;
      glDeleteProgram(it->second.prog);
      it = dev->programs.erase(it);
    } else {
      ++it;
    }
  }
}

Program& program_for(VertexShader* vs, PixelShader* ps, bool alphaTest) {
  uint64_t key = program_key(vs, ps, alphaTest);
  auto it = dev->programs.find(key);
  if (it == dev->programs.end()) it = dev->programs.emplace(key, link(vs, ps, alphaTest)).first;
  return it->second;
}

// Makes the GL program match the bound shaders, registers, viewport and alpha test. False means
// there is no usable program, either because no vertex shader is bound or because the pair failed
// to build.
bool prepare_program() {
  State& st = dev->st;
  if (!st.vs) return false;  // no fixed-function pipeline
  int atest = alpha_test_func(st.rs);
  bool alphaTest = atest && st.ps && !st.ps->color_out.empty();
  uint64_t key = program_key(st.vs, st.ps, alphaTest);
  if (!dev->cur_program || dev->cur_key != key) {
    Program& prog = program_for(st.vs, st.ps, alphaTest);
    // Leaves before cur_program and cur_key change, so they still describe the program that GL has
    // in use.
    if (prog.failed) return false;
    glUseProgram(prog.prog);
    dev->cur_program = &prog;
    dev->cur_key = key;
  }
  Program& p = *dev->cur_program;
  upload(p.prog, p.vc_loc, p.vc_size, st.vc, dev->vc_stamp, p.vc_seen, dev->vc_serial);
  upload(p.prog, p.pc_loc, p.pc_size, st.pc, dev->pc_stamp, p.pc_seen, dev->pc_serial);
  if (p.adjust_loc >= 0 && p.adjust_seen != dev->adjust_serial) {
    const D3DVIEWPORT9& v = st.viewport;
    // Normalised device space is 2 wide, so 1/Width is half a pixel: 1/640 on a 640-pixel
    // viewport. Width and Height are not zero here, as SetViewport refuses such sizes. The third
    // value flips y when the clip origin is not the upper left.
    glProgramUniform3f(p.prog, p.adjust_loc, 1.0f / v.Width, -1.0f / v.Height, dev->upper_left ? 1.0f : -1.0f);
    p.adjust_seen = dev->adjust_serial;
  }
  if (p.atest_loc >= 0 && p.atest_seen != dev->atest_serial) {
    glProgramUniform2i(p.prog, p.atest_loc, atest, (int)(st.rs[D3DRS_ALPHAREF] & 0xFF));
    p.atest_seen = dev->atest_serial;
  }
  return true;
}

VertexShader::VertexShader() : id(dev->next_shader_id++) {}
// The linked pairs go first, while the id still identifies them, then the shader object itself.
VertexShader::~VertexShader() {
  forget_program(id);
  glDeleteShader(shader);
  object_destroyed(D3DPOOL_MANAGED);
}

PixelShader::PixelShader() : id(dev->next_shader_id++) {}
PixelShader::~PixelShader() {
  forget_program(id);
  glDeleteShader(shader);
  if (alpha_tested) glDeleteShader(alpha_tested);
  object_destroyed(D3DPOOL_MANAGED);
}

}  // namespace d3d9gl

using namespace d3d9gl;

HRESULT IDirect3DDevice9::CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader) {
  record("CreateVertexShader", {h(code)});
  if (!code || !shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  // The DWORD pointer is read as NUL-terminated GLSL text, not as bytecode. Compiling comes before
  // the object is created, so a rejected shader leaves the output null and nothing to undo.
  GLuint s = compile(GL_VERTEX_SHADER, wrap_source((const char*)code, vertex_epilogue));
  if (!s) return D3DERR_INVALIDCALL;
  VertexShader* v = new VertexShader();
  v->shader = s;
  object_created(D3DPOOL_MANAGED);
  *shader = v;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader) {
  record("CreatePixelShader", {h(code)});
  if (!code || !shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  const char* text = (const char*)code;
  GLuint s = compile(GL_FRAGMENT_SHADER, wrap_source(text, plain_epilogue));
  if (!s) return D3DERR_INVALIDCALL;
  PixelShader* p = new PixelShader();
  p->shader = s;
  // The text is kept because the alpha-tested build is compiled from it later, when a draw first
  // needs it.
  p->source = text;
  p->color_out = color_output(text);
  object_created(D3DPOOL_MANAGED);
  *shader = p;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* shader) {
  record("SetVertexShader", {h(shader)});
  // No dirty flag is needed: prepare_program compares the key of the bound pair at each draw.
  set_ref(dev->st.vs, static_cast<VertexShader*>(shader));
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetVertexShader(IDirect3DVertexShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = dev->st.vs;
  if (*shader) (*shader)->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader) {
  record("SetPixelShader", {h(shader)});
  set_ref(dev->st.ps, static_cast<PixelShader*>(shader));
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetPixelShader(IDirect3DPixelShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = dev->st.ps;
  if (*shader) (*shader)->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
  record("SetVertexShaderConstantF", {start, count}, data, data ? (int)count * 4 : 0);
  // The sum is taken in 64 bits so that a huge start cannot wrap round and pass the check.
  if (!data || (uint64_t)start + count > (uint64_t)D3D_VS_CONSTANTS) return D3DERR_INVALIDCALL;
  if (count == 0) return D3D_OK;
  memcpy(dev->st.vc[start], data, count * 16);
  // One new serial is shared by all registers of the call, and it exceeds the seen value of every
  // program, so each uploads them the next time it draws.
  uint64_t s = ++dev->vc_serial;
  for (UINT i = 0; i < count; i++) dev->vc_stamp[start + i] = s;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetVertexShaderConstantF(UINT start, float* data, UINT count) {
  if (!data || (uint64_t)start + count > (uint64_t)D3D_VS_CONSTANTS) return D3DERR_INVALIDCALL;
  memcpy(data, dev->st.vc[start], count * 16);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
  record("SetPixelShaderConstantF", {start, count}, data, data ? (int)count * 4 : 0);
  if (!data || (uint64_t)start + count > (uint64_t)D3D_PS_CONSTANTS) return D3DERR_INVALIDCALL;
  if (count == 0) return D3D_OK;
  memcpy(dev->st.pc[start], data, count * 16);
  uint64_t s = ++dev->pc_serial;
  for (UINT i = 0; i < count; i++) dev->pc_stamp[start + i] = s;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
  if (!data || (uint64_t)start + count > (uint64_t)D3D_PS_CONSTANTS) return D3DERR_INVALIDCALL;
  memcpy(data, dev->st.pc[start], count * 16);
  return D3D_OK;
}

HRESULT d3d_link_shaders(IDirect3DVertexShader9* vs, IDirect3DPixelShader9* ps, char* message, int size) {
  if (message && size > 0) message[0] = 0;
  if (!d3d9gl::dev || !vs) return D3DERR_INVALIDCALL;
  // Links without the alpha test and leaves the result in the program cache, so a later plain draw
  // with this pair reuses it. An alpha-tested draw still links its own build.
  d3d9gl::Program& p =
      d3d9gl::program_for(static_cast<d3d9gl::VertexShader*>(vs), static_cast<d3d9gl::PixelShader*>(ps), false);
  if (!p.failed) return D3D_OK;
  if (message && size > 0) snprintf(message, (size_t)size, "%s", p.error.c_str());
  return D3DERR_INVALIDCALL;
}
