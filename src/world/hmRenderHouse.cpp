// Terrain renderer, house cells: the building piece of every house tile, and the
// draw of the pieces queued for the frame's house cells with the land.
#include "render/renderInst.h"
#include "world/hmRender.h"

namespace HeightmapRenderer {

const int num_house_tiles = NUM_HOUSE_TILES;

BuildingInstRender* const house_tile_info[NUM_HOUSE_TILES] = {
    &roof_corner_inst,   &tower_corner_inst,  &tower_wall1_inst,   &tower_wall2_inst,   &castle_walk_inst,
    &merlon_top_inst,    &merlon_corner_inst, &merlon_wall1_inst,  &merlon_wall2_inst,  &castle_wall1_inst,
    &castle_wall2_inst,  &castle_wall3_inst,  &castle_wall4_inst,  &castle_slant1_inst, &castle_slant2_inst,
    &castle_slant3_inst, &castle_slant4_inst, &castle_corner1_inst, &castle_corner2_inst,
};

const char* const house_tile_names[NUM_HOUSE_TILES] = {
    "roof_corner",  "tower_corner",  "tower_wall1",   "tower_wall2",    "castle_walk",
    "merlon_top",   "merlon_corner", "merlon_wall1",  "merlon_wall2",   "castle_wall1",
    "castle_wall2", "castle_wall3",  "castle_wall4",  "castle_slant1",  "castle_slant2",
    "castle_slant3", "castle_slant4", "castle_corner1", "castle_corner2",
};

}  // namespace HeightmapRenderer

using namespace HeightmapRenderer;

// A frame whose land is built but not drawn must not leave its cells for the next.
void clear_house_pieces() {
  for (BuildingInstRender* r : house_tile_info) r->instances.clear();
}

void draw_house_pieces() {
  bool any = false;
  for (BuildingInstRender* r : house_tile_info) any |= r->instances.first != nullptr;
  if (!any) return;
  start_inst_render();
  for (BuildingInstRender* r : house_tile_info) {
    if (r->mesh)
      r->render();
    else
      r->instances.clear();  // queued without a model: nothing to draw it with
  }
  end_inst_render();
}

// The pieces hold models and shaders that go away with the scene; the module may be
// gone by then, so the renderer lets them go with its own resources.
void close_house_pieces() {
  for (BuildingInstRender* r : house_tile_info) r->close();
}
