// The world script: makes the worlds and the universe of the current gameplay mode
// and answers the game's questions about them. Top-level code only defines things,
// so every file can run again when it changes.

if (game_mode_id == "mainMenu" || game_mode_id == "") {
  game_mode_info <- { title = "Main menu", hasUniverse = false, noSavedGame = true }
} else {
  include("gameModes/" + game_mode_id + "/info.nut")
}

include("gen/util.nut")
include("gen/palette.nut")
include("gen/terrain.nut")
include("gen/settle.nut")
include("gen/props.nut")
include("gen/spells.nut")
include("gen/universe.nut")
include("gen/living.nut")

// State kept across reloads and saved with a game (get_savegame_globals).
if (!("worldKind" in getroottable())) worldKind <- "hills"
if (!("worldPalette" in getroottable())) worldPalette <- "temperate"
if (!("palOverrides" in getroottable())) palOverrides <- {}

// The world to make: "main_menu" for the menu's background, "game" for play. In a
// universe the world being entered ("cur_world") fixes its kind and seed.
function generate_world(name) {
  local menu = name == "main_menu"
  local kindName
  if (menu) {
    kindName = "hills"
  } else if (("cur_world" in getroottable()) && cur_world != null && ("kind" in cur_world)) {
    set_rnd_seed(cur_world.seed)
    kindName = cur_world.kind in world_kinds ? cur_world.kind : "hills"
  } else {
    kindName = pick(kind_order)
  }
  local k = world_kinds[kindName]
  worldKind = kindName
  worldPalette = menu ? "temperate" : pick(k.palettes)
  palOverrides = {}
  begin_palette_ramps()

  local land = build_land(k)
  flood_land(land, k)
  paint_land(land, k)
  if (has_api("mark_water")) mark_water(0.0, MARK_WATER, 0)
  local site = place_castle(land, menu ? [0.0, 0.0] : null)
  if (!menu && ("cur_world" in getroottable()) && cur_world != null && ("links" in cur_world))
    place_portals(land, site, cur_world.links)
  if (!menu) place_spell_finds(land, site)
  place_villages(land, k)
  place_props(land, k, site, menu)
  light_world(k, menu)
  if (!menu) place_living(land, kindName, site)
}

function process_event(event) {
  if (event == "enter_world") {
    if (("cur_world" in getroottable()) && cur_world != null) cur_world.visited <- true
  }
}

function get_savegame_globals() {
  return { worldKind = worldKind, worldPalette = worldPalette, palOverrides = palOverrides }
}
