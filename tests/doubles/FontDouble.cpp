// Double of the font manager: the calls graphics makes are recorded in
// CallLog; no font exists.
#include "CallLog.h"
#include "Font/FontManager.h"

int StartFontManager() {
  RecordCall("StartFontManager");
  return 0;
}

int EndFontManager() {
  RecordCall("EndFontManager");
  return 0;
}

int IsFontHandleValid(int) { return 0; }

int GetFontHandleStateW(char16_t*, int*, int*, int, int*, int*, int*, int*) { return -1; }

int GetFontHandleSpacing(int) { return -1; }

int SetDefaultFontParamsW(const char16_t*, int, int, int, int, int, int) { return 0; }

int SetDefaultFontSpacing(int) { return 0; }

int RebuildAllFontHandles() {
  RecordCall("RebuildAllFontHandles");
  return 0;
}
