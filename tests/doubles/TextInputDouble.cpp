/*
 * Keeps text-input state in one function-local TextInputDouble that tests read through
 * TextInputDoubleState and put back to its defaults with ResetTextInputDouble. The input-method
 * queries answer its fields, stocked units are appended to it, and UpdateTextInput counts into it.
 * The key-reset, buffer and message calls are recorded in CallLog.
 */
#include "TextInputDouble.h"

#include "CallLog.h"
#include "Window/TextInput.h"

namespace {
TextInputDouble& State() {
  static TextInputDouble state;
  return state;
}
}  // namespace

TextInputDouble& TextInputDoubleState() { return State(); }
void ResetTextInputDouble() { State() = TextInputDouble{}; }

int StockInputChar(char16_t unit) {
  // A full ring refuses the unit with -1 and keeps nothing.
  if (State().ringFull) return -1;
  State().stocked.push_back(unit);
  return 0;
}

int IsInputCharRingFull() { return State().ringFull ? 1 : 0; }
int IsImeInUse() { return State().imeInUse; }
int IsImeOpen() { return State().imeOpen; }
int IsImeComposing() { return State().imeComposing; }
int GetImeUseFlag() { return State().imeUseFlag; }

int SetImeRestartPending() {
  State().restartPending = 1;
  return 0;
}

platform::LRESULT HandleImeMessage(platform::HWND, platform::UINT message, platform::WPARAM,
                                   platform::LPARAM) {
  RecordCall("HandleImeMessage(" + std::to_string(message) + ")");
  // Answers 5 for every message after recording its number.
  return 5;
}

int ResetKeyInputs() {
  RecordCall("ResetKeyInputs");
  return 0;
}

int StartTextInputBuffer() {
  RecordCall("StartTextInputBuffer");
  return 0;
}

int EndTextInputBuffer() {
  RecordCall("EndTextInputBuffer");
  return 0;
}

int UpdateTextInput() {
  State().updates += 1;
  return 0;
}
