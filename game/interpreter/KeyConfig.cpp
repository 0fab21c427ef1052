// Assigning, reading and naming the keyboard keys and pad buttons of the
// three command keys.
#include "game/interpreter/KeyConfig.h"

#include <array>

#include "game/messages/MessageCatalog.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/KeyScan.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

constexpr int kSlotCount = 3;
// Pad slots follow the three keyboard slots in the same extraKeys array.
constexpr size_t kFirstPadSlot = 3;
constexpr int32_t kFirstPadCode = 301;
constexpr int32_t kLastNamedPadCode = 315;
constexpr int32_t kLastPadCode = 320;
// The bit of pad code 301; each later code is one bit higher, so 305 is stored as 0x100.
constexpr int32_t kFirstButtonBit = 0x10;

// Codes 316 to 320: further pad inputs, two of them the bits of buttons 7 and
// 10 under a second code.
constexpr std::array<int32_t, 5> kExtraPadBits = {0x80000, 0x100000, 0x400, 0x2000, 0x400000};

constexpr std::array<const char16_t*, 15> kButtonNames = {
    u"ボタン1",  u"ボタン2",  u"ボタン3",  u"ボタン4",  u"ボタン5",
    u"ボタン6",  u"ボタン7",  u"ボタン8",  u"ボタン9",  u"ボタン10",
    u"ボタン11", u"ボタン12", u"ボタン13", u"ボタン14", u"ボタン15"};

// Keyboard slots are extraKeys 0 to 2 and pad slots are 3 to 5. A null state means the live
// gScreenState.
int32_t* Slots(ScreenState* state, bool keyboard) {
  ScreenState& target = state != nullptr ? *state : gScreenState;
  return target.extraKeys.data() + (keyboard ? 0 : kFirstPadSlot);
}

void Report(const char16_t* message) {
  if (TestPlayFlag == 0) return;
  ShowErrorWindow(true, LookupMessage(message), "", "");
}

// The button number 1 to 15 of a bit, 0 for any other bit.
int ButtonOfBit(int32_t bit) {
  // Only a single exact button bit matches. A word with two bits set, or a bit of code 316 to 320
  // that is no button's, gives 0.
  for (int button = 0; button < 15; ++button) {
    if (bit == (kFirstButtonBit << button)) return button + 1;
  }
  return 0;
}

}  // namespace

void AssignKeySlot(int32_t* slots, int slot, int32_t value) {
  const int32_t previous = slots[slot];
  // Swapping keeps the three slots distinct: with slots {A, B, C}, assigning C to slot 0 gives {C,
  // B, A}.
  for (int other = 0; other < kSlotCount; ++other) {
    if (other != slot && slots[other] == value) slots[other] = previous;
  }
  slots[slot] = value;
}

void ReportKeyboardCodeOutOfRange() {
  Report(u"ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました");
}

void SetKeyConfig(int32_t code, int slot, bool keyboard, ScreenState* state) {
  if (slot < 0 || slot >= kSlotCount) return;
  int32_t value = code;
  if (keyboard) {
    if (code < kFirstKeyboardCode || code > kLastKeyboardCode) {
      ReportKeyboardCodeOutOfRange();
      return;
    }
  } else {
    if (code < kFirstPadCode || code > kLastPadCode) {
      Report(u"ERROR:キー設定(パッド)で範囲外(301～314外)の値を与えました");
      return;
    }
    // For example, 303 gives 0x10 << 2 = 0x40, and 318 takes kExtraPadBits[2] = 0x400.
    value = code <= kLastNamedPadCode
                ? kFirstButtonBit << (code - kFirstPadCode)
                : kExtraPadBits[static_cast<size_t>(code - kLastNamedPadCode - 1)];
  }
  AssignKeySlot(Slots(state, keyboard), slot, value);
}

int32_t GetKeyConfig(int slot, bool keyboard, ScreenState* state) {
  if (slot < 0 || slot >= kSlotCount) return 0;
  const int32_t stored = Slots(state, keyboard)[slot];
  if (keyboard) return stored;
  const int button = ButtonOfBit(stored);
  // The bit of code 318 is button 7's (0x10 << 6 = 0x400), so it reads back as 307; codes whose
  // bit belongs to no button read back as 0.
  return button == 0 ? 0 : kFirstPadCode + button - 1;
}

std::string& GetKeyConfigName(std::string& out, int slot, bool keyboard) {
  out.clear();
  if (slot < 0 || slot >= kSlotCount) return out;
  const int32_t stored = Slots(nullptr, keyboard)[slot];
  if (keyboard) {
    // KeyCodeName takes the key index, the stored code minus 100.
    out = KeyCodeName(stored - kFirstKeyboardCode);
  } else if (const int button = ButtonOfBit(stored); button != 0) {
    out = LookupMessage(kButtonNames[static_cast<size_t>(button - 1)]);
  }
  return out;
}
