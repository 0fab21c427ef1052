// Double of text input and the input method as the window procedure feeds
// them: the units stocked are kept, the input method's state is set by tests.
#pragma once

#include <string>

struct TextInputDouble {
  std::u16string stocked;
  bool ringFull = false;
  int imeInUse = 0;
  int imeOpen = 0;
  int imeComposing = 0;
  int imeUseFlag = 0;
  int restartPending = 0;
  int updates = 0;  // UpdateTextInput calls: one per pump, so not in CallLog
};
TextInputDouble& TextInputDoubleState();
void ResetTextInputDouble();
