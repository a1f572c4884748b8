// House templates (the castle, the tower and two halls) and their stamping into a
// height grid and the surface records.
#include "world/hmData.h"
#include "world/hmGen.h"

namespace {

// Rows run from the greatest z down.
const char* const castle_heights =
    "0000000000000000000"
    "0888000000000008880"
    "0898664466644668980"
    "0888664466644668880"
    "0066444444444446600"
    "0066444444444446600"
    "0044440000000444400"
    "0044440000000444400"
    "0066440088800446600"
    "0066440089800446600"
    "0066440088800446600"
    "0044440000000444400"
    "0044440000000444400"
    "0066444444444446600"
    "0066444444444446600"
    "0888664466644668880"
    "0898664466644668980"
    "0888000000000008880"
    "0000000000000000000"
    ;
// One row shorter and one column narrower than the heights: tile row r lies between height rows r
// and r + 1.
const char* const castle_tiles =
    "bdcb..........bdcb"
    "caarkomnkjqlpjraad"
    "daaifheiffheifhaac"
    "brhsigeghigeghsirb"
    ".jfheeeeeeeeeeifk."
    ".pigebcdcdcdbegho."
    ".leeed......ceeem."
    ".qhgec.bdcb.degin."
    ".jfied.caad.cehfk."
    ".kfhec.daac.deifj."
    ".niged.bcdb.ceghq."
    ".meeec......deeel."
    ".ohgebdcdcdcbegip."
    ".kfieeeeeeeeeehfj."
    "brishgegihgegishrb"
    "caahfiehffiehfiaad"
    "daarjplqjknmokraac"
    "bcdb..........bcdb"
    ;
// Indexed exactly like the tiles; digits under a '.' are never read.
const char* const castle_digits =
    "566600000000005666"
    "556766666666665563"
    "503363056630565033"
    "000303000030000043"
    "055300000000005330"
    "050305000000600030"
    "050003000000500030"
    "056603056660505630"
    "055303055630505330"
    "055303050330505330"
    "050303000030500030"
    "050003000000500030"
    "056600666666305630"
    "055300000000005330"
    "526666056660565666"
    "556303050030505563"
    "503300000000001033"
    "000300000000000003"
    ;

// Adjacent literals join into one string without separators, so each piece must keep its full row
// length or all later rows shift.
const char* const tower_heights = "00000" "08880" "08980" "08880" "00000";
const char* const tower_tiles = "bdcb" "caad" "daac" "bcdb";
const char* const tower_digits = "5666" "5563" "5033" "0003";

const char* const long_z_heights =
    "00000" "05550" "05650" "05550" "05550" "05750" "05550" "05550" "05650" "05550" "00000";
const char* const long_z_tiles = "bdcb" "caad" "daac" "ceed" "daac" "caad" "deec" "caad" "daac" "bcdb";
const char* const long_z_digits = "5666" "5563" "5033" "5003" "5563" "5033" "5003" "5563" "5033" "0003";

const char* const long_x_heights = "00000000000" "05555555550" "05655755650" "05555555550" "00000000000";
const char* const long_x_tiles = "bdcdcdcdcb" "caaeaaeaad" "daaeaaeaac" "bcdcdcdcdb";
const char* const long_x_digits = "5666666666" "5560560563" "5030030033" "0000000003";

}  // namespace

// The order matters: placeHouse picks entries by index. The tower stands twice, as index 1 for
// variant -2 and index 2 for variants divisible by 3.
const HeightmapData::HouseTemplate HeightmapData::house_templates[NUM_HOUSE_TEMPLATES] = {
    {18, 18, 6.75f, castle_heights, castle_tiles, castle_digits},
    {4, 4, 6.75f, tower_heights, tower_tiles, tower_digits},
    {4, 4, 6.75f, tower_heights, tower_tiles, tower_digits},
    {4, 10, 6.75f, long_z_heights, long_z_tiles, long_z_digits},
    {10, 4, 6.75f, long_x_heights, long_x_tiles, long_x_digits},
};

// Works in three steps: claim the ground with marks, replace the heights of (w + 1) x (h + 1)
// vertices, then write the w x h surface cells. Marks and surface always change in the world
// grids, even when map is another grid.
void HeightmapData::placeHouse(int x, int z, int variant, float* map, bool keepVolume) {
  if (!map) map = hmap;
  int t = variant == -1 ? 0 : variant == -2 ? 1 : 2 + int(uint32_t(variant) % 3);
  const HouseTemplate& ht = house_templates[t];
  const int w = ht.w, h = ht.h;
  // Centres the footprint, wrapping round the torus: the castle (w = 18) at x = 3 starts at column
  // 250. Unsigned arithmetic avoids overflow.
  int x0 = int((uint32_t(x) - uint32_t(w / 2)) & HMAP_MASK);
  int z0 = int((uint32_t(z) - uint32_t(h / 2)) & HMAP_MASK);

  // Must precede every write, so a refused house changes nothing. The far edges are inclusive
  // because vertices, not cells, are tested.
  if (variant >= 0 && !test_rect_mark(x0, z0, x0 + w, z0 + h, 15, 0)) return;
  mark_rect(x0, z0, x0 + w, z0 + h, MARK_HOUSE, 0);

  // Row i counts up from the lowest z, hence the flipped index. A '9' gives 6.75, an '8' gives
  // 6.0.
  auto vertex = [&](int i, int j) { return float(ht.heights[(h - i) * (w + 1) + j] - '0') * ht.heightScale / 9.0f; };
  // The mean needs all old heights, so this pass finishes before any is overwritten. With
  // keepVolume the template's own heights are subtracted, leaving the footprint's total height
  // unchanged; otherwise the house stands on the average ground.
  double sum = 0;
  for (int i = 0; i <= h; ++i)
    for (int j = 0; j <= w; ++j) {
      sum += map[hm_index(x0 + j, z0 + i)];
      if (keepVolume) sum -= vertex(i, j);
    }
  float mean = float(sum / double((w + 1) * (h + 1)));
  for (int i = 0; i <= h; ++i)
    for (int j = 0; j <= w; ++j) map[hm_index(x0 + j, z0 + i)] = vertex(i, j) + mean;

  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) {
      int at = (h - i - 1) * w + j;
      char c = ht.tiles[at];
      // The cell keeps its surface, though its corner heights were replaced above.
      if (c == '.') continue;
      Surface& s = surface[hm_index(x0 + j, z0 + i)];
      // The low three bits of an ASCII digit are its value for '0' to '7'.
      uint32_t tile = uint32_t(c - 'a'), digit = uint32_t(ht.digits[at]) & 7;
      s.topColor = 0;
      // The top byte holds the marks, including the one just set, so it must survive. Tile 'c'
      // with digit 5 gives 4096 + 1280 + GT_HOUSE.
      s.flags = (s.flags & 0xFF000000u) | (tile << 11) | (digit << 8) | uint32_t(GT_HOUSE);
    }
}
