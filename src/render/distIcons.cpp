// Distance-field icon sets: the descriptor loader, lookups by name and id, and the
// turned icon quad with its style word and five colours.
#include "render/distIcons.h"

#include <cstdio>
#include <cstring>

#include "core/allocator.h"
#include "core/paths.h"
#include "render/d3dVbuf.h"
#include "render/shaders.h"
#include "render/texture.h"

// Loads a set of named icons that share one distance-field page and draws each as a quad of two
// triangles. Loading follows the pattern of the fonts and uses their descriptor helpers: parse the
// text, fetch the page, build the batch state, with init_dist_icons run beforehand so that a
// shader exists. getIconId turns a name into an id, which the size lookups and renderIcon accept.
// Ids are positions in the array, so they hold only until the set is cleared or loaded again.
Shader* dist_icon_shader = nullptr;
IDirect3DVertexDeclaration9* dist_icon_decl = nullptr;
DistIcons ui_icons;

// Has to match the layout of DistIconVertex; the last colour starts at byte 36 and ends the
// 40-byte stride given in load.
static const VsdElement dist_icon_vsd[] = {
    VSD_ELEM(0, 0, VSDT_FLOAT2, VSDU_POSITION, 0),     VSD_ELEM(8, 0, VSDT_D3DCOLOR, VSDU_COLOR, 0),
    VSD_ELEM(12, 0, VSDT_D3DCOLOR, VSDU_COLOR, 1),     VSD_ELEM(16, 0, VSDT_FLOAT2, VSDU_TEXCOORD, 0),
    VSD_ELEM(24, 0, VSDT_D3DCOLOR, VSDU_TEXCOORD, 1),  VSD_ELEM(28, 0, VSDT_D3DCOLOR, VSDU_TEXCOORD, 2),
    VSD_ELEM(32, 0, VSDT_D3DCOLOR, VSDU_TEXCOORD, 3),  VSD_ELEM(36, 0, VSDT_D3DCOLOR, VSDU_TEXCOORD, 4),
    VSD_END};

void init_dist_icons() {
  if (!dist_icon_decl) dist_icon_decl = get_vertex_decl(dist_icon_vsd);
  if (!dist_icon_shader) dist_icon_shader = create_shader("disticon.sh", nullptr);
}

void close_dist_icons() {
  destroy_shader(dist_icon_shader);
  dist_icon_shader = nullptr;
  dist_icon_decl = nullptr;
}

DistIcons::~DistIcons() { clear(); }

void DistIcons::clear() {
  delete state;
  state = nullptr;
  free_texture(page);
  page = nullptr;
  // The set owns these names, copied by parse, and has to free them while the array still holds
  // the pointers.
  for (DistIcon& i : icons) dlfree(i.name);
  icons.free();
}

bool DistIcons::load(const char* path) {
  FILE* f = std::fopen(make_full_path(path).c_str(), "rt");
  if (!f) return false;
  // As with fonts, a file that cannot be opened leaves the current set in place.
  clear();
  char pagePath[300];
  bool ok = parse(f, pagePath);
  std::fclose(f);
  if (!ok) return false;
  return dist_load_page(pagePath, dist_icon_shader, dist_icon_decl, 40, page, state);
}

bool DistIcons::parse(FILE* f, char (&pagePath)[300]) {
  char line[256], name[256];
  int scaleW = 0, scaleH = 0, count = 0;
  bool ok = dist_read_line(f, line) &&
            std::sscanf(line, "info file=\"%255[^\"]\" scaleW=%d scaleH=%d spread=%d", name, &scaleW, &scaleH,
                        &spread) == 4;
  if (ok) {
    invScaleW = 1.0f / float(scaleW);
    invScaleH = 1.0f / float(scaleH);
    dist_page_path(name, pagePath);
  }
  ok = ok && dist_read_line(f, line) && std::sscanf(line, "icons count=%d", &count) == 1 && count >= 0;
  for (int i = 0; ok && i < count; i++) {
    DistIcon ic{};
    float x, y;
    ok = dist_read_line(f, line) &&
         std::sscanf(line, "icon \"%255[^\"]\" %f %f %f %f %f %f %f %f", name, &ic.orgW, &ic.orgH, &x, &y, &ic.width,
                     &ic.height, &ic.xoffset, &ic.yoffset) == 9;
    if (!ok) break;
    // The corner becomes texture units, 128 on a page 512 wide giving 0.25, while width and height
    // stay in page pixels because renderIcon needs them for both the quad and its texture span.
    ic.u = x * invScaleW;
    ic.v = y * invScaleH;
    size_t n = std::strlen(name);
    // Copied because the next line reuses the buffer, and only after the scan has passed, so a
    // malformed line leaves nothing to free.
    ic.name = static_cast<char*>(dlmalloc(n + 1));
    std::memcpy(ic.name, name, n + 1);
    icons.push_back(ic);
  }
  return ok;
}

// Case matters, and the first of two equal names wins. The -1 for a null or unknown name can be
// passed on: sizes come back as 0 and renderIcon draws nothing.
int DistIcons::getIconId(const char* name) const {
  if (!name) return -1;
  for (int i = 0; i < icons.size(); i++)
    if (std::strcmp(icons[i].name, name) == 0) return i;
  return -1;
}

float DistIcons::getOrgW(int id) const { return id >= 0 && id < icons.size() ? icons[id].orgW : 0.0f; }
float DistIcons::getOrgH(int id) const { return id >= 0 && id < icons.size() ? icons[id].orgH : 0.0f; }

void DistIcons::renderIcon(RenderBatch& batch, __m128 place, float scale, int id, float edge, float offsetX,
                           float offsetY, float outerEdge, D3dColor c1, D3dColor c2, D3dColor c3, D3dColor c4,
                           D3dColor c5, BaseRenderBatchState* st) {
  if (!st) st = state;
  if (!st || id < 0 || id >= icons.size()) return;
  const DistIcon& ic = icons[id];
  vec4float p = v_to_vec4float(place);
  float left = scale * ic.xoffset, right = scale * (ic.xoffset + ic.width);
  // y runs down from the anchor: scale 2, height 10 and yoffset 8 give top -16 and bottom 4.
  float top = -scale * ic.yoffset, bottom = scale * (ic.height - ic.yoffset);
  // TL, TR, BR, BL in the icon's frame, then turned about the anchor.
  const float lx[4] = {left, right, right, left}, ly[4] = {top, top, bottom, bottom};
  float u0 = ic.u, v0 = ic.v, u1 = ic.u + ic.width * invScaleW, v1 = ic.v + ic.height * invScaleH;
  const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
  float xs[4], ys[4];
  // Inverted bounds, so that the first corner replaces them.
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (int i = 0; i < 4; i++) {
    // p.z and p.w act as the cosine and sine of the turn about (p.x, p.y): (1, 0) keeps the icon
    // upright, (0, 1) takes (lx, ly) to (-ly, lx). They are not normalised, so their length scales
    // the quad as well.
    xs[i] = p.x + p.z * lx[i] - p.w * ly[i];
    ys[i] = p.y + p.w * lx[i] + p.z * ly[i];
    x0 = f_min(x0, xs[i]);
    y0 = f_min(y0, ys[i]);
    x1 = f_max(x1, xs[i]);
    y1 = f_max(y1, ys[i]);
  }
  float sp = float(spread);
  DistIconVertex proto{};
  proto.c1 = c1;
  proto.c2 = c2;
  proto.c3 = c3;
  proto.c4 = c4;
  proto.c5 = c5;
  // Offsets here are page pixels, not the hundredths of the font size that renderText takes.
  proto.style = dist_style_word(scale * sp, edge, offsetX * invScaleW, offsetY * invScaleH, outerEdge);
  // 240 bytes are six vertices of 40. The area is the upright box around the turned corners,
  // widened by spread on each side.
  auto* v = static_cast<DistIconVertex*>(batch.add(st, v_make(x0 - sp, y0 - sp, x1 + sp, y1 + sp), 240, 2));
  static const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; i++) {
    int k = order[i];
    v[i] = proto;
    v[i].x = xs[k];
    v[i].y = ys[k];
    v[i].u = us[k];
    v[i].v = vs[k];
  }
}
