// Names for the message and choice window bookkeeping that ScreenState and
// SystemState keep in their general-purpose fields: the message and choice
// commands set these, the windows read and clear them. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/GameRecords.h"

// ---- SystemState ----
// The expanded text of the message waiting to be shown; empty for none.
inline std::string& PendingMessageText() { return gSystemState.messageStrings[0]; }
// 1 while an interpreter (messageWaiter) waits for the message; -1 none.
inline int32_t& MessageWaitKind() { return gSystemState.messageWindowState[0]; }
// The message window's open flag and fully-typed flag, written every update.
inline int32_t& MessageOpenState() { return gSystemState.messageWindowState[2]; }
inline int32_t& MessageFullyShown() { return gSystemState.messageWindowState[3]; }
// Frames a message waits before it shows, for data of version 315 or later.
inline int32_t& MessageOpenDelay() { return gSystemState.messageWindowState[4]; }
// A message or choice window is active.
inline uint8_t& TextWindowBusy() { return gSystemState.windowFlag; }
// Set from outside to close the message (ignored in hold mode).
inline int32_t& MessageCloseRequest() { return gSystemState.closeState[0]; }
// The message stays shown without waiting for a key; hold close ends it.
// The message command sets it for a message that shows its choices beside
// it: the choice then takes the keys once the message is typed out.
inline uint8_t& MessageHoldMode() { return gSystemState.windowBytes[0]; }
inline uint8_t& MessageHoldClose() { return gSystemState.windowBytes[1]; }
// One choice per line; every string of the command is there, but only the
// first ChoiceCount() lines can be chosen.
inline std::string& PendingChoiceText() { return gSystemState.choiceString; }
// The branch-state index that the choice result goes to; -1 none.
inline int32_t& ChoiceWaitIndent() { return gSystemState.choiceWindowState[0]; }
// The selection that cancelling gives; -1 when cancelling is not allowed.
inline int32_t& ChoiceCancelResult() { return gSystemState.choiceWindowState[1]; }
// Bit 0: extra key 1 chooses 98; bit 1: extra key 2 chooses 99; bit 2: a
// close request chooses 100.
inline int32_t& ChoiceFlags() { return gSystemState.choiceWindowState[3]; }
// The highlighted choice, exported every frame; -1 while none is open.
inline int32_t& CurrentChoice() { return gSystemState.choiceWindowState[4]; }
inline int32_t& ChoiceCloseRequest() { return gSystemState.closeState[1]; }
// The expanded text of the last message as it came out (possibly empty),
// and a second text that every message empties.
inline std::string& LastMessageText() { return gSystemState.string1; }
inline std::string& SecondMessageText() { return gSystemState.messageStrings[1]; }
// The choice texts of the last choice command, at most ten.
inline std::array<std::string, 10>& ChoiceTexts() { return gSystemState.stringTable; }
// The number of choices the command's flags give: the choice window opens,
// wraps and measures by it.
inline int32_t& ChoiceCount() { return gSystemState.choiceWindowState[2]; }
// Where the message being shown came from: map event id, common event id and
// line, for the errors its window finds while typing.
inline int32_t& MessageSourceEvent() { return gSystemState.values10[0]; }
inline int32_t& MessageSourceCommon() { return gSystemState.values10[1]; }
inline int32_t& MessageSourceLine() { return gSystemState.values10[2]; }

// ---- ScreenState ----
// Display units per 30 frames.
inline int32_t& MessageTypingSpeed() { return gScreenState.messageValue; }
// Frames a message (before version 315) or a choice beside a held message
// waits before it shows.
inline int32_t& TextWindowOpenDelay() { return gScreenState.messageFlag; }
// Game pixels; -1 the default place.
inline int32_t& MessageX() { return gScreenState.messageWindowSettings[0]; }
inline int32_t& MessageY() { return gScreenState.messageWindowSettings[1]; }
inline int16_t& MessageCursorCentreX() { return gScreenState.messageWindowSize[0]; }
inline int16_t& MessageCursorOffsetY() { return gScreenState.messageWindowSize[1]; }
// 1: the left mouse button confirms and chooses too.
inline int32_t& TextWindowMouseOperation() { return gScreenState.windowValue; }
// The selection a choice opens at; consumed by the open.
inline int32_t& InitialChoice() { return gScreenState.choiceWindowValue; }
inline int32_t& ChoiceX() { return gScreenState.choiceWindowSettings[0]; }
inline int32_t& ChoiceY() { return gScreenState.choiceWindowSettings[1]; }
// System sound ids of the cursor move, decide and cancel.
inline int32_t& ChoiceMoveSound() { return gScreenState.choiceWindowSettings[2]; }
inline int32_t& ChoiceDecideSound() { return gScreenState.choiceWindowSettings[3]; }
inline int32_t& ChoiceCancelSound() { return gScreenState.choiceWindowSettings[4]; }
inline int32_t& ChoiceMarginX() { return gScreenState.choiceOffsets[0]; }
inline int32_t& ChoiceMarginY() { return gScreenState.choiceOffsets[1]; }
// 0 no frame, 1 the frame fades in, other values keep the last choice's.
inline uint8_t& ChoiceFadeMode() { return gScreenState.choiceFlag; }
// The cursor is drawn in blend mode this + 1.
inline int32_t& ChoiceCursorBlend() { return gScreenState.choiceValue; }
