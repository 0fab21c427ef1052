// What the characters' passage and motion share with the moves built on them:
// the animation waits, the offsets of one step and the graphic test.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>

class Game_Character;

constexpr int kAnimWaitCount = 7;

// Frames the walking animation waits, by AnimFrequency. The first update of
// any character in a run shortens them once for five-pattern graphics.
extern std::array<int32_t, kAnimWaitCount> AnimWaitTable;
// The waits as they are before that first update, which may adjust them
// again; tests run many games in one process.
void ResetAnimWaitTable();

// Half-tiles one step of `step` half-tiles toward the direction moves.
int32_t StepOffsetX(int32_t direction, int32_t step);
int32_t StepOffsetY(int32_t direction, int32_t step);

// A graphic file or a tile is shown.
bool HasCharacterGraphic(const Game_Character& character);
