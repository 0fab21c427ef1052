// What the character moves share with the map events' own steps: one step in
// any of the eight directions, the facing a diagonal gives, and the random and
// toward moves made through a chosen kind of step. Main thread only.
#pragma once

#include <cstdint>

class Game_Character;

// Makes one step in the direction (1 to 9 without 5); false for any other.
using StepFunction = bool (*)(Game_Character& character, int32_t direction, bool turnFirst);

// The character's own step (Game_Character::StepDown and its siblings).
bool CharacterStep(Game_Character& character, int32_t direction, bool turnFirst);

// The facing of a diagonal: the diagonal itself with eight directions, else
// its horizontal part when the character faces the opposite way, else its
// vertical part.
int32_t DiagonalFacing(const Game_Character& character, int32_t diagonal);

// One step in a random direction of the move-direction setting, turnFirst
// false.
void StepRandomBy(Game_Character& character, StepFunction step);
// One step toward the half-tile point; false when already there.
bool StepTowardBy(Game_Character& character, int32_t targetX, int32_t targetY, StepFunction step);

// |dx| + |dy| from the character to the player in half-tiles, each the
// shortest over a looping edge.
int64_t HalfTilesToPlayer(const Game_Character& character);
