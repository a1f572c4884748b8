// The universe of a game: its worlds (kind, seed, place on the map, portal links) as
// plain data, and what the universe screen shows about them.

world_name_starts <- ["Ash", "Bright", "Cold", "Deep", "Elder", "Far", "Gloam", "High", "Iron", "Lark",
                      "Mist", "North", "Oak", "Rain", "Salt", "Thorn", "Wind", "Yew"]
world_name_ends <- ["hold", "moor", "fell", "mere", "reach", "vale", "crag", "shore", "heath", "deep",
                    "wold", "ford"]

function make_world_name(taken) {
  for (;;) {
    local name = pick(world_name_starts) + pick(world_name_ends)
    if (!(name in taken)) {
      taken[name] <- true
      return name
    }
  }
}

function link_worlds(worlds, a, b) {
  if (worlds[a].links.find(b) != null) return
  worlds[a].links.append(b)
  worlds[b].links.append(a)
}

// 7 to 10 worlds on a spiral, each linked to the next and a few across; the first
// is always a gentle hill world.
function generate_universe() {
  local count = rndi(7, 10)
  local worlds = []
  local taken = {}
  for (local i = 0; i < count; i++) {
    local angle = i * 2.4 + rndf(-0.3, 0.3)
    local dist = 60.0 + 45.0 * i
    worlds.append({
      name = make_world_name(taken),
      kind = i == 0 ? "hills" : pick(kind_order),
      seed = irnd(),
      x = cos(angle) * dist,
      y = sin(angle) * dist,
      links = [],
      visited = false
    })
  }
  for (local i = 1; i < count; i++) link_worlds(worlds, i - 1, i)
  for (local i = 2; i < count; i++)
    if (rndi(0, 2) == 0) link_worlds(worlds, i, rndi(0, i - 2))
  return { worlds = worlds, resources = {}, enteredWorld = -1 }
}

function get_world_tooltip(world) {
  if (typeof world != "table" || !("name" in world)) return null
  local kind = ("kind" in world && world.kind in world_kinds) ? world_kinds[world.kind].title : "Unknown"
  local text = world.name + "\n" + kind + " world"
  if (!("visited" in world) || !world.visited) text += "\nUnexplored"
  return text
}

function get_world_ctx_menu(world) {
  if (typeof world != "table" || !("name" in world)) return null
  return [
    { text = "Enter " + world.name, action = "enter" },
    { text = "Details", action = "details" }
  ]
}
