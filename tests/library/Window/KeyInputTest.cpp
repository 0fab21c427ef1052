// Key inputs edited through the input ring, and end to end from SDL's key,
// text and editing events through the window procedure and the input method.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Main/CharCode.h"
#include "Window/Ime.h"
#include "platform/com/TextServices.h"
#include "platform/user/Ime.h"
#include "Windows/Clipboard.h"
#include "tests/library/Window/WindowTestSupport.h"

using namespace platform;

namespace {

class KeyInputTest : public WindowLayerTest {
 protected:
  void SetUp() override {
    WindowLayerTest::SetUp();
    // UTF-8 sets the byte counts that the limits below use.
    SetCharCode(CharCodeUtf8);
    // The window's input context attached, with no composition, as in a new process.
    ImmAssociateContext(nullptr, ImmGetContext(nullptr));
    ImmNotifyIME(ImmGetContext(nullptr), NI_COMPOSITIONSTR, CPS_CANCEL, 0);
  }
  void TearDown() override {
    ResetKeyInputs();
    EndTextInputBuffer();
    WindowLayerTest::TearDown();
  }
  void StartAll() {
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(StartTextInputBuffer(), 0);
    IsKeyDown(0);  // starts input
    ASSERT_EQ(InputSystem.started, 1);
  }
  // Units into the ring and one upkeep, as the pump would run it.
  static void Type(const std::u16string& units) {
    // Each unit is stocked in the ring, then one upkeep applies them all to the active input.
    for (char16_t unit : units) ASSERT_EQ(StockInputChar(unit), 0);
    ASSERT_EQ(UpdateTextInput(), 0);
  }
  // Shift goes in as an SDL key event; left Shift reads as scan code 42.
  void Shift(bool down) {
    sdl_events::Key(Main(), SDL_SCANCODE_LSHIFT, down);
    IsKeyDown(42);
    ASSERT_EQ(IsKeyDown(42), down ? 1 : 0);
  }
  static std::u16string Text(int field) {
    KeyInputHandle* r = GetKeyInputRecord(field);
    // A bad handle gives "<invalid>", so a comparison fails visibly.
    return r != nullptr ? std::u16string(r->text, static_cast<size_t>(r->length)) : u"<invalid>";
  }
  static KeyInputHandle& Record(int field) { return *GetKeyInputRecord(field); }
  // Each field is created and activated at once, so the newest field is the one typing reaches;
  // EXPECT is used because gtest's ASSERT needs a function returning void.
  static int Field(int maximum, int cancel = 1, int single = 0, int numbers = 0, int doubleByte = 0,
                   int multi = 0) {
    const int field = CreateKeyInput(maximum, cancel, single, numbers, doubleByte, multi);
    EXPECT_NE(field, -1);
    EXPECT_EQ(ActivateKeyInput(field), 0);
    return field;
  }
};

// The control units that the input treats as the arrow, Home and End keys.
constexpr char16_t kLeft = 29, kRight = 28, kUp = 30, kDown = 31, kHome = 26, kEnd = 25;

TEST_F(KeyInputTest, CreationLimitsAndHandles) {
  StartAll();
  EXPECT_EQ(CreateKeyInput(0, 1, 0, 0, 0, 0), -1);
  std::vector<int> fields;
  for (int i = 0; i < kKeyInputMax; ++i) fields.push_back(CreateKeyInput(4, 1, 0, 0, 0, 0));
  EXPECT_EQ(std::count(fields.begin(), fields.end(), -1), 0);
  EXPECT_EQ(CreateKeyInput(4, 1, 0, 0, 0, 0), -1);
  // Type 9 in bits 26-30, the check number above the slot.
  EXPECT_EQ((fields[3] >> 26) & 31, 9);
  // The low 18 bits hold the slot.
  EXPECT_EQ(fields[3] & 0x3FFFF, 3);
  ASSERT_EQ(DeleteKeyInputHandle(fields[3]), 0);
  // A deleted handle reads -1 and cannot be deleted twice.
  EXPECT_EQ(QueryKeyInputState(fields[3]), -1);
  EXPECT_EQ(DeleteKeyInputHandle(fields[3]), -1);
  const int again = CreateKeyInput(4, 1, 0, 0, 0, 0);
  // The freed slot is reused under a new check number, so the stale handle stays refused.
  EXPECT_EQ(again & 0x3FFFF, 3);
  EXPECT_NE(again, fields[3]) << "a new check number";
  EXPECT_EQ(ActivateKeyInput(fields[3]), -1);
  EXPECT_EQ(QueryKeyInputState(0x12345), -1);
}

TEST_F(KeyInputTest, AFullInputLosesItsLastCharacterForOneTypedInTheMiddle) {
  StartAll();
  const int field = Field(10);
  // Ten units fill the limit of ten, and five Lefts leave the cursor at 5.
  Type(u"0123456789");
  Type(std::u16string(5, kLeft));
  Type(u"x");
  // The x goes in at 5 and the 9 at the end is dropped, leaving the cursor after x at 6.
  EXPECT_EQ(Text(field), u"01234x5678");
  EXPECT_EQ(Record(field).cursor, 6);
  // Multi-byte characters count by their bytes in the char code: "あ" is 3.
  const int small = Field(4);
  // "a" and "あ" fill 4 bytes; "い" needs 3 more, so "あ", the last character, goes and "い" takes its
  // place.
  Type(u"aあい");
  EXPECT_EQ(Text(small), u"aい") << "the last character made room";
  char out[16];
  // Filled with 0x7F to show that the copy writes only the 4 text bytes and a terminator.
  std::memset(out, 0x7F, sizeof(out));
  ASSERT_EQ(CopyKeyInputText(small, out), 0);
  EXPECT_STREQ(out, "aい");
  EXPECT_EQ(out[5], 0x7F) << "nothing past maximum + 1 bytes";
  // A set text is cut to the limit as well.
  ASSERT_EQ(SetKeyInputTextW(u"ああ", small), 0);
  // Two characters of 3 bytes exceed 4, so only one is kept.
  EXPECT_EQ(Text(small), u"あ");
  ASSERT_EQ(SetKeyInputText(small, "xyz12"), 0);
  EXPECT_EQ(Text(small), u"xyz1");
  EXPECT_EQ(Record(small).cursor, 4);
}

TEST_F(KeyInputTest, TheCharacterRulesOfTheFlags) {
  StartAll();
  const int numbers = Field(10, 1, 0, 1);
  // Numbers only: a minus is kept only as the first character, and only one point is kept; the
  // other minus, the second point and the letter are dropped.
  Type(u"-1-2.3.4a");
  EXPECT_EQ(Text(numbers), u"-12.34");
  const int single = Field(10, 1, 1);
  Type(u"aあb");
  // The single-byte input drops "あ"; the double-byte one below keeps only it.
  EXPECT_EQ(Text(single), u"ab");
  EXPECT_EQ(TextInputState.activeAllowsIme, 0) << "a single-byte input keeps the input method off";
  const int doubleByte = Field(10, 1, 0, 0, 1);
  Type(u"aあb");
  EXPECT_EQ(Text(doubleByte), u"あ");
}

// Page Up, Page Down, Ctrl+A and the other control units with no edit of
// their own are dropped, in a name as in a multi-line text.
TEST_F(KeyInputTest, ControlUnitsWithoutAnEditAreNeverInserted) {
  StartAll();
  const std::u16string noEdit = {23, 21, 1, 2, 7, 10, 11, 17, 20};
  for (int multi : {0, 1}) {
    SCOPED_TRACE(multi);
    const int field = Field(40, 1, 0, 0, 0, multi);
    // The tab in "b\tc" is dropped as well, so only a, b and c remain, with the cursor after them.
    Type(u"a" + noEdit + u"b\tc");
    EXPECT_EQ(Text(field), u"abc");
    EXPECT_EQ(Record(field).cursor, 3);
  }
}

TEST_F(KeyInputTest, SelectionMovementAndDeletion) {
  StartAll();
  const int field = Field(40);
  Type(u"abcdef");
  Type(std::u16string(1, kHome));
  Shift(true);
  Type(std::u16string(3, kRight));
  Shift(false);
  EXPECT_EQ(Record(field).selectionAnchor, 0);
  // Home then three shifted Rights select 0 to 3, "abc".
  EXPECT_EQ(Record(field).selectionEnd, 3);
  // Copy, then cut, then typing replaces nothing more.
  Type(u"\x03");
  char16_t clip[16] = {};
  ASSERT_EQ(GetClipboardWide(clip, 16), 0);
  EXPECT_EQ(std::u16string(clip), u"abc");
  Type(std::u16string(1, kRight));
  // Right without Shift drops the selection and moves on from its end, 3, to 4.
  EXPECT_EQ(Record(field).selectionAnchor, -1);
  EXPECT_EQ(Record(field).cursor, 4);
  Shift(true);
  // Shift+Left from 4 selects "d", which the cut removes.
  Type(std::u16string(1, kLeft));
  Shift(false);
  Type(u"\x18");  // cut
  EXPECT_EQ(Text(field), u"abcef");
  // Backspace at 3 removes "c" and leaves the cursor at 2; Delete then removes the "e" after it.
  Type(u"\x08");  // Backspace
  EXPECT_EQ(Text(field), u"abef");
  Type(u"\x10");  // Delete
  EXPECT_EQ(Text(field), u"abf");
  // A surrogate pair is one character for Backspace and Left.
  Type(std::u16string(1, kEnd) + u"\U0001F600\U0001F600");
  // After End and two pairs the cursor is at 7, and Left skips a whole pair to 5.
  Type(std::u16string(1, kLeft));
  EXPECT_EQ(Record(field).cursor, 5);
  // Backspace removes both units of the pair before the cursor.
  Type(u"\x08");
  EXPECT_EQ(Text(field), u"abf\U0001F600");
}

TEST_F(KeyInputTest, LinesEnterEscapeAndPaste) {
  StartAll();
  const int multi = Field(40, 1, 0, 0, 0, 1);
  Type(u"abc\rde\rfghij");
  EXPECT_EQ(Text(multi), u"abc\nde\nfghij");
  // The cursor is at the end, column 5 of "fghij"; "de" has only 2 columns, so Up lands at its
  // end, 4 + 2 = 6.
  Type(std::u16string(1, kUp));
  EXPECT_EQ(Record(multi).cursor, 6) << "column 5 is past the line's end";
  // Column 2 of "de" maps to column 2 of "abc".
  Type(std::u16string(1, kUp));
  EXPECT_EQ(Record(multi).cursor, 2);
  Type(std::u16string(1, kUp));
  EXPECT_EQ(Record(multi).cursor, 2) << "the first line goes nowhere";
  // Down twice keeps column 2: "de" at 6, then "fghij" at 7 + 2 = 9.
  Type(std::u16string(2, kDown));
  EXPECT_EQ(Record(multi).cursor, 9);
  EXPECT_EQ(QueryKeyInputState(multi), 0);
  // Pasting: one Enter per line break in a multi-line input.
  ASSERT_EQ(SetClipboardWide(u"x\r\ny"), 0);
  Type(std::u16string(1, kEnd) + u"\x16");
  EXPECT_EQ(Text(multi), u"abc\nde\nfghijx\ny");

  const int single = Field(40);
  Type(u"\x16");
  EXPECT_EQ(Text(single), u"xy") << "joined without the break";
  // Enter ends a single-line input with state 1 and leaves no active input, so later typing
  // changes nothing.
  Type(u"\r");
  EXPECT_EQ(QueryKeyInputState(single), 1);
  EXPECT_EQ(TextInputState.active, -1);
  Type(u"zz");
  EXPECT_EQ(Text(single), u"xy");

  const int keep = Field(40, 0);
  // Escape with cancel off leaves the input at 0; with cancel on, below, it reads 2.
  Type(u"\x1B");
  EXPECT_EQ(QueryKeyInputState(keep), 0);
  const int cancel = Field(40, 1);
  Type(u"\x1B");
  EXPECT_EQ(QueryKeyInputState(cancel), 2);
  // Activating again opens it once more.
  ASSERT_EQ(ActivateKeyInput(cancel), 0);
  EXPECT_EQ(QueryKeyInputState(cancel), 0);
}

TEST_F(KeyInputTest, TheRingHolds1024UnitsAndWaitsForALowSurrogate) {
  StartAll();
  // 1024 units fill the ring, and the next one is refused.
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(StockInputChar(u'a'), 0);
  EXPECT_EQ(StockInputChar(u'a'), -1);
  ASSERT_EQ(FlushInputChars(), 0);
  char16_t out[3];
  // A read gives 0 when nothing is waiting.
  EXPECT_EQ(ReadInputChar(out, 1), 0);
  StockInputChar(0xD83D);
  // A high surrogate alone is held back until its low half arrives.
  EXPECT_EQ(ReadInputChar(out, 1), 0);
  StockInputChar(0xDE00);
  // With 0 the read gives the pair without taking it, and with 1 it takes it, so the read after
  // that finds the ring empty.
  EXPECT_EQ(ReadInputChar(out, 0), 2);
  EXPECT_EQ(ReadInputChar(out, 1), 2);
  EXPECT_EQ(ReadInputChar(out, 1), 0);
  EXPECT_EQ(ClassifyTextUnit(u"a\U0001F600", 1), 1);
  EXPECT_EQ(ClassifyTextUnit(u"a\U0001F600", 2), 2);
  EXPECT_EQ(ClassifyTextUnit(u"a\U0001F600", 3), -1);
  // "a", the pair and "b" are four units but three characters.
  EXPECT_EQ(CountCharsInUnits(u"a\U0001F600b", 4), 3);
}

// The real upkeep of the pump: what the window procedure stocks reaches the
// active input in the same pass.
class KeyInputEndToEndTest : public KeyInputTest {
 protected:
  void SetUp() override {
    KeyInputTest::SetUp();
    // The pump's upkeep runs the real text update, so stocked units reach the field in the same
    // pass.
    LibraryNeighbours.UpdateTextInput = &UpdateTextInput;
  }
  static void Pump() {
    for (int i = 0; i < 3; ++i) PumpMessagesUnlocked();
  }
  void Editing(const char* text, int start, int length) {
    // The event is zeroed, so strncpy's limit of one less than the buffer leaves the text
    // terminated.
    SDL_Event event{};
    event.type = SDL_TEXTEDITING;
    event.edit.windowID = sdl_events::IdOf(Main());
    std::strncpy(event.edit.text, text, sizeof(event.edit.text) - 1);
    event.edit.start = start;
    event.edit.length = length;
    sdl_events::Push(event);
  }
};

TEST_F(KeyInputEndToEndTest, KeysAndTextFromSdlEditTheActiveInput) {
  StartAll();
  const int field = Field(20);
  // "hi", a Left, then "X" go in order, so X lands between h and i; Page Up and Page Down change
  // nothing.
  sdl_events::Text(Main(), "hi");
  sdl_events::Key(Main(), SDL_SCANCODE_LEFT, true);
  sdl_events::Key(Main(), SDL_SCANCODE_LEFT, false);
  sdl_events::Text(Main(), "X");
  for (SDL_Scancode key : {SDL_SCANCODE_PAGEUP, SDL_SCANCODE_PAGEDOWN}) {
    sdl_events::Key(Main(), key, true);
    sdl_events::Key(Main(), key, false);
  }
  Pump();
  EXPECT_EQ(Text(field), u"hXi");
  // Enter arrives both as the key and as "\r" text, and the input ends with state 1.
  sdl_events::Key(Main(), SDL_SCANCODE_RETURN, true);
  sdl_events::Text(Main(), "\r");
  Pump();
  EXPECT_EQ(QueryKeyInputState(field), 1);
}

TEST_F(KeyInputEndToEndTest, ACompositionCommitsThroughTheRingAndPlainTypingFollows) {
  StartAll();
  WindowSettings.osVersionCode = 268;
  const int field = Field(20);
  EXPECT_EQ(IsImeInUse(), 1);
  EXPECT_EQ(LastImeEnableForTest(), TRUE);
  // Start 1 and length 1 mark the second character as the converting clause: attributes 0 then 1,
  // two clauses and the cursor at 1, with nothing in the field yet.
  Editing("かな", 1, 1);
  Pump();
  EXPECT_EQ(IsImeComposing(), 1);
  EXPECT_EQ(IsImeOpen(), 1);
  EXPECT_EQ(std::u16string(TextInputState.composition), u"かな");
  EXPECT_EQ(TextInputState.compositionCursor, 1);
  EXPECT_EQ(TextInputState.attributeLength, 2);
  EXPECT_EQ(TextInputState.attributes[0], 0);
  EXPECT_EQ(TextInputState.attributes[1], 1);
  EXPECT_EQ(TextInputState.clauseCount, 2);
  EXPECT_EQ(Text(field), u"");
  // The commit: its text goes through the ring in the same pass.
  sdl_events::Text(Main(), "仮名");
  Editing("", 0, 0);
  Pump();
  EXPECT_EQ(Text(field), u"仮名");
  EXPECT_EQ(IsImeComposing(), 0);
  EXPECT_EQ(IsImeOpen(), 0);
  // Later plain typing passes the filter of an open input method.
  sdl_events::Text(Main(), "z");
  Pump();
  EXPECT_EQ(Text(field), u"仮名z");
  // An empty editing event alone ends a composition too.
  Editing("a", 0, 0);
  Pump();
  EXPECT_EQ(IsImeComposing(), 1);
  Editing("", 0, 0);
  Pump();
  EXPECT_EQ(IsImeComposing(), 0);
  EXPECT_EQ(IsImeOpen(), 0);
  // Without a field allowing it, and without the use setting, the input method is off.
  ASSERT_EQ(DeleteKeyInputHandle(field), 0);
  EXPECT_EQ(IsImeInUse(), 0);
  EXPECT_EQ(LastImeEnableForTest(), FALSE);
  Editing("b", 0, 0);
  Pump();
  EXPECT_EQ(IsImeComposing(), 0);
}

TEST_F(KeyInputTest, ACandidateListThatCannotBeReadIsLoggedOnceAndDropped) {
  StartAll();
  ClearLoggedTexts();
  // The input method has no list to give.
  SendMessageW(Main(), WM_IME_NOTIFY, IMN_OPENCANDIDATE, 0);
  EXPECT_EQ(LoggedTexts(), std::vector<std::string>{"漢字変換候補の取得に失敗しました  BufSize:0\n"});
  EXPECT_EQ(TextInputState.candidateList, nullptr);
}

// Text services with a fake element manager and candidate element.
class FakeCandidates final : public platform::ITfCandidateListUIElement {
 public:
  // The sink reads back items and selection; references counts live references for the release
  // check at the end.
  std::vector<std::u16string> items;
  platform::UINT selection = 0;
  int references = 1;
  // Only the candidate and base interfaces are given, each with a reference taken; any other
  // interface clears the out pointer.
  platform::HRESULT QueryInterface(const platform::IID& iid, void** object) override {
    if (platform::IsEqualGUID(iid, platform::IID_ITfCandidateListUIElement) ||
        platform::IsEqualGUID(iid, platform::IID_IUnknown)) {
      *object = this;
      ++references;
      return platform::S_OK;
    }
    *object = nullptr;
    return platform::E_NOINTERFACE;
  }
  platform::ULONG AddRef() override { return static_cast<platform::ULONG>(++references); }
  platform::ULONG Release() override { return static_cast<platform::ULONG>(--references); }
  platform::HRESULT GetCount(platform::UINT* count) override {
    *count = static_cast<platform::UINT>(items.size());
    return platform::S_OK;
  }
  platform::HRESULT GetSelection(platform::UINT* index) override {
    *index = selection;
    return platform::S_OK;
  }
  platform::HRESULT GetString(platform::UINT index, platform::BSTR* text) override {
    *text = platform::SysAllocString(items[index].c_str());
    return platform::S_OK;
  }
};

class FakeElements final : public platform::ITfUIElementMgr {
 public:
  FakeCandidates* candidates = nullptr;
  platform::HRESULT QueryInterface(const platform::IID&, void**) override { return platform::E_NOINTERFACE; }
  platform::ULONG AddRef() override { return 1; }
  platform::ULONG Release() override { return 1; }
  // Only element id 7 exists, and each one handed out carries a new reference that the caller must
  // release.
  platform::HRESULT GetUIElement(platform::DWORD id, platform::ITfUIElement** element) override {
    if (id != 7) return platform::E_INVALIDARG;
    candidates->AddRef();
    *element = candidates;
    return platform::S_OK;
  }
};

// Reads the 32-bit field at byte offset 4 * index by memcpy, so no alignment is needed.
uint32_t Field32(const uint8_t* list, int index) {
  uint32_t value;
  std::memcpy(&value, list + 4 * index, 4);
  return value;
}

TEST_F(KeyInputTest, TheSinkReadsTheCandidatesOfItsElements) {
  StartAll();
  FakeCandidates candidates;
  candidates.items = {u"一", u"位置", u""};
  candidates.selection = 1;
  FakeElements elements;
  elements.candidates = &candidates;
  platform::IUnknown* sink = CreateImeElementSink(&elements);
  // A null out pointer is refused.
  EXPECT_EQ(sink->QueryInterface(platform::IID_IUnknown, nullptr), platform::E_INVALIDARG);
  void* object = nullptr;
  ASSERT_EQ(sink->QueryInterface(platform::IID_ITfUIElementSink, &object), platform::S_OK);
  auto* events = static_cast<platform::ITfUIElementSink*>(object);
  EXPECT_EQ(sink->QueryInterface(platform::IID_ITfSource, &object), platform::E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  // One reference from creation, one from the query and this one make 3.
  EXPECT_EQ(sink->AddRef(), 3u);

  platform::BOOL show = TRUE;
  EXPECT_EQ(events->BeginUIElement(8, &show), platform::E_INVALIDARG);
  ASSERT_EQ(events->BeginUIElement(7, &show), platform::S_OK);
  // The sink clears show so the system does not draw the list, and it reads the list at once.
  EXPECT_EQ(show, FALSE);
  EXPECT_EQ(TextInputState.candidateElementsOpen, 1);
  const uint8_t* list = TextInputState.candidateList;
  ASSERT_NE(list, nullptr);
  // 24 header bytes, 3 offsets of 4, and units with their terminators, 2 for "一", 3 for "位置" and 1
  // for "", make 12 more bytes, 48 in all.
  EXPECT_EQ(Field32(list, 0), 24u + 3 * 4 + (2 + 3 + 1) * 2);
  // Field 2 is the count and field 3 the selection.
  EXPECT_EQ(Field32(list, 2), 3u);
  EXPECT_EQ(Field32(list, 3), 1u);
  // Field 7 is the offset of item 1, the second offset after the six header fields.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(list + Field32(list, 7))), u"位置");
  candidates.items.push_back(u"居");
  // An update reads the list again and finds the fourth item.
  ASSERT_EQ(events->UpdateUIElement(7), platform::S_OK);
  EXPECT_EQ(Field32(TextInputState.candidateList, 2), 4u);
  ASSERT_EQ(events->EndUIElement(7), platform::S_OK);
  EXPECT_EQ(TextInputState.candidateList, nullptr);
  EXPECT_EQ(candidates.references, 1) << "every element taken was released";
  // The three references, from creation, the query and the AddRef, are released one at a time down
  // to 0.
  EXPECT_EQ(sink->Release(), 2u);
  EXPECT_EQ(sink->Release(), 1u);
  EXPECT_EQ(sink->Release(), 0u);
}

}  // namespace
