#include "game/shell/KeyScan.h"

#include <array>
#include <string_view>

#include "game/messages/MessageCatalog.h"
#include "game/shell/InputState.h"
#include "game/shell/Text.h"

namespace {

constexpr int32_t kFirstKeyCode = 100;
constexpr int32_t kLastKeyCode = 355;
// The keyboard scan looks no further: the keys beyond are not configurable.
constexpr int kLastScannedKey = 146;
constexpr int32_t kFirstPadCode = 301;
constexpr int32_t kLastPadCode = 315;
constexpr int32_t kPadRangeStart = 300;
constexpr int32_t kPadRangeEnd = 320;

// Keys the game keeps for itself; a scan never reports them.
bool SkippedByScan(int index) {
  switch (index) {
    case 0x01: case 0x0E: case 0x1C: case 0x2A: case 0x36: case 0x39: case 0x3A: case 0x70:
      return true;
    default:
      return false;
  }
}

int32_t PadBit(int32_t code) { return 0x10 << (code - kFirstPadCode); }

struct KeyName {
  int index;
  std::u16string_view name;  // a terminated literal
  bool catalogue;  // looked up in the current language
};

constexpr std::array kKeyNames = {
    KeyName{1, u"ESC", false},       KeyName{12, u"-", false},        KeyName{14, u"BS", false},
    KeyName{15, u"TAB", false},      KeyName{16, u"Q", false},        KeyName{17, u"W", false},
    KeyName{18, u"E", false},        KeyName{19, u"R", false},        KeyName{20, u"T", false},
    KeyName{21, u"Y", false},        KeyName{22, u"U", false},        KeyName{23, u"I", false},
    KeyName{24, u"O", false},        KeyName{25, u"P", false},        KeyName{26, u"[", false},
    KeyName{27, u"]", false},        KeyName{28, u"Enter", false},    KeyName{29, u"左Ctrl", true},
    KeyName{30, u"A", false},        KeyName{31, u"S", false},        KeyName{32, u"D", false},
    KeyName{33, u"F", false},        KeyName{34, u"G", false},        KeyName{35, u"H", false},
    KeyName{36, u"J", false},        KeyName{37, u"K", false},        KeyName{38, u"L", false},
    KeyName{39, u";", true},         KeyName{42, u"左Shift", true},   KeyName{43, u"\\", false},
    KeyName{44, u"Z", false},        KeyName{45, u"X", false},        KeyName{46, u"C", false},
    KeyName{47, u"V", false},        KeyName{48, u"B", false},        KeyName{49, u"N", false},
    KeyName{50, u"M", false},        KeyName{51, u",", true},         KeyName{52, u".", false},
    KeyName{53, u"/", false},        KeyName{54, u"右Shift", true},   KeyName{55, u"Num *", false},
    KeyName{56, u"左Alt", true},     KeyName{57, u"SPACE", false},    KeyName{58, u"Caps", false},
    KeyName{59, u"F1", false},       KeyName{60, u"F2", false},       KeyName{61, u"F3", false},
    KeyName{62, u"F4", false},       KeyName{63, u"F5", false},       KeyName{64, u"F6", false},
    KeyName{65, u"F7", false},       KeyName{66, u"F8", false},       KeyName{67, u"F9", false},
    KeyName{68, u"F10", false},      KeyName{69, u"NumLock", false},  KeyName{70, u"Scroll", false},
    KeyName{71, u"Num 7", false},    KeyName{72, u"Num 8", false},    KeyName{73, u"Num 9", false},
    KeyName{74, u"Num -", false},    KeyName{75, u"Num 4", false},    KeyName{76, u"Num 5", false},
    KeyName{77, u"Num 6", false},    KeyName{78, u"Num +", false},    KeyName{79, u"Num 1", false},
    KeyName{80, u"Num 2", false},    KeyName{81, u"Num 3", false},    KeyName{82, u"Num 0", false},
    KeyName{83, u"Num .", false},    KeyName{87, u"F11", false},      KeyName{88, u"F12", false},
    KeyName{125, u"\\", false},      KeyName{144, u"^", false},       KeyName{145, u"@", false},
    KeyName{146, u":", true},        KeyName{156, u"Num Enter", false},
    KeyName{157, u"右Ctrl", true},   KeyName{181, u"Num /", false},   KeyName{184, u"右Alt", true},
    KeyName{197, u"Pause", false},   KeyName{199, u"HOME", false},    KeyName{200, u"↑", true},
    KeyName{201, u"PageUp", false},  KeyName{203, u"←", true},        KeyName{205, u"→", true},
    KeyName{207, u"END", false},     KeyName{208, u"↓", true},        KeyName{209, u"PageDown", false},
    KeyName{211, u"DEL", false},
};

}  // namespace

int32_t ScanKeyboardCode(bool remember, bool newOnly, int32_t& last, int32_t code) {
  const InputState& input = gInputState;
  if (remember) last = 0;
  // A named key answers whenever it is down, also in a wait that began while
  // it was held, as games made for this behaviour expect.
  if (code >= kFirstKeyCode && code <= kLastKeyCode) {
    return input.keys[static_cast<size_t>(code - kFirstKeyCode)] == 1 ? code : 0;
  }
  for (int index = 2; index <= kLastScannedKey; ++index) {
    if (SkippedByScan(index) || input.keys[static_cast<size_t>(index)] != 1) continue;
    if (!remember && !newOnly) return kFirstKeyCode + index;
    if (index == last || input.previousKeys[static_cast<size_t>(index)] != 0) continue;
    last = remember ? index : 0;
    return kFirstKeyCode + index;
  }
  last = 0;
  return 0;
}

int32_t ScanPadCode(bool remember, bool newOnly, int32_t& last, int32_t code) {
  const int32_t bits = gInputState.padBits;
  if (!remember && !newOnly) last = 0;
  // A named button is held back only while it is the one last seen.
  if (code >= kPadRangeStart && code <= kPadRangeEnd) {
    if (code < kFirstPadCode || code > kLastPadCode || (bits & PadBit(code)) == 0) {
      last = 0;
      return 0;
    }
    if (last == code) return 0;
    last = remember ? code : 0;
    return code;
  }
  // The scan for any button remembers one code only, so letting go of one of
  // two buttons held from before would answer with the other; with newOnly a
  // button counts only when it was up in the previous poll.
  const int32_t scanned = newOnly ? bits & ~gInputState.previousPadBits : bits;
  for (int32_t padCode = kFirstPadCode; padCode <= kLastPadCode; ++padCode) {
    if ((scanned & PadBit(padCode)) == 0) continue;
    if (last == padCode) return 0;
    last = remember ? padCode : 0;
    return padCode;
  }
  last = 0;
  return 0;
}

std::string KeyCodeName(int32_t keyIndex) {
  if (keyIndex >= 2 && keyIndex <= 10) return std::string(1, static_cast<char>('0' + keyIndex - 1));
  if (keyIndex == 11) return "0";
  for (const KeyName& key : kKeyNames) {
    if (key.index != keyIndex) continue;
    return key.catalogue ? std::string(LookupMessage(key.name)) : std::string(WideToUtf8(key.name.data()));
  }
  return "???";
}
