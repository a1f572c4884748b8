// Terrain renderer: creation and release of its textures, shaders and buffers, the
// per-frame update (refresh, interpolation, meshes) and the draw passes. The GPU
// map passes live in hmRenderMaps.cpp, the mesh building in hmRenderMesh.cpp.
#include "world/hmRender.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/debug.h"
#include "game/appWindow.h"
#include "render/d3dDevice.h"
#include "render/d3dRender.h"
#include "render/d3dVbuf.h"
#include "render/font.h"
#include "render/renderTarget.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "world/hmData.h"
#include "world/hmMapRender.h"
#include "world/hmMorph.h"
#include "world/sky.h"

using namespace HeightmapData;

bool hm_full_refresh = false;
int water_levels_toggle = 0;
int flow_coords_toggle = 0;
int flow_counter = 0;

namespace HeightmapRenderer {
Texture *hmapTex, *colrTex, *topcTex, *normTex, *aperTex, *sunMap, *prevSunMap, *curSunMap;
// normRt and aperRt each hold two results: the current index names the newest, the other slot the
// one before it, and interp_pair blends them into normTex and aperTex for the frame.
Texture* normRt[2];
Texture* aperRt[2];
Texture *detailTex, *foamTex, *lavaTex, *mapTex;
int normCur, aperCur;
Shader *landShader, *landInstShader, *waterShader, *lavaShader, *normShader;
Shader* aperShader[3];
Shader *sunShadowShader, *blurShadowShader, *clearShadowShader, *interpShader, *horizonShader;
VertexBuffer *landVb, *instVb, *horizonVb, *waterVb, *lavaVb, *patchVb;
IndexBuffer *landIb, *ringIb, *waterIb, *lavaIb, *patchIb;
IDirect3DVertexDeclaration9 *landDecl, *instDecl, *fluidDecl;
int numInstances, numLandQuads, numRingQuads, numWaterQuads, numLavaQuads;
int cameraCellX, cameraCellZ;
}  // namespace HeightmapRenderer

using namespace HeightmapRenderer;

// Set in init_land_render from gfx_quality. The shader choice, the fluid vertex layout and which
// textures exist all follow it, so changing it needs a full init.
bool land_render_hq = false;
bool land_skip_back_squares = true;
// False after init and after a request (device reset, loads): the previous results
// of the ping-pong pairs are then stale or undefined, so the next refresh fills both.
static bool maps_primed = false;

// The inputs of a derived map as last drawn. A map pass over unchanged inputs gives
// the result it gave before, so it is skipped: the pair then holds one result twice
// (`same`), and the frame's interpolation is that result at any weight, drawn once
// (`frame_done`) until the inputs move again.
struct MapInputs {
  bool valid = false;
  bool same = false;
  bool frame_done = false;

  // Whether the pass must run, given whether its inputs moved since it last ran.
  bool step(bool moved) {
    // An unchanged pass would have produced the newest result again, so the pair counts as equal
    // without drawing anything. The older slot can still hold different texels; interp_pair
    // therefore reads only the current one when same is set. On the first such step the frame
    // texture still holds a blend, so frame_done is cleared to have it drawn once more.
    if (valid && !moved) {
      if (!same) frame_done = false;
      same = true;
      return false;
    }
    valid = true;
    same = frame_done = false;
    return true;
  }
  void forget() { valid = same = frame_done = false; }
};

// Inputs kept as a copy, compared bitwise (colours stored as floats may be NaN patterns).
struct CopiedInputs : MapInputs {
  std::vector<float> last;
  bool changed(const std::vector<float>& now) {
    // The size test comes first so that memcmp never reads past the end of last.
    bool moved = last.size() != now.size() || std::memcmp(last.data(), now.data(), now.size() * sizeof(float)) != 0;
    if (moved || !valid) last = now;
    return step(moved);
  }
};

// The sun shadow's inputs besides the heights: its band for the light.
struct SunKey {
  float f[5];
  bool operator==(const SunKey& o) const { return std::memcmp(f, o.f, sizeof(f)) == 0; }
};
static SunKey sun_key() {
  SunKey k;
  // f[0] takes the return value and the call fills the other four through its reference
  // parameters, so the key is the complete result of the band calculation.
  k.f[0] = float(calc_sun_shadow_band(light_dir, k.f[1], k.f[2], k.f[3], k.f[4]));
  return k;
}

static int light_map_serial = 0;  // counts the passes that made the map's light input
static MapInputs norm_inputs, aper_inputs, sun_inputs;
static CopiedInputs map_inputs;
static int aper_quality = 0;  // land_shadow_quality of the last aperture pass
static SunKey last_sun_key;   // and the sun shadow's of the last sun pass
static bool map_texture_due = false;  // a refresh happened since the map was last brought up to date
static std::vector<float> input_scratch;

// After this each pass runs at its next chance whatever its inputs, since step ignores moved while
// valid is false. init_land_render needs it because the new textures hold no earlier result.
void forget_hm_map_inputs() {
  norm_inputs.forget();
  aper_inputs.forget();
  sun_inputs.forget();
  map_inputs.forget();
  forget_uploaded_texels(true);
}


static const VsdElement land_vsd[] = {VSD_ELEM(0, 0, VSDT_SHORT2, VSDU_POSITION, 0),
                                      VSD_ELEM(4, 0, VSDT_FLOAT1, VSDU_POSITION, 1), VSD_END};
// Stream 0 carries the shared patch corners and stream 1 the 20 bytes of each instance: two
// shorts, then four floats. The offsets must match PatchInstance, as the land ones must match
// LandVertex.
static const VsdElement inst_vsd[] = {VSD_ELEM(0, 0, VSDT_FLOAT2, VSDU_POSITION, 0),
                                      VSD_ELEM(0, 1, VSDT_SHORT2, VSDU_POSITION, 1),
                                      VSD_ELEM(4, 1, VSDT_FLOAT4, VSDU_POSITION, 2), VSD_END};
// The elements span 28 bytes here and 12 in the low-quality layout. fluid_stride must give the
// size that goes with the declaration chosen in init_land_render.
static const VsdElement fluid_hq_vsd[] = {
    VSD_ELEM(0, 0, VSDT_SHORT2, VSDU_POSITION, 0), VSD_ELEM(4, 0, VSDT_FLOAT1, VSDU_POSITION, 1),
    VSD_ELEM(8, 0, VSDT_FLOAT4, VSDU_TEXCOORD, 0), VSD_ELEM(24, 0, VSDT_SHORT2, VSDU_TEXCOORD, 1), VSD_END};
static const VsdElement fluid_lq_vsd[] = {VSD_ELEM(0, 0, VSDT_SHORT2, VSDU_POSITION, 0),
                                          VSD_ELEM(4, 0, VSDT_FLOAT1, VSDU_POSITION, 1),
                                          VSD_ELEM(8, 0, VSDT_FLOAT1, VSDU_TEXCOORD, 1), VSD_END};

static int fluid_stride() { return land_render_hq ? int(sizeof(FluidVertexHigh)) : int(sizeof(FluidVertexLow)); }

static Texture* must_texture(Texture* t) {
  if (!t || !t->tex) fatal("can't create land textures");
  return t;
}
static VertexBuffer* must_vb(int bytes, int flags, const char* msg) {
  VertexBuffer* vb = create_vertex_buffer(bytes, flags);
  if (!vb) fatal("%s", msg);
  return vb;
}
static IndexBuffer* must_ib(int count, int flags, const char* msg) {
  IndexBuffer* ib = create_index_buffer(count, flags);
  if (!ib) fatal("%s", msg);
  return ib;
}

// Builds the grid that the land instances share: 5 by 5 corners at steps of 0.25 and 16 squares,
// which is why patchVb is made with 25 * 8 bytes and patchIb with 96 indices.
static void fill_patch_mesh() {
  float* vp = static_cast<float*>(lock_vertex_buffer(patchVb, 0, 0));
  G_ASSERT(vp);
  for (int j = 0; j <= 4; j++)
    for (int i = 0; i <= 4; i++) {
      *vp++ = i / 4.0f;
      *vp++ = j / 4.0f;
    }
  unlock_vertex_buffer(patchVb);
  uint16_t* ip = static_cast<uint16_t*>(lock_index_buffer(patchIb, 0, 0));
  G_ASSERT(ip);
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) {
      uint16_t v = uint16_t(5 * r + c);
      // Two triangles share the diagonal from v + 1 to v + 5. For r = 1, c = 2 the corner v is 7
      // and the indices are 7, 12, 8 and 8, 12, 13.
      const uint16_t tri[6] = {v, uint16_t(v + 5), uint16_t(v + 1), uint16_t(v + 1), uint16_t(v + 5), uint16_t(v + 6)};
      std::memcpy(ip, tri, sizeof(tri));
      ip += 6;
    }
  unlock_index_buffer(patchIb);
}

static void init_flow_fields() {
  for (int f = 0; f < 2; f++)
    for (int z = 0; z < HMAP_SIZE; z++)
      for (int x = 0; x < HMAP_SIZE; x++) {
        // Both fields start equal, with layer 0 at the cell's own position and layer 1 at the
        // position with x and z swapped.
        FlowCoord* c = flow_coords[f][hm_index(x, z)];
        c[0] = {float(x), float(z)};
        c[1] = {float(z), float(x)};
      }
  flow_counter = 0;
  flow_coords_toggle = 0;
}

void init_land_render() {
  close_land_render();
  show_splash("Compiling land shaders", -1.0f);
  land_render_hq = gfx_quality == 1;
  landDecl = get_vertex_decl(land_vsd);
  instDecl = get_vertex_decl(inst_vsd);
  fluidDecl = get_vertex_decl(land_render_hq ? fluid_hq_vsd : fluid_lq_vsd);

  // A list of names and values, each ended by a zero, with an empty string at the end; the
  // literal's own terminator supplies that last zero. It is written in two pieces because \01 in
  // one literal would be read as an octal escape.
  static const char inst_define[] = "INST\0" "1\0";
  landShader = create_shader(land_render_hq ? "dr_land.sh" : "land.sh", nullptr);
  landInstShader = create_shader(land_render_hq ? "dr_land.sh" : "land.sh", inst_define);
  waterShader = create_shader(land_render_hq ? "dr_water.sh" : "water.sh", nullptr);
  lavaShader = create_shader(land_render_hq ? "dr_lava.sh" : "lava.sh", nullptr);
  normShader = create_shader(land_render_hq ? "calc_norm.sh" : "calc_norm_low.sh", nullptr);
  if (land_render_hq) {
    for (int i = 0; i < 3; i++) {
      // The name fills bytes 0 to 6 and byte 7 is its zero, so the digit goes to byte 8. The rest
      // of the array is zero and ends the list.
      char defs[16] = "QUALITY\0";
      defs[8] = char('0' + i);  // "QUALITY", "<i>", end
      aperShader[i] = create_shader("calc_aper.sh", defs);
    }
    sunShadowShader = create_shader("calc_sun_shadow_map.sh", nullptr);
    blurShadowShader = create_shader("blur_sun_shadow_map.sh", nullptr);
    clearShadowShader = create_shader("clearShadow.sh", nullptr);
  }
  interpShader = create_shader("interp_tex.sh", nullptr);
  horizonShader = create_shader("horizon.sh", nullptr);

  if (land_render_hq) {
    for (int i = 0; i < 2; i++) aperRt[i] = must_texture(create_render_target(256, 256, TEXFMT_A8R8G8B8));
    aperTex = must_texture(create_render_target(256, 256, TEXFMT_A8R8G8B8));
    sunMap = must_texture(create_render_target(256, 256, TEXFMT_G16R16F));
    prevSunMap = must_texture(create_render_target(256, 256, TEXFMT_G16R16F));
    curSunMap = must_texture(create_render_target(256, 256, TEXFMT_G16R16F));
  }
  for (int i = 0; i < 2; i++)
    normRt[i] = must_texture(create_render_target(NORMAL_MAP_SIZE, NORMAL_MAP_SIZE, TEXFMT_A8R8G8B8));
  normTex = must_texture(create_render_target(NORMAL_MAP_SIZE, NORMAL_MAP_SIZE, TEXFMT_A8R8G8B8));
  colrTex = must_texture(create_dynamic_texture(256, 256, TEXFMT_R5G6B5));
  topcTex = must_texture(create_dynamic_texture(256, 256, TEXFMT_A8R8G8B8));
  hmapTex = must_texture(create_dynamic_texture(256, 256, TEXFMT_G16R16F));
  detailTex = get_texture("detail.dds", false);
  if (!detailTex) fatal("can't create land textures");
  if (land_render_hq) {
    foamTex = get_texture("foam.dds", false);
    lavaTex = get_texture("lava.dds", false);
  }
  normCur = aperCur = 0;

  landVb = must_vb(HMAP_CELLS * sizeof(LandVertex), BUF_DYNAMIC, "Can't create land VB");
  instVb = must_vb(MAX_INSTANCES * sizeof(PatchInstance), BUF_DYNAMIC, "Can't create land VB");
  horizonVb = must_vb(HORIZON_SIZE * HORIZON_SIZE * sizeof(LandVertex), BUF_DYNAMIC, "Can't create land VB");
  waterVb = must_vb(HMAP_CELLS * fluid_stride(), BUF_DYNAMIC, "Can't create water VB");
  lavaVb = must_vb(HMAP_CELLS * fluid_stride(), BUF_DYNAMIC, "Can't create lava VB");
  patchVb = must_vb(25 * 8, BUF_STATIC, "Can't create land VB");
  patchIb = must_ib(96, BUF_STATIC, "Can't create land IB");
  fill_patch_mesh();
  landIb = must_ib(LAND_IB_SIZE, BUF_DYNAMIC, "Can't create land IB");
  ringIb = must_ib(RING_IB_SIZE, BUF_STATIC, "Can't create land IB");
  fill_ring_indices();
  waterIb = must_ib(FLUID_IB_SIZE, BUF_DYNAMIC, "Can't create water IB");
  lavaIb = must_ib(FLUID_IB_SIZE, BUF_DYNAMIC, "Can't create lava IB");

  if (land_render_hq && flow_coords[0]) init_flow_fields();
  if (water_levels) {
    for (int i = 0; i < HMAP_CELLS; i++)
      water_levels[i][0] = water_levels[i][1] = FluidLevels{-FLT_MAX, -FLT_MAX};
    water_levels_toggle = 0;
  }
  init_map_render();
  map_texture_due = false;
  hm_full_refresh = true;
  maps_primed = false;
  forget_hm_map_inputs();
}

// Clearing the pointer after release makes a second close harmless and lets the landVb tests in
// the update and draw functions see that the renderer is closed.
template <class T>
static void drop(T*& p, void (*release)(T*)) {
  if (p) release(p);
  p = nullptr;
}

void close_land_render() {
  close_map_render();
  close_house_pieces();
  Shader** shaders[] = {&landShader,       &landInstShader,   &waterShader,       &lavaShader,
                        &normShader,       &aperShader[0],    &aperShader[1],     &aperShader[2],
                        &sunShadowShader,  &blurShadowShader, &clearShadowShader, &interpShader,
                        &horizonShader};
  for (Shader** s : shaders) drop(*s, destroy_shader);
  Texture** rts[] = {&hmapTex, &colrTex, &topcTex, &normTex,    &normRt[0], &normRt[1],
                     &aperTex, &aperRt[0], &aperRt[1], &sunMap, &prevSunMap, &curSunMap};
  for (Texture** t : rts) drop(*t, release_texture);
  Texture** files[] = {&detailTex, &foamTex, &lavaTex};
  for (Texture** t : files) drop(*t, free_texture);
  VertexBuffer** vbs[] = {&landVb, &instVb, &horizonVb, &waterVb, &lavaVb, &patchVb};
  for (VertexBuffer** v : vbs) drop(*v, release_vertex_buffer);
  IndexBuffer** ibs[] = {&landIb, &ringIb, &waterIb, &lavaIb, &patchIb};
  for (IndexBuffer** i : ibs) drop(*i, release_index_buffer);
  landDecl = instDecl = fluidDecl = nullptr;  // the declaration cache owns them
  numInstances = numLandQuads = numRingQuads = numWaterQuads = numLavaQuads = 0;
}

// Unlike init_land_render this keeps the input records, so a pass whose inputs did not move may
// still be skipped. Clearing maps_primed makes the next refresh copy the newest result over an
// older one that differs, so nothing from before the request is blended in.
void request_hm_refresh() {
  hm_full_refresh = true;
  maps_primed = false;
  forget_uploaded_texels(false);
}

// A pair that holds one result twice needs no copy to be primed.
static void prime_pair(Texture* const* rt, int cur, MapInputs& in) {
  if (in.same) return;
  copy_texture(rt[cur], rt[cur ^ 1]);
  in.same = true;
  in.frame_done = false;
}

static void prime_previous_maps() {
  prime_pair(normRt, normCur, norm_inputs);
  if (land_render_hq) {
    prime_pair(aperRt, aperCur, aper_inputs);
    // Lists the older map first so that index 1 is the newest, as prime_pair expects from cur.
    Texture* const sun[2] = {prevSunMap, curSunMap};
    prime_pair(sun, 1, sun_inputs);
  }
  maps_primed = true;
}

// The world map reads the surface colours, the fluid depth and foam, and the light
// map that the refresh has just made.
static const std::vector<float>& map_texture_inputs() {
  // Four values per cell plus two for the light map. The returned reference is to input_scratch,
  // which the next call overwrites, so CopiedInputs keeps its own copy.
  input_scratch.resize(size_t(HMAP_CELLS) * 4 + 2);
  float* p = input_scratch.data();
  for (int i = 0; i < HMAP_CELLS; i++, p += 4) {
    // Moves the colour's bits unchanged; converting the integer to float would round large values
    // and hide small changes.
    std::memcpy(p, &surface[i].color.u, 4);
    std::memcpy(p + 1, &surface[i].topColor.u, 4);
    p[2] = water[i].depth;
    p[3] = water[i].foam;
  }
  // p has moved past the last cell here. The serial changes with each pass that makes the light
  // input, which spares comparing the texture itself.
  p[0] = float(light_map_serial);
  p[1] = float(land_render_hq ? aperCur : normCur);
  return input_scratch;
}

// The normals read the land halves of the height texture; the aperture and the sun
// shadow the land + fluid halves, and their settings.
void refresh_land_maps() {
  if (!landVb || !hm_full_refresh) return;
  // Comes first because its result says which halves of the heights changed, and with that which
  // passes below can be skipped.
  unsigned moved = upload_hmap_tex();
  if (norm_inputs.step(moved & HMAP_LAND_MOVED)) {
    calc_hm_normals(0, 0, HMAP_SIZE, HMAP_SIZE);
    if (!land_render_hq) light_map_serial++;
  }
  if (land_render_hq) {
    if (aper_inputs.step((moved & HMAP_TOP_MOVED) || land_shadow_quality != aper_quality)) {
      aper_quality = land_shadow_quality;
      calc_hm_aperture(0, 0, HMAP_SIZE, HMAP_SIZE);
      light_map_serial++;
    }
    SunKey key = sun_key();
    if (sun_inputs.step((moved & HMAP_TOP_MOVED) || !(key == last_sun_key))) {
      last_sun_key = key;
      update_sun_shadow();
    }
  }
  if (!maps_primed) prime_previous_maps();
  upload_color_textures();
  map_texture_due = true;
  hm_full_refresh = false;
}

// The map is painted when it is shown, not at every step.
bool update_map_texture() {
  if (!landVb || !map_texture_due) return false;
  map_texture_due = false;
  // changed also records the new inputs, so a true result must be followed by the painting, or the
  // change would be lost.
  if (!map_inputs.changed(map_texture_inputs())) return false;
  render_map_texture();
  return true;
}

// Three cases: differing slots are blended at every call, equal slots are drawn once from the
// current one, and after that dest is left as it is.
static void interp_pair(Texture* dest, Texture* const* rt, int cur, MapInputs& in, float a, int size) {
  if (!in.same) {
    interp_tex_pass(dest, rt[cur ^ 1], rt[cur], a, size);
  } else if (!in.frame_done) {
    interp_tex_pass(dest, rt[cur], rt[cur], a, size);
    in.frame_done = true;
  }
}

void update_land_render(float t) {
  if (!landVb) return;
  // Turns seconds into the blend weight between the older and the newest maps: t = 0.025 gives 0.5
  // and t = 0.05 gives 1.
  float a = 20.0f * t;
  refresh_land_maps();
  if (land_render_hq) {
    interp_pair(aperTex, aperRt, aperCur, aper_inputs, a, 256);
    Texture* const sun[2] = {prevSunMap, curSunMap};
    interp_pair(sunMap, sun, 1, sun_inputs, a, 256);
  }
  interp_pair(normTex, normRt, normCur, norm_inputs, a, NORMAL_MAP_SIZE);
  // The passes above draw into textures, so the back buffer has to be restored before anything is
  // drawn to the screen.
  set_back_buffer_target();
  // Takes t in seconds, not the weight a. It writes to curh and leaves hmap at the last step, so
  // calling it each frame does not add up.
  morphHmap(t, curh);
  calc_frame_water_levels(a);

  vec4f cam = cur_view_itm.row[3];
  int cx, cz, ox, oz;
  land_grid_origin(v_getx(cam), v_getz(cam), cx, cz, ox, oz);
  cameraCellX = cx;
  cameraCellZ = cz;
  build_land_mesh(cx, cz, a);
  if (land_render_hq) build_horizon_mesh(cx, cz, v_getx(cam), v_getz(cam));
  build_fluid_mesh(cx, cz, a);
}

static void set_land_stages() {
  // aperTex exists only in high quality; in low quality stage 0 keeps whatever was bound.
  if (land_render_hq) set_texture(0, aperTex);
  set_texture(1, normTex);
  set_texture(2, colrTex);
  set_texture(3, topcTex);
  set_texture(4, detailTex);
  for (int s = 0; s <= 4; s++) set_texture_address(s, 0);
}

void draw_land() {
  if (!landVb) return;
  // The house pieces stand on the land and hide much of it: drawn first, they let
  // the depth test drop the land behind them before it is shaded.
  draw_house_pieces();
  set_land_stages();
  const float vc16[4] = {1.0f / 256, 1.0f / 256, 1.0f / 512, 1.0f / 2048};
  set_vs_constants(16, vc16, 1);
  // Row 0 is the light, the sky colours start at row 1 and row 13 is the clamped light direction,
  // so SKY_ALL_COLORS must not exceed 12.
  float pc[14][4];
  pc[0][0] = v_getx(light_dir);
  pc[0][1] = v_gety(light_dir);
  pc[0][2] = v_getz(light_dir);
  pc[0][3] = sun_params[0];
  for (int i = 0; i < SKY_ALL_COLORS; i++) v_stu(pc[1 + i], sky_colors[i]);
  v_stu(pc[13], clamped_light_dir);
  set_ps_constants(0, &pc[0][0], 14);

  if (numInstances > 0) {
    set_vertex_decl(instDecl);
    set_shader(landInstShader);
    set_vertex_buffer(0, patchVb, 0, 8);
    set_vertex_buffer(1, instVb, 0, sizeof(PatchInstance));
    set_index_buffer(patchIb);
    // The instance count stays in force until it is reset, so it goes back to 0 before the plain
    // indexed draw of the separate land squares below.
    set_instancing(numInstances);
    draw_indexed(D3DPT_TRIANGLELIST, 0, 0, 25, 0, 32);
    set_instancing(0);
  }
  if (numLandQuads > 0) {
    set_vertex_decl(landDecl);
    set_shader(landShader);
    set_vertex_buffer(0, landVb, 0, sizeof(LandVertex));
    set_index_buffer(landIb);
    draw_indexed(D3DPT_TRIANGLELIST, 0, 0, HMAP_CELLS, 0, 2 * numLandQuads);
  }
}

static void draw_fluid(float f, bool lava) {
  int quads = lava ? numLavaQuads : numWaterQuads;
  if (!landVb || quads <= 0) return;
  if (land_render_hq) {
    set_texture(0, aperTex);
    set_texture_address(0, 0);
    if (lava) {
      set_texture(3, detailTex);
      set_texture(4, lavaTex);
      set_texture_address(3, 0);
    } else {
      set_texture(1, hmapTex);
      set_texture(4, foamTex);
      set_texture_address(1, 0);
    }
    set_texture_address(4, 0);
  }
  // A triangle wave: 0 at 0, 1 at 20 and 0 again at 40. With flow_counter 25 and f 0.5 the
  // distance from 20 is 5.5, and the weight is 1 - 0.275 = 0.725.
  float w = 1.0f - std::fabs((float(flow_counter) + f - 20.0f) * 0.05f);
  // The second row maps screen positions from -1..1 to texture coordinates 0..1 with y flipped.
  // The 0.5 / size terms add the half-pixel shift that Direct3D 9 needs; a width of 1280 gives
  // 0.500390625.
  const float pc12[8] = {w, 0, 0, 0, 0.5f, -0.5f, 0.5f / d3d_wd + 0.5f, 0.5f / d3d_ht + 0.5f};
  set_ps_constants(12, pc12, 2);
  set_vertex_decl(fluidDecl);
  set_shader(lava ? lavaShader : waterShader);
  set_index_buffer(lava ? lavaIb : waterIb);
  set_vertex_buffer(0, lava ? lavaVb : waterVb, 0, fluid_stride());
  draw_indexed(D3DPT_TRIANGLELIST, 0, 0, HMAP_CELLS, 0, 2 * quads);
}

void draw_lava(float f) { draw_fluid(f, true); }
void draw_water(float f) { draw_fluid(f, false); }

void draw_horizon() {
  if (!horizonVb || !land_render_hq || numRingQuads <= 0) return;
  set_vertex_decl(landDecl);
  set_shader(horizonShader);
  set_texture(0, sky_noise_tex);
  set_texture_filter(0, false);
  set_index_buffer(ringIb);
  set_vertex_buffer(0, horizonVb, 0, sizeof(LandVertex));
  draw_indexed(D3DPT_TRIANGLELIST, 0, 0, HORIZON_SIZE * HORIZON_SIZE, 0, 2 * numRingQuads);
  // Puts back the stage 0 filter, which later draws would otherwise inherit.
  set_texture_filter(0, true);
}

void draw_land_debug_vis() {}
