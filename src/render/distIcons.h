// Distance-field icon sets: named icons read from a text descriptor with one page
// texture, each drawn as one turned, scaled quad with five colours. Owns the icon
// shader and declaration and the UI icon set.
#pragma once
#include "cont/zu_dynArray.h"
#include "core/color.h"
#include "core/vec4f.h"
#include "render/distFont.h"

struct DistIcon {
  char* name;  // owned heap string
  float u, v;  // texture units
  float width, height, xoffset, yoffset, orgW, orgH;  // pixels
};

// 40 bytes.
struct DistIconVertex {
  float x, y;
  D3dColor c1, style;
  float u, v;
  D3dColor c2, c3, c4, c5;
};
static_assert(sizeof(DistIconVertex) == 40, "icon vertex is 40 bytes");

class DistIcons {
 public:
  int spread = 0;
  float invScaleW = 0, invScaleH = 0;
  Texture* page = nullptr;
  DistFontBatchState* state = nullptr;
  DynArray<DistIcon> icons;

  DistIcons() = default;
  DistIcons(const DistIcons&) = delete;
  DistIcons& operator=(const DistIcons&) = delete;
  ~DistIcons();

  void clear();
  bool load(const char* path);
  // The descriptor alone (no page texture): false when it is malformed.
  bool parse(FILE* f, char (&pagePath)[300]);
  int getIconId(const char* name) const;  // -1 when missing
  float getOrgW(int id) const;
  float getOrgH(int id) const;
  // place (x, y, cos, sin): the anchor and the turn. state null: the set's.
  void renderIcon(RenderBatch& batch, __m128 place, float scale, int id, float edge, float offsetX, float offsetY,
                  float outerEdge, D3dColor c1, D3dColor c2, D3dColor c3, D3dColor c4, D3dColor c5,
                  BaseRenderBatchState* state = nullptr);
};

extern Shader* dist_icon_shader;
extern IDirect3DVertexDeclaration9* dist_icon_decl;
extern DistIcons ui_icons;

void init_dist_icons();
void close_dist_icons();  // destroys the shader; icon sets keep their states
