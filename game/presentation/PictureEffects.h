// Picture effects: the timed effects a picture shows, its movie controls, its
// filters, the reset and the drop of its filters. The range form the effect
// command calls is ApplyPictureEffect in PictureOperations.h. Main thread
// only.
#pragma once

#include <cstdint>

#include "game/presentation/PictureFilterCopy.h"
#include "game/presentation/PictureSlot.h"

// Starts effect kind 0 to 27 on one picture with the command's operands:
// colour operands as offsets around 0, frames as counted at 60 frames a
// second. Kinds 15, 16 and any unknown kind do nothing here.
void StartPictureEffect(PictureSlot& slot, int32_t kind, int32_t a, int32_t b, int32_t c,
                        int32_t frames);

// Three colour operands packed as channels clamp(operand / 2 + 100, 0, 200).
int32_t PackEffectColour(int32_t red, int32_t green, int32_t blue);
