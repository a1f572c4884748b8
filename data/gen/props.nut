// Things standing in a world: woods on the grassy land, stones scattered about,
// menhirs on the hilltops, stone cups and statues before the castle's gate; and in
// a universe's worlds the global resources waiting to be gathered.

function prop_site_free(x, z, r) { return test_circle_mark(x, z, r, MARK_PLACEMENT | MARK_WATER, 0) }

function put_prop(kind, x, z, r, scale) {
  create_static_object(kind, vec4f(x, 0.0, z, 1.0), rndf(0.0, 2.0 * PI), scale)
  mark_circle(x, z, r, MARK_OBJ, 0)
}

// Flatness of the land (1 level), or level everywhere when the program has no masks.
function flatness(flat, x, z) { return flat != null ? flat.getraw(x.tointeger(), z.tointeger()) : 1.0 }

// Woods: clusters of trees on grass that is flat enough and not taken.
function place_woods(land, k, flat) {
  if (k.lava) return
  local beach = land.sea + 0.8
  local woods = rndi(5, 9)
  for (local w = 0; w < woods; w++) {
    local cx = hmfrnd()
    local cz = hmfrnd()
    local spread = rndf(6.0, 14.0)
    local trees = rndi(8, 28)
    for (local i = 0; i < trees; i++) {
      local x = cx + rndf(-spread, spread)
      local z = cz + rndf(-spread, spread)
      local h = get_average_circle_height(x, z, 1.0)
      if (h < beach || h > land.snow - 0.5) continue
      if (flatness(flat, x, z) < 0.8 || !prop_site_free(x, z, 1.3)) continue
      put_prop("tree", x, z, 1.3, rndf(0.8, 1.35))
    }
  }
}

function place_stones(land, flat) {
  local count = rndi(25, 45)
  for (local i = 0; i < count; i++) {
    local x = hmfrnd()
    local z = hmfrnd()
    local h = get_average_circle_height(x, z, 1.0)
    if (h < land.sea + 0.3 || !prop_site_free(x, z, 1.0)) continue
    put_prop("stone", x, z, 1.0, rndf(0.6, 1.8))
  }
}

// Menhirs: on land standing well above its surroundings, alone or in small rings.
function place_menhirs(land, flat) {
  local placed = 0
  local wanted = rndi(4, 9)
  for (local i = 0; i < 120 && placed < wanted; i++) {
    local x = hmfrnd()
    local z = hmfrnd()
    local h = get_average_circle_height(x, z, 2.0)
    if (h < land.sea + 1.0 || h - get_average_circle_height(x, z, 14.0) < 1.5) continue
    if (flatness(flat, x, z) < 0.6 || !prop_site_free(x, z, 3.0)) continue
    local ring = rndi(1, 4)
    for (local j = 0; j < ring; j++) {
      local a = 2.0 * PI * j / ring
      local d = ring > 1 ? 2.5 : 0.0
      put_prop(rndi(0, 1) == 0 ? "menhir1" : "menhir2", x + cos(a) * d, z + sin(a) * d, 1.0, rndf(0.9, 1.2))
    }
    placed++
  }
}

// Stone cups and statues flank the road out of the castle's gate.
function place_gate_props(site) {
  local gz = site[1] - 13
  foreach (side in [-1.0, 1.0]) {
    create_static_object("stone_cup", vec4f(site[0] + 3.0 * side, 0.0, gz - 3.0, 1.0), 0.0, 1.0)
    create_static_object("humanoid", vec4f(site[0] + 3.5 * side, 0.0, gz - 6.0, 1.0), PI, 1.4)
  }
}

// A few resources on dry free land, and one just before the gate to show the way.
function place_resources(land, site) {
  if (!has_api("create_glob_res")) return
  local names = ["shard", "vortex", "firebloom", "star", "seed"]
  create_glob_res(pick(names), vec4f(site[0].tofloat(), 0.0, site[1] - 13.0 - 8.0, 1.0), 1)
  local count = rndi(4, 7)
  for (local i = 0; i < count; i++) {
    for (local tries = 0; tries < 20; tries++) {
      local x = hmfrnd()
      local z = hmfrnd()
      if (get_average_circle_height(x, z, 1.5) < land.sea + 0.3 || !prop_site_free(x, z, 2.0)) continue
      create_glob_res(pick(names), vec4f(x, 0.0, z, 1.0), rndi(1, 3))
      mark_circle(x, z, 2.0, MARK_OBJ, 0)
      break
    }
  }
}

function place_props(land, k, site, menu) {
  if (!has_api("create_static_object")) return
  local flat = has_api("HmapMask") ? HmapMask.fromSlope() : null
  place_gate_props(site)
  place_menhirs(land, flat)
  place_woods(land, k, flat)
  place_stones(land, flat)
  if (!menu && ("hasUniverse" in game_mode_info) && game_mode_info.hasUniverse) place_resources(land, site)
}
