// Writes the seed corpora of the fuzz targets: for each reader a few small valid
// files and a few edge cases, into <out>/<target>/<name>. Deterministic: the same
// source gives the same bytes. Usage: fuzz_seeds <out folder>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../../tools/common/ddsWrite.h"
#include "core/streams.h"
#include "core/tgaImage.h"
#include "game/universe.h"
#include "render/dds.h"
#include "render/mesh.h"
#include "render/shaders.h"
#include "squirrel/sqPlainData.h"
#include "squirrel/sqSerialize.h"
#include "squirrel/sqVM.h"
#include "squirrel/sqbind.h"
#include "world/bitMap.h"
#include "world/intMap.h"

namespace fs = std::filesystem;

namespace {

// Set once from argv[1] before the first generator runs; put() builds each path from it.
std::string out_root;
int written = 0;

// Creates the target's folder on demand and replaces an existing file of the same name. Any
// failure ends the program with status 1, so a run that reaches its closing message has written
// every seed.
void put(const char* target, const char* name, const void* data, size_t size) {
  fs::path dir = fs::path(out_root) / target;
  fs::create_directories(dir);
  FILE* f = std::fopen((dir / name).string().c_str(), "wb");
  // An empty seed skips fwrite, since an empty vector may hand over a null pointer. The result of
  // fclose counts as well: small writes sit in the stdio buffer, and a full disk may show up only
  // when that is flushed.
  if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::fprintf(stderr, "fuzz_seeds: cannot write %s/%s\n", target, name);
    std::exit(1);
  }
  ++written;
}
// Goes by size(), so zero bytes inside a std::string are kept; a plain literal passed here ends at
// its first zero byte.
void put(const char* target, const char* name, const std::string& s) { put(target, name, s.data(), s.size()); }
void put(const char* target, const char* name, const std::vector<uint8_t>& b) {
  put(target, name, b.data(), b.size());
}

// Little-endian fields.
struct Bytes {
  // The file so far. Each writer appends here and returns *this, so a chained expression reads in
  // file order.
  std::vector<uint8_t> b;
  // Keeps the low 8 bits: 300 would be stored as 44. Length bytes written through here therefore
  // hold 255 at most.
  Bytes& u8(int v) {
    b.push_back(uint8_t(v));
    return *this;
  }
  // Low byte first: 0x1234 becomes 34 12, and bits above the 16th are dropped.
  Bytes& u16(uint32_t v) { return u8(int(v & 255)).u8(int((v >> 8) & 255)); }
  Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  // The bit pattern goes through u32(), so the field is little-endian whatever the host's byte
  // order.
  Bytes& f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return u32(v);
  }
  // Copies the eight bytes in the host's own order, so the field comes out little-endian on a
  // little-endian host.
  Bytes& f64(double d) {
    uint8_t t[8];
    std::memcpy(t, &d, 8);
    b.insert(b.end(), t, t + 8);
    return *this;
  }
  // Appends the bytes alone; a format that needs a length or terminator must have it written
  // separately.
  Bytes& raw(const void* p, size_t n) {
    b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    return *this;
  }
  Bytes& raw(const std::vector<uint8_t>& v) { return raw(v.data(), v.size()); }
  Bytes& raw(const std::string& s) { return raw(s.data(), s.size()); }
  // Length byte, characters (the mesh strings add a terminator).
  Bytes& str(const std::string& s) { return u8(int(s.size())).raw(s); }
  // The length byte does not count the terminator: "tex/bark" takes 1 + 8 + 1 = 10 bytes. The mesh
  // target steps over names by the same rule.
  Bytes& strz(const std::string& s) { return str(s).u8(0); }
};

// Copies the bytes out, so the result may outlive the stream.
std::vector<uint8_t> bytes_of(const MemoryOutputStream& out) {
  return std::vector<uint8_t>(out.data.data, out.data.data + out.data.size());
}

// ---- text readers ----

void settings() {
  put("appConfig", "valid", "// Game settings\n_CONFIG_VERSION_=1\n\nscreen_width=1280\nscreen_height = 720\n"
                            "fullscreen=0\nvolume=0.75\nplayer_name=Ann Quill\n");
  // Besides the line ends this has a hexadecimal value, an empty value, an empty key, and a number
  // one below the smallest 32-bit int.
  put("appConfig", "crlf_comments", "a=1\r\n// note\r\n  b =  0x10  \r\nc=\r\n=lost\r\nd=-2147483649\r\n");
  put("appConfig", "no_equals", "just a line\nkey\tvalue\nx=1 // not a comment\n//\n");
  // The 300-character value is far longer than the 64-byte buffer the target reads strings into,
  // and 1e999 is beyond the range of a double.
  put("appConfig", "long_value", "k=" + std::string(300, 'v') + "\nf=1e999\ng=nan\n");
}

void dist_font() {
  std::string f =
      "info face=\"Serif\" size=32 spread=4\n"
      "common lineHeight=36 base=0 scaleW=256 scaleH=128\n"
      "page id=0 file=\"fonts/serif\"\n"
      "chars count=4\n"
      "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=8\n"
      "char id=65 x=2 y=2 width=20 height=24 xoffset=1 yoffset=22 xadvance=19\n"
      "char id=66 x=24 y=2 width=18 height=24 xoffset=2 yoffset=22 xadvance=18\n"
      "char id=97 x=44 y=2 width=16 height=18 xoffset=1 yoffset=16 xadvance=15\n"
      "kernings count=2\n"
      "kerning first=65 second=66 amount=-1.5\n"
      "kerning first=65 second=97 amount=-0.5\n";
  put("distFont", "valid", f);
  // Announces three glyphs but holds one, so the input ends while the count still asks for more.
  put("distFont", "count_short",
      "info face=\"A\" size=16 spread=2\ncommon lineHeight=18 base=0 scaleW=64 scaleH=64\n"
      "page id=0 file=\"a\"\nchars count=3\nchar id=65 x=0 y=0 width=8 height=8 xoffset=0 yoffset=8 xadvance=9\n");
  // The glyph ids sit at the top of the int range, where id + 1 overflows for the second one. The
  // zero atlas size makes any division by it a special case.
  put("distFont", "edge_ids",
      "info face=\"E\" size=0 spread=-1\ncommon lineHeight=0 base=0 scaleW=0 scaleH=0\n"
      "page id=0 file=\"e\"\nchars count=2\n"
      "char id=2147483646 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n"
      "char id=2147483647 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n"
      "kernings count=1\nkerning first=-1 second=-2147483648 amount=1e38\n");
}

void dist_icons() {
  // The name "gear" appears twice with different sizes; the target looks up every icon by name, so
  // this covers duplicates.
  put("distIcons", "valid",
      "info file=\"icons/ui\" scaleW=256 scaleH=256 spread=4\n"
      "icons count=3\n"
      "icon \"arrow\" 32 32 0 0 32 32 0 0\n"
      "icon \"gear\" 24 24 32 0 24 24 -2 -2\n"
      "icon \"gear\" 16 16 56 0 16 16 0 0\n");
  put("distIcons", "short", "info file=\"x\" scaleW=1 scaleH=1 spread=0\nicons count=9\nicon \"a\" 1 1 1 1 1 1 1 1\n");
  // Long text fields: a 250-character page name against the target's 300-byte pagePath, and a
  // 255-character icon name.
  put("distIcons", "long_name",
      "info file=\"" + std::string(250, 'p') + "\" scaleW=0 scaleH=0 spread=0\nicons count=1\nicon \"" +
          std::string(255, 'n') + "\" 1 2 3 4 5 6 7 8\n");
}

void palettes() {
  // Mixes comma and semicolon rows, and hexadecimal, plain, zero-led and negative numbers.
  put("worldPalettes", "valid",
      "name,water,lava,fog,grass\nhills,0xFF2040A0,0xFFFF4000,0x80808080,0xFF20A020\n"
      "# a comment\ndesert;0xFF3060C0;10;017;-1\n");
  // Rows that do not match the one-column header: an empty line, a row of separators alone, and
  // one with seven cells.
  put("worldPalettes", "ragged", "name\r\nonly_name\r\n\r\n,,,\r\nx,1,2,3,4,5,6\r\n");
  put("worldPalettes", "no_columns", ",;\n,,\n");
  put("worldPalettes", "long_line", "name," + std::string(2000, 'c') + "\np," + std::string(1500, '9') + "\n");
}

void rebuild_output() {
  // Has the word in lower case, as a capitalised plural, and buried in "terror", so both matching
  // and word boundaries are exercised.
  put("gameobjRebuild", "errors",
      "compiling main.ls\nmain.ls(12): error: unknown name 'foo'\n2 Errors\nterror is not a word\n");
  // The last line has no newline, so its text is still pending when the target calls
  // end_rebuild_output().
  put("gameobjRebuild", "crlf_partial", "ok\r\nlinking\r\nERROR_CODE=3\r\nno newline at the end: error");
  // The first line has 1506 characters with the error word at its very end, the second exactly
  // 1023. The target halves its input, and at 2531 bytes the cut falls at 1265, inside the first
  // line.
  put("gameobjRebuild", "long_line", std::string(1500, 'x') + " error\n" + std::string(1023, 'y') + "\n");
}

// ---- binary readers ----

void dds_files() {
  // Builds the 128 bytes before the pixel data: the 4-byte magic and a 124-byte header. Height and
  // width arrive as w, h but are stored height first. The caller appends the levels and must match
  // their size itself, which lets the edge cases disagree with the header.
  auto header = [](uint32_t flags, int w, int h, int mips, uint32_t pfFlags, uint32_t fourcc, uint32_t bits,
                   uint32_t caps) {
    Bytes b;
    // The pitch or linear-size field stays zero even where the flags announce it, so a reader has
    // to work out level sizes from format and dimensions.
    b.u32(DDS_MAGIC).u32(124).u32(flags).u32(uint32_t(h)).u32(uint32_t(w)).u32(0).u32(0).u32(uint32_t(mips));
    for (int i = 0; i < 11; i++) b.u32(0);
    b.u32(32).u32(pfFlags).u32(fourcc).u32(bits);
    // Channel masks mean something for RGB formats; the alpha mask is set just when
    // DDPF_ALPHAPIXELS is. The other formats still need four zero words to keep the 32-byte
    // pixel-format block whole.
    if (pfFlags & DDPF_RGB)
      b.u32(0x00FF0000u).u32(0x0000FF00u).u32(0x000000FFu).u32((pfFlags & DDPF_ALPHAPIXELS) ? 0xFF000000u : 0);
    else
      b.u32(0).u32(0).u32(0).u32(0);
    b.u32(caps).u32(0).u32(0).u32(0).u32(0);
    return b;
  };
  const uint32_t base = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  // ARGB 4 x 4 with a full chain, through the generators' own writer.
  std::vector<uint8_t> argb;
  dds::put_header(argb, 4, 4, dds::mip_levels(4, 4));
  // Sides 4, 2 and 1 give 16 + 4 + 1 = 21 pixels, or 84 bytes after the header. The loop has to
  // agree with the level count passed to put_header().
  for (int l = 4; l >= 1; l /= 2)
    for (int i = 0; i < l * l; i++) dds::put32(argb, 0xFF000000u | uint32_t(i * 0x10203));
  put("dds", "argb_mips", argb);

  Bytes dxt1 = header(base | DDSD_LINEARSIZE, 8, 4, 1, DDPF_FOURCC, MAKEFOURCC('D', 'X', 'T', '1'), 0, DDSCAPS_TEXTURE);
  // 8 x 4 pixels are two 4 x 4 blocks of 8 bytes each.
  for (int i = 0; i < 16; i++) dxt1.u8(i * 13);
  put("dds", "dxt1", dxt1.b);

  Bytes dxt5 = header(base | DDSD_MIPMAPCOUNT, 8, 8, 4, DDPF_FOURCC, MAKEFOURCC('D', 'X', 'T', '5'), 0,
                      DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX);
  // Level 0 is four blocks of 16 bytes, 64 in all. The 4 x 4, 2 x 2 and 1 x 1 levels take one
  // whole block each, since a side is rounded up to 4.
  for (int i = 0; i < 64 + 16 * 3; i++) dxt5.u8(i);
  put("dds", "dxt5_mips", dxt5.b);

  // Odd sides with one byte a pixel: rows of 3 bytes, 15 in total, with no padding to a multiple
  // of 4.
  Bytes l8 = header(base | DDSD_PITCH, 3, 5, 1, DDPF_LUMINANCE, 0, 8, DDSCAPS_TEXTURE);
  for (int i = 0; i < 15; i++) l8.u8(i * 17);
  put("dds", "l8_odd", l8.b);

  // No DDPF_ALPHAPIXELS, so the alpha mask is zero, and the top byte of every pixel is zero too.
  Bytes xrgb = header(base, 2, 2, 1, DDPF_RGB, 0, 32, DDSCAPS_TEXTURE);
  for (int i = 0; i < 4; i++) xrgb.u32(0x00102030u * uint32_t(i));
  put("dds", "xrgb", xrgb.b);

  // Edge cases: a level past the end, a mip count far beyond the chain, a huge size.
  Bytes cut = header(base, 16, 16, 1, DDPF_RGB | DDPF_ALPHAPIXELS, 0, 32, DDSCAPS_TEXTURE);
  // Gives 40 bytes where 16 x 16 pixels of 4 bytes need 1024.
  for (int i = 0; i < 10; i++) cut.u32(0);
  put("dds", "truncated", cut.b);
  // A 1 x 1 image has a single level; the 64 bytes that follow would hold eight DXT1 blocks,
  // nowhere near the claimed count.
  Bytes many = header(base | DDSD_MIPMAPCOUNT, 1, 1, 0x7FFFFFFF, DDPF_FOURCC, MAKEFOURCC('D', 'X', 'T', '1'), 0,
                      DDSCAPS_TEXTURE | DDSCAPS_MIPMAP);
  for (int i = 0; i < 64; i++) many.u8(0);
  put("dds", "mip_count_huge", many.b);
  // Rounding such a side up to blocks, (0x7FFFFFFF + 3) / 4, overflows a 32-bit int. Done in 64
  // bits it gives 2^29 blocks a side and a level of 2^62 bytes. No pixel data follows.
  Bytes huge = header(base, 0x7FFFFFFF, 0x7FFFFFFF, 1, DDPF_FOURCC, MAKEFOURCC('D', 'X', 'T', '3'), 0, DDSCAPS_TEXTURE);
  put("dds", "size_huge", huge.b);
}

void tga_files() {
  const unsigned px[6] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu, 0x00000000u, 0xFF123456u};
  MemoryOutputStream a;
  // The last argument follows the width at 4 bytes a pixel: 12 for three pixels, 4 for one below.
  write_tga(a, px, 3, 2, 12);
  put("tgaImage", "3x2", bytes_of(a));
  MemoryOutputStream b;
  write_tga(b, px, 1, 1, 4);
  put("tgaImage", "1x1", bytes_of(b));
  Bytes claim;  // 65535 x 65535 claimed, two pixels present
  // A full 18-byte TGA header, then 8 bytes of pixels. The claimed 4294836225 pixels exceed a
  // signed 32-bit int even before the multiplication by 4.
  claim.u8(0).u8(0).u8(2).raw(std::vector<uint8_t>(9, 0)).u16(0xFFFF).u16(0xFFFF).u8(32).u8(8).u32(1).u32(2);
  put("tgaImage", "size_claim", claim.b);
  Bytes rle;  // run-length type: not supported
  rle.u8(0).u8(0).u8(10).raw(std::vector<uint8_t>(9, 0)).u16(1).u16(1).u8(32).u8(8).u32(7);
  put("tgaImage", "rle", rle.b);
}

// The part of a mesh file after version and length. There are always three vertices, so an index
// is valid from 0 to 2; maxIndex becomes the third corner of every triangle and lets a caller step
// outside.
Bytes mesh_body(const std::vector<std::string>& textures, int records, int triangles, int maxIndex) {
  Bytes b;
  b.strz("mesh.sh").strz("Simple").u8(int(textures.size()));
  for (auto& t : textures) b.strz(t);
  b.u8(records);
  // Each record is 16 bytes, and the count byte just written must agree with this loop.
  for (int i = 0; i < records * 16; i++) b.u8(i);
  b.f32(1.5f).f32(2.5f).f32(-1).f32(0);
  b.u8(1).u16(0).u8(0).u8(3).u8(0).u8(0);  // FLOAT3 POSITION 0
  // 12 bytes a vertex times 3 vertices is 36, the nine floats written next. Each triangle then
  // adds three 16-bit indices, 6 bytes.
  b.u32(12).u32(3).u32(uint32_t(triangles));
  for (int i = 0; i < 9; i++) b.f32(float(i));
  for (int t = 0; t < triangles; t++) b.u16(0).u16(1).u16(uint32_t(maxIndex));
  return b;
}

void mesh_files() {
  // The length is passed apart from the body so that a seed can state a false one.
  auto file = [](const Bytes& body, uint32_t length) {
    Bytes f;
    f.u32(MESH_FILE_VERSION).u32(length).raw(body.b);
    return f.b;
  };
  Bytes one = mesh_body({"tex/bark", "tex/leaf"}, 2, 1, 2);
  put("mesh", "valid", file(one, uint32_t(one.b.size())));
  Bytes bare = mesh_body({}, 0, 0, 0);
  put("mesh", "no_triangles", file(bare, uint32_t(bare.b.size())));
  // Index 3 is the first one outside the three vertices.
  Bytes bad = mesh_body({"t"}, 1, 2, 3);
  put("mesh", "index_out_of_range", file(bad, uint32_t(bad.b.size())));
  // Far past the end when read as unsigned, and -16 when read as signed.
  put("mesh", "length_past_end", file(one, 0xFFFFFFF0u));
  // The body is 148 bytes; a length of 20 ends one character into the first texture name.
  put("mesh", "length_short", file(one, 20));
}

void shader_cache_files() {
  // Writes magic, three sizes, then the dependency block and both shader texts. Each dependency
  // ends in a zero and an empty one closes the list, and all those zeros count in the block size:
  // the two names of "valid" give 16 + 18 + 1 = 35.
  auto cache = [](const std::vector<std::string>& deps, const std::string& vs, const std::string& ps) {
    Bytes b, block;
    for (auto& d : deps) block.raw(d).u8(0);
    block.u8(0);
    b.u32(SHADER_CACHE_MAGIC).u32(uint32_t(block.b.size())).u32(uint32_t(vs.size())).u32(uint32_t(ps.size()));
    b.raw(block.b).raw(vs).raw(ps);
    return b;
  };
  put("shaderCache", "valid",
      cache({"shaders/mesh.sh", "shaders/common.sh"}, "#version 450\nvoid main() { gl_Position = vec4(0); }\n",
            "#version 450\nout vec4 c; void main() { c = vec4(1); }\n")
          .b);
  put("shaderCache", "no_deps", cache({}, "v", "p").b);
  Bytes over = cache({std::string(300, 'd')}, "", "");
  put("shaderCache", "long_dep", over.b);
  Bytes claim;
  // Three sizes of 2^32-1 with a single byte behind them; adding them up in 32 bits wraps round.
  claim.u32(SHADER_CACHE_MAGIC).u32(0xFFFFFFFFu).u32(0xFFFFFFFFu).u32(0xFFFFFFFFu).u8(0);
  put("shaderCache", "size_claims", claim.b);
  Bytes unterminated;
  // The block size is right, but its four bytes contain no zero, so a string scan has to stop at
  // the block's end.
  unterminated.u32(SHADER_CACHE_MAGIC).u32(4).u32(0).u32(0).raw(std::string("abcd"));
  put("shaderCache", "unterminated_dep", unterminated.b);
}

void dev_messages() {
  struct Message {
    Bytes b;
    // A message is the command, then any number of parameters, each made of a name, a type letter
    // and a value. There is no parameter count, so the end of the bytes ends the list.
    explicit Message(const char* cmd) { b.str(cmd); }
    Message& i(const char* n, int32_t v) {
      b.str(n).u8('i').u32(uint32_t(v));
      return *this;
    }
    Message& d(const char* n, double v) {
      b.str(n).u8('d').f64(v);
      return *this;
    }
    Message& s(const char* n, const std::string& v) {
      b.str(n).u8('s').str(v);
      return *this;
    }
  };
  put("devServer", "checkServer", Message("checkServer").b.b);
  // Gives y as an integer among doubles, so a number has to be accepted in either type.
  put("devServer", "setCamera", Message("setCamera").d("x", 10).i("y", 20).d("z", 30).d("ha", 90).d("va", -15).b.b);
  put("devServer", "setSunDir", Message("setSunDir").d("z", 0).d("y", 2).i("x", 0).b.b);
  // A left edge of 2147483647 plus the width of 400 overflows an int, and -70000 does not fit 16
  // bits. The parameters also come in no natural order.
  put("devServer", "setWindowPos",
      Message("setWindowPos").i("height", 300).i("width", 400).i("top", -70000).i("left", 2147483647).b.b);
  put("devServer", "setWorldPalColor", Message("setWorldPalColor").i("color", -1).s("name", "water").b.b);
  put("devServer", "forceDevMap", Message("forceDevMap").i("show", 1).b.b);
  put("devServer", "showWorldPal", Message("showWorldPal").i("seed", 7).b.b);
  Bytes bad;
  // 'q' is none of the letters i, d and s, so the size of the value after it cannot be known.
  bad.str("setCamera").str("x").u8('q').u32(0);
  put("devServer", "unknown_type", bad.b);
  Bytes cut;
  // The letter d promises eight bytes and two are there.
  cut.str("checkServer").str("x").u8('d').u16(1);
  put("devServer", "short_value", cut.b);
}

// ---- script data (written by the program's own writers) ----

// Runs script text in vm; a failure stops the generator.
void run(SQVM* vm, const char* text) {
  bool ok = sqbind::compile_buffer(vm, text, int(std::strlen(text)), "seed.nut");
  if (ok) {
    sq_pushroottable(vm);
    // The root table is passed as "this", so slots the text creates with <- become globals that
    // later scripts and getGlobal() can find. sq_call takes the argument off the stack but leaves
    // the compiled closure, which the sq_pop below removes.
    ok = SQ_SUCCEEDED(sq_call(vm, 1, SQFalse, SQTrue));
    sq_pop(vm, 1);
  }
  if (!ok) {
    std::fprintf(stderr, "fuzz_seeds: script failed: %.60s\n", text);
    std::exit(1);
  }
}

// Opens a VM with both map classes bound before the text runs, as scripts may create them. The
// caller owns the VM and ends it with close_vm().
SQVM* script_vm(const char* text) {
  SQVM* vm = sqbind::open_vm(1024);
  if (!vm) std::exit(1);
  bind_int_map(vm);
  bind_bit_map(vm);
  run(vm, text);
  return vm;
}

// Returns the bare data of one global, without magic or version; the saved-game seeds put those in
// front themselves.
std::vector<uint8_t> plain(SQVM* vm, const char* global) {
  MemoryOutputStream out;
  save_data(sqbind::getGlobal<sqbind::SqObject>(vm, global), out);
  return bytes_of(out);
}

void plain_data_and_saves() {
  SQVM* vm = script_vm(
      "scalar <- 42\n"
      "text <- \"quill\"\n"
      "list <- [1, 2.5, \"three\", null, true, [false, [-1]]]\n"
      "nested <- { name = \"My game\", mode = \"story\", n = { a = 1, b = [1, 2], c = { d = 0.5 } } }\n"
      "keys <- { [1] = \"int key\", [2.5] = \"float key\", [true] = \"bool key\" }\n"
      "info <- { name = \"Seed game\", mode = \"story\", time = 1234 }\n"
      "uni <- { worlds = [{ a = 1 }, { a = 2, name = \"second\" }], enteredWorld = 1, resources = { star = 2 } }\n");
  put("sqPlainData", "scalar", plain(vm, "scalar"));
  put("sqPlainData", "string", plain(vm, "text"));
  put("sqPlainData", "array", plain(vm, "list"));
  put("sqPlainData", "table", plain(vm, "nested"));
  put("sqPlainData", "keys", plain(vm, "keys"));
  Bytes claim;  // a string, an array and a table claiming 2^32-1 entries
  // The input ends right after the last count, so none of the huge claims has an entry behind it.
  claim.u8(SDT_ARRAY).u32(3).u8(SDT_STRING).u32(0xFFFFFFFFu).u8(SDT_ARRAY).u32(0xFFFFFFFFu).u8(SDT_TABLE).u32(0xFFFFFFFFu);
  put("sqPlainData", "count_claims", claim.b);
  // Nesting at the limit (the deepest data that reads) and one level past it.
  Bytes deepest, deep;
  // Tables on even levels, arrays on odd ones, each with one entry. A table writes its integer key
  // first, and the next level's container is then the value.
  for (int i = 0; i < SCRIPT_DATA_MAX_DEPTH; i++) {
    if (i % 2) {
      deepest.u8(SDT_ARRAY).u32(1);
    } else {
      deepest.u8(SDT_TABLE).u32(1).u8(SDT_INTEGER).u32(uint32_t(i));
    }
  }
  deepest.u8(SDT_NULL);
  put("sqPlainData", "deepest", deepest.b);
  // The <= adds one array more than the limit allows; all levels are arrays here, so depth is the
  // one thing wrong.
  for (int i = 0; i <= SCRIPT_DATA_MAX_DEPTH; i++) deep.u8(SDT_ARRAY).u32(1);
  deep.u8(SDT_NULL);
  put("sqPlainData", "too_deep", deep.b);

  // Saved games: [info length:2][info][uni].
  auto saved = [&](const std::vector<uint8_t>& info, const std::vector<uint8_t>& uni) {
    Bytes b;
    // The length field has 16 bits, so info must stay below 65536 bytes or the target would split
    // the input in the wrong place.
    b.u16(uint32_t(info.size())).raw(info).raw(uni);
    return b.b;
  };
  Bytes info, uni;
  info.u32(SAVE_INFO_MAGIC).u32(SAVE_FORMAT_VERSION).raw(plain(vm, "info"));
  uni.u32(SAVE_FORMAT_VERSION).raw(plain(vm, "uni"));
  put("savedGame", "valid", saved(info.b, uni.b));
  Bytes oldInfo;
  // One version back in the info part, while the uni part keeps the current one.
  oldInfo.u32(SAVE_INFO_MAGIC).u32(SAVE_FORMAT_VERSION - 1).raw(plain(vm, "info"));
  put("savedGame", "old_version", saved(oldInfo.b, uni.b));
  Bytes nameless, scalarUni;
  // Valid headers with the wrong kind of value behind them: an array for the game description, a
  // number for the universe.
  nameless.u32(SAVE_INFO_MAGIC).u32(SAVE_FORMAT_VERSION).raw(plain(vm, "list"));
  scalarUni.u32(SAVE_FORMAT_VERSION).raw(plain(vm, "scalar"));
  put("savedGame", "odd_values", saved(nameless.b, scalarUni.b));
  // 11 bytes are the magic, the version and the first 3 bytes of the description; the uni part is
  // empty.
  put("savedGame", "truncated", saved(std::vector<uint8_t>(info.b.begin(), info.b.begin() + 11), {}));
  sqbind::close_vm(vm);
}

// The script of the sqSerialize target (the same names).
const char SERIAL_SCRIPT[] =
    "class Base { function hello() { return \"base\"; } function who() { return \"b\"; } }\n"
    "class Derived extends Base { function who() { return \"d\"; } }\n"
    "class Keeper { </ persistent = true /> kept = 1; lost = 2; </ persistent = 0 /> other = null;\n"
    "  constructor() { ++::ctor_runs; } function onLoaded() { ::loaded++; } }\n"
    "function global_fn() { return 3; }\n"
    "function two(a, b) { return a + b; }\n"
    "ctor_runs <- 0; loaded <- 0;\n";

void script_state() {
  SQVM* vm = script_vm(SERIAL_SCRIPT);
  // The lines run in order in one VM and build on each other's globals: with_obj needs the keeper
  // made before it. "shared" is reached three times from globals, and bits twice from with_bits,
  // so the output has to cope with repeated objects.
  for (const char* line : {"shared <- { a = 1 }", "globals <- { x = 5, t = shared, again = shared, list = [shared, [1, 2]] }",
                           "keeper <- Keeper(); keeper.kept = \"kept value\"",
                           "with_obj <- { k = keeper, d = Derived(), f = global_fn, m = Base.hello }",
                           "bits <- BitMap(0); bits.set(3, 4, true)", "with_bits <- { b = bits, same = bits }",
                           "with_env <- [global_fn.bindenv({ e = 1 }), two]"})
    run(vm, line);
  for (const char* name : {"globals", "with_obj", "with_bits", "with_env"}) {
    MemoryOutputStream out;
    sqbind::SqObject v = sqbind::getGlobal<sqbind::SqObject>(vm, name);
    try {
      // Data first, then the references, into the same stream; each global gets a stream of its
      // own, so each seed stands alone.
      save_script_data(v, out);
      save_script_refs(out);
    } catch (const OutputStream::Exception& e) {
      std::fprintf(stderr, "fuzz_seeds: %s: %s\n", name, e.message);
      std::exit(1);
    }
    put("sqSerialize", name, bytes_of(out));
  }
  Bytes deepest;  // shared tables and bare arrays, nested to the limit
  for (int i = 0; i < SCRIPT_DATA_MAX_DEPTH; i++) {
    if (i % 2) {
      deepest.u8(SDT_ARRAY).u32(1);
    } else {
      deepest.u8(SDT_SHARED).u8(SDT_TABLE).u32(1).u8(SDT_INTEGER).u32(uint32_t(i));
    }
  }
  deepest.u8(SDT_INTEGER).u32(7);  // a scalar one level deeper still reads
  put("sqSerialize", "deepest", deepest.b);
  Bytes ref;  // a back reference past the objects, a missing function, a game object
  // The array announces three entries, but the input ends after the first.
  ref.u8(SDT_ARRAY).u32(3).u8(SDT_BACKREF).u32(7);
  put("sqSerialize", "bad_backref", ref.b);
  Bytes fn;
  fn.u8(SDT_FUNCTION).u8(SDT_STRING).u32(7).raw(std::string("missing")).u8(SDT_NULL);
  put("sqSerialize", "missing_function", fn.b);
  Bytes go;
  go.u8(SDT_SHARED).u8(SDT_TABLE).u32(1).u8(SDT_STRING).u32(1).raw(std::string("g")).u8(SDT_GAMEOBJ).u32(12);
  put("sqSerialize", "gameobj", go.b);
  sqbind::close_vm(vm);
}

// ---- world files: [version:4][block:1][pattern length:1][pattern][rest] ----

void world_files() {
  // Everything after the block part, common to all complete seeds. The sky name has a length byte
  // and no terminator.
  auto tail = [](float sunx, const std::string& sky) {
    Bytes t;
    t.f32(sunx).f32(0.7f).f32(0.3f).f32(0).f32(1.25f).str(sky).f32(0.5f).f32(-0.25f).f32(0).u32(3600);
    return t;
  };
  Bytes valid;
  valid.u32(SAVE_FORMAT_VERSION).u8(255).u8(0).raw(tail(0.5f, "normal").b);
  put("worldFile", "valid", valid.b);
  Bytes tiled;
  // The pattern length of 8 covers the float and the 32-bit word that follow it.
  tiled.u32(SAVE_FORMAT_VERSION).u8(254).u8(8).f32(3.5f).u32(0x00000011u).raw(tail(0, "").b);
  put("worldFile", "tiled_block", tiled.b);
  Bytes cut;
  cut.u32(SAVE_FORMAT_VERSION).u8(100).u8(0);
  put("worldFile", "truncated_block", cut.b);
  Bytes zero;
  // 255 characters is the longest name the length byte can express; 256 would be stored as 0.
  zero.u32(SAVE_FORMAT_VERSION).u8(255).u8(0).raw(tail(0, std::string(255, 's')).b);
  put("worldFile", "zero_sun_long_sky", zero.b);
  Bytes old;
  old.u32(SAVE_FORMAT_VERSION + 1).u8(255).u8(0).raw(tail(1, "x").b);
  put("worldFile", "other_version", old.b);
}

// ---- sounds, written by libsndfile into memory ----

struct MemFile {
  // The whole file image; pos is the one position shared by reading, writing and seeking.
  std::vector<uint8_t> data;
  sf_count_t pos = 0;
};
sf_count_t m_len(void* u) { return sf_count_t(static_cast<MemFile*>(u)->data.size()); }
// Does not clamp, so the position may go past the end; a later m_write() then grows the data and
// the gap is filled with zeros.
sf_count_t m_seek(sf_count_t off, int whence, void* u) {
  MemFile* m = static_cast<MemFile*>(u);
  sf_count_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? sf_count_t(m->data.size()) : 0;
  m->pos = base + off;
  return m->pos;
}
sf_count_t m_read(void* p, sf_count_t n, void* u) {
  MemFile* m = static_cast<MemFile*>(u);
  // Negative when the position is past the end; the count then becomes 0, which tells libsndfile
  // that the file has ended.
  sf_count_t left = sf_count_t(m->data.size()) - m->pos;
  if (n > left) n = left < 0 ? 0 : left;
  std::memcpy(p, m->data.data() + m->pos, size_t(n));
  m->pos += n;
  return n;
}
sf_count_t m_write(const void* p, sf_count_t n, void* u) {
  MemFile* m = static_cast<MemFile*>(u);
  // Grows the data just as far as needed and otherwise overwrites in place: with 100 bytes and pos
  // 96, writing 8 gives 104. Overwriting is what lets the library go back and fill in header
  // sizes.
  if (size_t(m->pos + n) > m->data.size()) m->data.resize(size_t(m->pos + n));
  std::memcpy(m->data.data() + m->pos, p, size_t(n));
  m->pos += n;
  return n;
}
sf_count_t m_tell(void* u) { return static_cast<MemFile*>(u)->pos; }

std::vector<uint8_t> sound(int format, int chans, int rate, int frames) {
  SF_VIRTUAL_IO io = {m_len, m_seek, m_read, m_write, m_tell};
  MemFile m;
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = chans;
  info.format = format;
  // The library keeps the pointer to m and passes it to every callback, so m has to live until
  // sf_close().
  SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &m);
  if (!sf) {
    std::fprintf(stderr, "fuzz_seeds: sound format %x: %s\n", unsigned(format), sf_strerror(nullptr));
    std::exit(1);
  }
  // Float WAV files get a PEAK chunk with the time of writing: left out, for the same bytes each run.
  sf_command(sf, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  std::vector<float> pcm(size_t(frames) * size_t(chans));
  // A sine at half of full scale, so no sample format clips. The index runs over interleaved
  // samples, so stereo channels take alternate points of the curve.
  for (size_t i = 0; i < pcm.size(); i++) pcm[i] = 0.5f * std::sin(float(i) * 0.2f);
  // Counts frames, not samples: 32 stereo frames consume 64 floats.
  sf_writef_float(sf, pcm.data(), frames);
  // Closing completes the header and flushes what is pending, so m.data is a finished file only
  // after this.
  sf_close(sf);
  return m.data;
}

void sounds() {
  put("audioDecode", "pcm16.wav", sound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 64));
  put("audioDecode", "float_stereo.wav", sound(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, 32));
  put("audioDecode", "u8.wav", sound(SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, 48));
  put("audioDecode", "pcm16.flac", sound(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 22050, 256));
  put("audioDecode", "pcm24.aiff", sound(SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, 11025, 32));
  put("audioDecode", "pcm16.au", sound(SF_FORMAT_AU | SF_FORMAT_PCM_16, 1, 8000, 32));
  // A header whose data chunk claims far more than the file holds.
  std::vector<uint8_t> claim = sound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 16);
  // Starts behind the 12 bytes of RIFF, size and WAVE, and stops while the tag and its 4-byte size
  // still fit.
  for (size_t i = 12; i + 8 <= claim.size(); i++)
    if (std::memcmp(&claim[i], "data", 4) == 0) {
      // Makes the little-endian size 0x7FFFFFFF, where 16 mono frames of 16 bits really take 32
      // bytes.
      claim[i + 4] = claim[i + 5] = claim[i + 6] = 0xFF;
      claim[i + 7] = 0x7F;
      break;
    }
  put("audioDecode", "data_claim.wav", claim);
}

}  // namespace

// Returns 2 for wrong usage; a generator that fails exits with 1 on its own, so no result has to
// be checked here.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <out folder>\n");
    return 2;
  }
  out_root = argv[1];
  settings();
  dist_font();
  dist_icons();
  palettes();
  rebuild_output();
  dds_files();
  tga_files();
  mesh_files();
  shader_cache_files();
  dev_messages();
  plain_data_and_saves();
  script_state();
  world_files();
  sounds();
  std::printf("fuzz_seeds: %d seeds in %s\n", written, out_root.c_str());
  return 0;
}
