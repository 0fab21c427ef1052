// The three command keys (slot 0 confirm, 1 cancel, 2 sub), each with one
// keyboard key and one pad button, kept in ScreenState so that they are saved
// with the game. Keyboard codes are 100 + the key index; pad codes 301 to 315
// name buttons 1 to 15 and are stored as the button's bit of the pad input
// word. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class ScreenState;

constexpr int32_t kFirstKeyboardCode = 100;
constexpr int32_t kLastKeyboardCode = 355;

// Assigns a key (keyboard) or a button (pad codes 301 to 320) to a slot of
// the state (null: the live one). A slot that already holds the value takes
// the target slot's old value. A code out of range changes nothing and is
// reported in test play.
void SetKeyConfig(int32_t code, int slot, bool keyboard, ScreenState* state);
// The slot's key code, or its button as pad code 301 to 315; 0 for a slot
// outside 0 to 2 and a button bit without a code.
int32_t GetKeyConfig(int slot, bool keyboard, ScreenState* state);
// The display name of the live assignment; "" where there is none.
std::string& GetKeyConfigName(std::string& out, int slot, bool keyboard);

// Puts value into slots[slot] of one device's three slots, moving the old
// value of that slot to any other slot that held value.
void AssignKeySlot(int32_t* slots, int slot, int32_t value);
// The test-play report of a keyboard code outside 100 to 355.
void ReportKeyboardCodeOutOfRange();
