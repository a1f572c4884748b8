// Starting a game and entering a world of its universe.
#pragma once

namespace gobj {

// A new game of the current gameplay mode in the save slot (-1: none): the slot's old
// game is erased, the universe made (with the game's description and the spells),
// the world made in a mode without a universe, and the game saved.
void start_new_game(int slot);
// Has the universe mode enter world i of the universe on its next step.
void enter_chosen_world(int i);

}  // namespace gobj
