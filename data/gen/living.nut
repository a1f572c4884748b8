// The living world of a play world: how often each monster kind comes near the
// player in each world kind (a minute), and the mana balls the player can claim,
// a few close to the castle and more across the land.

world_monsters <- {
  hills = { wyvern = 1.0, caterpillar = 1.5, bird = 2.0 },
  mountains = { wyvern = 2.0, bird = 1.0 },
  islands = { bird = 3.0, wyvern = 0.5 },
  mesas = { caterpillar = 2.0, wyvern = 1.0 },
  volcanic = { wyvern = 3.0 },
  marsh = { caterpillar = 3.0, bird = 1.0 },
}

function place_living(land, kindName, site) {
  if (has_api("set_monster_spawn") && (kindName in world_monsters)) {
    foreach (monster, rate in world_monsters[kindName]) set_monster_spawn(monster, rate)
  }
  if (!has_api("create_mana_ball")) return
  local placed = 0
  for (local i = 0; i < 40 && placed < 7; i++) {
    // The first three within a short walk of the castle.
    local near = placed < 3
    local angle = rndf(0.0, 2.0 * PI)
    local dist = near ? rndf(24.0, 40.0) : rndf(50.0, 120.0)
    local x = site[0] + cos(angle) * dist
    local z = site[1] + sin(angle) * dist
    local h = get_average_circle_height(x, z, 2.0)
    if (h < land.sea + 0.5 || h > land.snow) continue
    create_mana_ball(vec4f(x, h, z, 1.0), near ? 40.0 : 60.0)
    placed++
  }
}
