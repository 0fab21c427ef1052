// Key inputs and the input method's composition and candidate list drawn on
// the 32-bit software screen with the default font.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Font/FontManager.h"
#include "Font/TextDraw.h"
#include "Main/CharCode.h"
#include "SoftRender/MemImgDrawState.h"
#include "Window/Ime.h"
#include "Window/KeyInput.h"
#include "Window/TextInput.h"
#include "platform/com/TextServices.h"
#include "tests/library/Graphics/GraphicsFixture.h"

namespace {

// 24-bit colours, matched against Pixel, which drops the top byte.
constexpr uint32_t kWhite = 0xFFFFFF, kYellow = 0xFFFF00, kRed = 0xFF0000, kCyan = 0x00FFFF;

class KeyInputDrawTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    // UTF-8 and fresh font and text input states, so state left by other tests does not change the
    // widths and colours checked.
    SetCharCode(CharCodeUtf8);
    FontManager = FontManagerState{};
    TextInputState = TextInputStateData{};
    ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
    ASSERT_EQ(StartWithWindow(), 0);
    ASSERT_EQ(StartTextInputBuffer(), 0);
    // The screen is cleared to 0, so any pixel that is not 0 was drawn by the test.
    SetBlendMode(0, 255);
    FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
    size_ = GetFontHandleSize(-2);
    // The pixel checks below are worked out from this size of the default font handle.
    ASSERT_EQ(size_, 16);
  }
  void TearDown() override {
    ResetKeyInputs();
    EndTextInputBuffer();
    GraphicsTest::TearDown();
    FontManager = FontManagerState{};
  }
  static uint32_t Pixel(int x, int y) {
    const MEMIMG& screen = GraphicsSystem.mainScreen;
    uint32_t value = 0;
    // Rows are pitch bytes apart and each pixel takes 4 bytes.
    std::memcpy(&value, screen.pixels + y * screen.base->pitch + x * 4, 4);
    return value & 0xFFFFFF;
  }
  struct Box {
    // The start values let min and max take the first match; with count 0 the colour was not found
    // and the box means nothing. Right and bottom are one past the last pixel.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
  };
  // The bounding box of the pixels of a colour within the rows.
  static Box Find(uint32_t colour, int fromY = 0, int toY = 480) {
    Box box;
    for (int y = fromY; y < toY; ++y) {
      for (int x = 0; x < 640; ++x) {
        if (Pixel(x, y) != colour) continue;
        ++box.count;
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
      }
    }
    return box;
  }
  int size_ = 0;
};

TEST_F(KeyInputDrawTest, TheActiveInputDrawsItsTextSelectionAndCursor) {
  const int field = CreateKeyInput(20, 1, 0, 0, 0, 0);
  ASSERT_EQ(DrawKeyInputTextAt(10, 20, field, 0), 0);
  EXPECT_EQ(Find(kWhite).count, 0) << "an inactive empty input draws nothing";
  ASSERT_EQ(ActivateKeyInput(field), 0);
  ASSERT_EQ(SetKeyInputTextW(u"ABCD", field), 0);
  const int ab = GetTextWidthToHandleW(u"AB", 2, -1, -2, 0);
  const int abcd = GetTextWidthToHandleW(u"ABCD", 4, -1, -2, 0);
  KeyInputHandle* r = GetKeyInputRecord(field);
  // Selects units 2 to 4, "CD", with the cursor at the end.
  r->selectionAnchor = 2;
  r->selectionEnd = 4;
  r->cursor = 4;
  ASSERT_EQ(DrawKeyInputTextAt(10, 20, field, 0), 0);
  // The cursor: 2 pixels wide and the font's size high, after the text.
  for (int y = 20; y < 20 + size_; ++y) {
    // The cursor's two columns sit at 10 plus the width of "ABCD", down the whole line.
    EXPECT_EQ(Pixel(10 + abcd, y), kWhite) << y;
    EXPECT_EQ(Pixel(10 + abcd + 1, y), kWhite) << y;
  }
  EXPECT_EQ(Pixel(10 + abcd + 2, 25), 0u);
  // The selection's background is white with the text in black inside it.
  const Box white = Find(kWhite);
  EXPECT_EQ(white.top, 20);
  EXPECT_EQ(white.bottom, 20 + size_);
  int holes = 0;
  for (int y = 20; y < 20 + size_; ++y) {
    // Counts the pixels inside the selection of "CD" that are not white; the black text leaves
    // more than 10.
    for (int x = 10 + ab; x < 10 + abcd; ++x) holes += Pixel(x, y) == kWhite ? 0 : 1;
  }
  EXPECT_GT(holes, 10) << "selected characters in black";
  // Ended inputs and bad handles draw nothing.
  EXPECT_EQ(DrawKeyInputTextAt(0, 0, 0x1234, 0), -1);
}

TEST_F(KeyInputDrawTest, TheCompositionShowsBesideTheCursorInItsColours) {
  const int field = CreateKeyInput(20, 1, 0, 0, 0, 0);
  ASSERT_EQ(ActivateKeyInput(field), 0);
  ASSERT_EQ(TextInputState.imeInUse, 1);
  TextInputState.imeOpen = 1;
  const std::u16string composition = u"かなA";
  std::memcpy(TextInputState.composition, composition.c_str(), (composition.size() + 1) * 2);
  // The second character is the converting clause and draws in red; the rest of the composition
  // draws in yellow.
  TextInputState.attributes[1] = 1;  // the converting clause
  TextInputState.attributeLength = 3;
  // The composition cursor after two characters draws in cyan, 2 pixels wide, at the width of
  // "かな".
  TextInputState.compositionCursor = 2;
  ASSERT_EQ(DrawKeyInputTextAt(30, 40, field, 1), 0);
  const int ka = GetTextWidthToHandleW(u"か", 1, -1, -2, 0);
  const int kana = GetTextWidthToHandleW(u"かな", 2, -1, -2, 0);
  const Box yellow = Find(kYellow);
  const Box red = Find(kRed);
  const Box cyan = Find(kCyan);
  EXPECT_EQ(yellow.left, 30) << "at the field's cursor";
  EXPECT_EQ(yellow.top, 40);
  // Red spans just the width of "な", from the end of "か" to the end of "かな".
  EXPECT_EQ(red.left, 30 + ka);
  EXPECT_EQ(red.right, 30 + kana);
  EXPECT_EQ(red.top, 40);
  EXPECT_EQ(red.bottom, 40 + size_);
  EXPECT_EQ(cyan.left, 30 + kana);
  EXPECT_EQ(cyan.right, 30 + kana + 2);
  EXPECT_EQ(cyan.bottom - cyan.top, size_);
  // Closed, nothing of it is drawn.
  TextInputState.imeOpen = 0;
  // With the input method closed nothing is drawn and the call returns -1.
  EXPECT_EQ(DrawImeComposition(0, 0, 0, 1, 1, 5, 0), -1);
}

class TwelveCandidates final : public platform::ITfCandidateListUIElement {
 public:
  platform::HRESULT QueryInterface(const platform::IID&, void**) override { return platform::E_NOINTERFACE; }
  // The count stays at 1 because the object lives on the test's stack.
  platform::ULONG AddRef() override { return 1; }
  platform::ULONG Release() override { return 1; }
  platform::HRESULT GetCount(platform::UINT* count) override {
    *count = 12;
    return platform::S_OK;
  }
  platform::HRESULT GetSelection(platform::UINT* index) override {
    *index = 7;
    return platform::S_OK;
  }
  platform::HRESULT GetString(platform::UINT index, platform::BSTR* text) override {
    // Item i is i % 3 + 1 copies of 'a' + i, so the selected item 7 is "hh".
    const std::u16string item(static_cast<size_t>(index % 3) + 1, static_cast<char16_t>(u'a' + index));
    *text = platform::SysAllocString(item.c_str());
    return platform::S_OK;
  }
};

TEST_F(KeyInputDrawTest, ACandidatePageOfFiveAroundTheSelection) {
  TextInputState.imeInUse = 1;
  TextInputState.imeOpen = 1;
  TextInputState.composition[0] = u'X';
  TextInputState.colors[8] = MakeColorCode(0, 0, 255);  // the composition in blue, apart from the frame
  TwelveCandidates candidates;
  // The twelve candidates are read from the element into the text input state that the drawing
  // uses.
  ASSERT_EQ(ReadTsfCandidateList(&candidates), 0);
  ASSERT_EQ(DrawImeComposition(50, 20, 0, 1, 1, 5, 1), 0);
  // 16 / 3 = 5 pixels of margin above and below the lines in the frame.
  const int margin = size_ / 3;
  // Five candidates and the counter: entries 6 to 10, the third one selected.
  const Box frame = Find(kYellow);
  ASSERT_GT(frame.count, 0);
  EXPECT_EQ(frame.bottom - frame.top, 6 * size_ + 2 * margin);
  // The frame starts one and a half lines below the given y: 20 + 24 = 44.
  EXPECT_EQ(frame.top, 20 + size_ * 3 / 2);
  const int lineTop = frame.top + margin;
  const Box chosen = Find(kRed, frame.top, frame.bottom);
  ASSERT_GT(chosen.count, 0);
  // The red entry is the frame's third line.
  EXPECT_GE(chosen.top, lineTop + 2 * size_);
  EXPECT_LE(chosen.bottom, lineTop + 3 * size_);
  const Box plain = Find(kWhite, frame.top, frame.bottom);
  EXPECT_GE(plain.top, lineTop);
  EXPECT_LE(plain.bottom, lineTop + 6 * size_);

  // A low draw area shrinks the page, to one candidate at the least.
  FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
  SetDrawClipRect(0, 0, 640, 70);
  ASSERT_EQ(DrawImeComposition(50, 0, 0, 1, 1, 5, 1), 0);
  const Box small = Find(kYellow);
  // A clip height of 70 at y 0 gives (70 - 10) / 16 - 1 = 2 candidates; with the counter that is 3
  // * 16 + 10 = 58 rows.
  EXPECT_EQ(small.bottom - small.top, (std::max(1, (70 - 2 * margin) / size_ - 1) + 1) * size_ + 2 * margin);
  EXPECT_LE(small.bottom, 70);
  // The clip is put back for the tests that follow.
  SetDrawClipRect(0, 0, 640, 480);
}

}  // namespace
