// The palette of the current world: its colours for the renderer and the ramps the
// generators paint with.

// The palette table of this world (from gen/palettes.csv), or null before it is read.
function cur_palette() {
  if (!("world_palettes" in getroottable())) return null
  if (worldPalette in world_palettes) return world_palettes[worldPalette]
  if ("temperate" in world_palettes) return world_palettes.temperate
  return null
}

function get_cur_pal_color(name) {
  if (name in palOverrides) return palOverrides[name]
  local pal = cur_palette()
  if (pal != null && name != "name" && name in pal) return pal[name]
  throw "no palette colour '" + name + "'"
}

function set_pal_color(name, color) { palOverrides[name] <- color }

// Ramps for the generators that paint while they shape (when ramps are available).
land_ramps <- {}

function begin_palette_ramps() {
  land_ramps = {}
  local pal = cur_palette()
  if (pal == null || !has_api("ColorRamp")) return
  land_ramps.soil <- ColorRamp.linear(pal.soil, pal.soilDark)
  land_ramps.rock <- ColorRamp.linear(pal.rockDark, pal.rock)
}

function land_ramp(name) { return name in land_ramps ? land_ramps[name] : null }
