// The key-code space of the key configuration and the key-input commands:
// keyboard codes are 100 + the key index, pad codes 301 to 315 for buttons 1
// to 15. Main thread only.
#pragma once

#include <cstdint>
#include <string>

// A code of 100 to 355 tests that key, whatever the flags; any other scans
// the keyboard for the first key down (with remember or newOnly, only one that
// is new and not last). last is kept when remember is set, else 0. The code
// found, or 0.
int32_t ScanKeyboardCode(bool remember, bool newOnly, int32_t& last, int32_t code);
// A code of 300 to 320 tests that pad button: down and not last. Any other
// scans the pad's buttons for the first one down, with remember as above; with
// newOnly only buttons that were up in the previous poll count.
int32_t ScanPadCode(bool remember, bool newOnly, int32_t& last, int32_t code);
// The display name of a key index, at most 31 bytes.
std::string KeyCodeName(int32_t keyIndex);
