// Spells lying in a world for the player to find: a few of those the player does not
// have yet, on dry land round the castle. Drawing from the game random state keeps a
// world's spells the same each time it is made.

spell_finds <- [
  "HillSpell", "PitSpell", "WaterSourceSpell", "WaterSinkSpell", "FireballSpell", "WaterballSpell",
  "HealingSpell", "LightningSpell", "FaultSpell", "MeteorSpell", "VolcanoSpell", "ThunderstormSpell",
  "GuardTowerSpell", "CastleSpell", "ClaimManaSpell"
]

function place_spell_finds(land, site) {
  if (!has_api("create_spell_object") || !has_api("player_has_spell")) return
  local lacking = []
  foreach (name in spell_finds) if (!player_has_spell(name)) lacking.append(name)
  local count = lacking.len() < 3 ? lacking.len() : 3
  for (local i = 0; i < count; i++) {
    local name = lacking.remove(rndi(0, lacking.len() - 1))
    // Try a few spots at a walk from the castle's gate.
    for (local tries = 0; tries < 8; tries++) {
      local angle = frnd() * 2.0 * PI
      local dist = rndf(14.0, 30.0)
      local x = site[0] + cos(angle) * dist
      local z = site[1] - 13 + sin(angle) * dist
      if (get_average_circle_height(x, z, 2.0) < land.sea + 0.5) continue
      if (!test_circle_mark(x, z, 2.0, MARK_HOUSE | MARK_WATER, 0)) continue
      create_spell_object(vec4f(x, 0.0, z, 1.0), name)
      break
    }
  }
}
