// The sandbox mode: one world to reshape at will; leaving it makes a new one, nothing is saved.
game_mode_info <- {
  title = "Sandbox",
  description = "A single world and every spell. Nothing is saved: leave it and a new world rises.",
  hasUniverse = false,
  noSavedGame = true,
  sortOrder = 1,
}
