// The story mode: a universe of worlds joined by portals, kept in a save slot.
game_mode_info <- {
  title = "The Drifting Isles",
  description = "Travel a universe of worlds, claim their mana and raise your castles. Progress is saved.",
  hasUniverse = true,
  worldSimAfterLeaveTime = 20.0,
  sortOrder = 0,
}
