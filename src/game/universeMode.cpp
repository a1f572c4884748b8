// The universe screen mode: its instance; what it does comes with the universe.
#include "game/gameMode.h"

UniverseMode universe_mode_inst;

void UniverseMode::enter(GameMode* previous) {}
void UniverseMode::leave(GameMode* next) {}
void UniverseMode::update(float dt) {}
void UniverseMode::render(float t) {}
void UniverseMode::draw_overlay(float t) {}
