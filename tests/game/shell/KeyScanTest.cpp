/*
 * Checks how ScanKeyboardCode and ScanPadCode turn the shared gInputState into codes, and how
 * KeyCodeName names key indexes by MessageLanguage. Keyboard codes are 100 plus a key index and
 * pad codes are 300 plus a button number. A code of -1 or 0 asks for a scan; other codes test one
 * key or button. The first flag remembers in last what was reported, and the second skips whatever
 * last holds without changing it. Keyboard remembering stores the index and needs the key up in
 * previousKeys, while pad remembering stores the code and compares it with last.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/messages/MessageCatalog.h"
#include "game/shell/InputState.h"
#include "game/shell/KeyScan.h"
#include "tests/support/KeptShellGlobals.h"

namespace {

class KeyScanTest : public ::testing::Test {
 protected:
  KeptShellGlobals kept_;
  void SetUp() override { gInputState = InputState(); }
  void TearDown() override { gInputState = InputState(); }
  // Marks a key down in the current poll only; previousKeys is untouched, so a remembering scan
  // sees the key as new.
  static void Down(int index) { gInputState.keys[static_cast<size_t>(index)] = 1; }
};

TEST_F(KeyScanTest, ACodeInTheKeyboardRangeTestsThatKeyOnly) {
  int32_t last = 5;
  Down(0x1C);  // Enter: never found by a scan
  // 0x1C is 28, so code 128 names it. A key tested directly is found even though a scan passes
  // over it, and without remembering, last keeps its 5.
  EXPECT_EQ(ScanKeyboardCode(false, false, last, 128), 128);
  EXPECT_EQ(last, 5);
  EXPECT_EQ(ScanKeyboardCode(true, false, last, 129), 0);
  EXPECT_EQ(last, 0);
  EXPECT_EQ(ScanKeyboardCode(false, false, last, -1), 0);
  EXPECT_EQ(ScanKeyboardCode(false, false, last, 355), 0);
}

TEST_F(KeyScanTest, AScanSkipsTheReservedKeysAndStopsAt146) {
  // Every one of these indexes is held, yet the scan below returns 0, so each is excluded from
  // scanning.
  for (int reserved : {0x01, 0x0E, 0x1C, 0x2A, 0x36, 0x39, 0x3A, 0x70, 0x93, 0xC8}) {
    Down(reserved);
  }
  int32_t last = 0;
  EXPECT_EQ(ScanKeyboardCode(false, false, last, -1), 0);
  Down(0x92);  // 146
  // Index 0x92 is 146, the highest index a scan reaches, and it reports as 100 + 146 = 246.
  EXPECT_EQ(ScanKeyboardCode(false, false, last, -1), 246);
  Down(0x10);
  EXPECT_EQ(ScanKeyboardCode(false, false, last, 0), 116);  // the lowest index first
}

TEST_F(KeyScanTest, RememberReportsANewKeyOnce) {
  Down(0x2C);
  int32_t last = 0;
  EXPECT_EQ(ScanKeyboardCode(false, true, last, -1), 144);
  EXPECT_EQ(last, 0);
  // Remembering: the key is down now and up in previousKeys, so it is new; last gets the index
  // 0x2C, not the code 144.
  EXPECT_EQ(ScanKeyboardCode(true, false, last, -1), 144);
  EXPECT_EQ(last, 0x2C);
  // Down in the previous poll as well: no longer new.
  gInputState.previousKeys[0x2C] = 1;
  // Held across both polls, the key is no longer new, so the result is 0 and last is cleared.
  EXPECT_EQ(ScanKeyboardCode(true, false, last, -1), 0);
  EXPECT_EQ(last, 0);
  // newOnly passes over the last key reported.
  gInputState.previousKeys[0x2C] = 0;
  last = 0x2C;
  EXPECT_EQ(ScanKeyboardCode(false, true, last, -1), 0);
}

TEST_F(KeyScanTest, PadCodesWithAndWithoutRemember) {
  gInputState.padBits = 0x10;  // button 1
  int32_t last = 0;
  for (int poll = 0; poll < 3; ++poll) EXPECT_EQ(ScanPadCode(false, false, last, 301), 301);
  EXPECT_EQ(ScanPadCode(true, false, last, 301), 301);
  EXPECT_EQ(last, 301);
  // Still held and already remembered, the code equals last: the result is 0 and last stays 301
  // until the button is released.
  EXPECT_EQ(ScanPadCode(true, false, last, 301), 0);
  EXPECT_EQ(last, 301);
  gInputState.padBits = 0;
  EXPECT_EQ(ScanPadCode(true, false, last, 301), 0);
  EXPECT_EQ(last, 0);
  gInputState.padBits = 0x10;
  EXPECT_EQ(ScanPadCode(true, false, last, 301), 301);

  last = 7;
  EXPECT_EQ(ScanPadCode(true, false, last, 300), 0);
  EXPECT_EQ(last, 0);
  EXPECT_EQ(ScanPadCode(true, false, last, 320), 0);
}

TEST_F(KeyScanTest, APadScanTakesTheLowestButton) {
  // Button n is bit n + 3, so 0x10 is button 1, 0x40 is button 3 and 0x40000 is button 15; a scan
  // reports the lower one, 303.
  gInputState.padBits = 0x40000 | 0x40;  // buttons 15 and 3
  int32_t last = 0;
  EXPECT_EQ(ScanPadCode(false, false, last, -1), 303);
  EXPECT_EQ(ScanPadCode(true, false, last, 0), 303);
  EXPECT_EQ(last, 303);
  // The lowest was reported already: no further button is tried.
  EXPECT_EQ(ScanPadCode(true, false, last, 0), 0);
  gInputState.padBits = 0x40000;
  last = 0;
  EXPECT_EQ(ScanPadCode(false, true, last, 0), 315);
  gInputState.padBits = 0xF;  // below the button bits
  last = 9;
  EXPECT_EQ(ScanPadCode(true, false, last, 0), 0);
  EXPECT_EQ(last, 0);
}

TEST_F(KeyScanTest, KeyNames) {
  MessageLanguage = 0;
  struct Case {
    int32_t index;
    const char* name;
  };
  const Case cases[] = {
      {2, "1"},   {3, "2"},      {10, "9"},     {11, "0"},        {13, "???"}, {0, "???"},
      {1, "ESC"}, {28, "Enter"}, {43, "\\"},   {156, "Num Enter"}, {211, "DEL"}, {212, "???"},
      {29, "左Ctrl"}, {200, "↑"}, {-5, "???"},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyCodeName(c.index), c.name) << c.index;
  MessageLanguage = 1;
  EXPECT_EQ(KeyCodeName(29), "Left Ctrl");
  EXPECT_EQ(KeyCodeName(30), "A");
  MessageLanguage = 0;
}

}  // namespace
