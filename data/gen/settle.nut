// Buildings of a world: the castle where the player starts and villages of houses
// on dry, gentle land; and the world's light.

// A flat site above the sea: the best of a few candidates, near `near` ([x, z]) when given.
function find_castle_site(land, near) {
  local best = null
  local bestScore = 1.0e30
  for (local i = 0; i < 16; i++) {
    local x = near != null ? near[0] + rndf(-6.0, 6.0) : hmfrnd()
    local z = near != null ? near[1] + rndf(-6.0, 6.0) : hmfrnd()
    local inner = get_average_circle_height(x, z, 5.0)
    if (inner < land.sea + 1.5) continue
    local score = fabs(inner - get_average_circle_height(x, z, 12.0)) + (inner > land.snow ? 10.0 : 0.0)
    if (score < bestScore) {
      best = [x, z]
      bestScore = score
    }
  }
  if (best == null) best = near != null ? near : [hmfrnd(), hmfrnd()]
  return best
}

function place_castle(land, near) {
  local site = find_castle_site(land, near)
  local x = round(site[0])
  local z = round(site[1])
  local h = get_average_circle_height(x, z, 10.0)
  if (h < land.sea + 1.5) h = land.sea + 1.5
  flatten_circle(x, z, 21.0, h, 1.0, 4.0)
  place_house(x, z, -1)
  mark_circle(x, z, 22.0, MARK_PLACE, 0)
  local gate = z - 17
  local start = vec4f(x.tofloat(), get_average_circle_height(x, gate, 1.5) + 2.0, gate.tofloat(), 1.0)
  set_player_pos(start)
  if (has_api("create_castle")) create_castle(start)
  return [x, z]
}

// One portal for each linked world, on flattened ground in a ring around the castle's gate.
function place_portals(land, site, links) {
  if (!has_api("create_portal") || links.len() == 0) return
  local gx = site[0]
  local gz = site[1] - 17
  for (local i = 0; i < links.len(); i++) {
    local angle = -0.9 + 1.8 * (i + 0.5) / links.len() - PI * 0.5
    local x = round(gx + cos(angle) * 20.0)
    local z = round(gz + sin(angle) * 20.0)
    local h = get_average_circle_height(x, z, 3.0)
    if (h < land.sea + 0.5) h = land.sea + 0.5
    flatten_circle(x, z, 4.0, h, 1.0, 2.0)
    mark_circle(x, z, 5.0, MARK_PLACE, 0)
    create_portal(vec4f(x.tofloat(), h, z.tofloat(), 1.0), links[i])
  }
}

// Clusters of houses, each on land that is dry, below the snow and not taken yet;
// now and then a lone tower.
function place_villages(land, k) {
  local villages = rndi(k.villages[0], k.villages[1])
  for (local v = 0; v < villages; v++) {
    local cx = hmfrnd()
    local cz = hmfrnd()
    local houses = rndi(4, 9)
    for (local i = 0; i < houses; i++) {
      local x = round(cx + rndf(-16.0, 16.0))
      local z = round(cz + rndf(-16.0, 16.0))
      local h = get_average_circle_height(x, z, 4.0)
      if (h < land.sea + 0.8 || h > land.snow) continue
      if (!test_circle_mark(x, z, 5.0, MARK_PLACEMENT | MARK_WATER, 0)) continue
      flatten_circle(x, z, 6.0, h, 0.9, 2.0)
      place_house(x, z, rndi(0, 2))
    }
    if (rndi(0, 3) == 0) {
      local x = round(cx + rndf(-20.0, 20.0))
      local z = round(cz + rndf(-20.0, 20.0))
      if (get_average_circle_height(x, z, 3.0) > land.sea + 0.8 && test_circle_mark(x, z, 4.0, MARK_PLACEMENT | MARK_WATER, 0))
        place_house(x, z, -2)
    }
  }
}

// The sun: low over the menu's world, anywhere from morning to noon elsewhere.
function light_world(k, menu) {
  if (has_api("set_sun_dir")) {
    local elevation = menu ? 0.35 : rndf(0.45, 1.1)
    set_sun_dir(make_dir_xz(frnd()) * cos(elevation) + vec4f(0.0, sin(elevation), 0.0, 0.0))
  }
  if (has_api("set_sky_name")) set_sky_name(k.sky)
}
