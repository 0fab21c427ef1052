/*
 * Checks three groups of text-code functions. ScanTextCodes lists where each escape starts and
 * what kind it is. Three byte rewriters work over control sequences made of 0x01, a length byte, a
 * code and argument bytes. ExpandTextCodes and ExpandTextCodesWithin replace value codes with what
 * they read and layout codes with control sequences. The scanner and rewriter tests need only a
 * string. The expander tests share global variables, databases, pictures and settings:
 * ExpandTextCodesTest::SetUp builds them and TearDown resets them, and the expander's error
 * reports are read back from the recorded ShowErrorWindow calls.
 */
#include "game/presentation/TextCodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "game/data/Database.h"
#include "game/data/CommonEvent.h"
#include "game/interpreter/VariableStore.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/SoundManager.h"
#include "game/presentation/PictureList.h"
#include "game/shell/GameRecords.h"
#include "game/messages/MessageCatalog.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/doubles/CallLog.h"
#include "tests/support/ShownReports.h"

namespace {

// Builds a byte string from integers, one char per value, so tests can embed 0x01 heads, length
// bytes and bytes above 0x7F that literals would make awkward; values above 127 keep their bit
// pattern even where char is signed.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string text;
  for (int byte : bytes) text += static_cast<char>(byte);
  return text;
}

// One scanner hit: the byte offset where a code starts and the kind reported for it. The defaulted
// equality lets whole vectors of hits be compared in a single expectation.
struct Found {
  int32_t position;
  TextCodeKind kind;
  bool operator==(const Found&) const = default;
};

// ScanTextCodes reports positions and kinds in two parallel vectors; this zips them into hits,
// flags a length mismatch, and stops at the shorter vector so a mismatch cannot read past either
// one.
std::vector<Found> Scan(const std::string& text, bool valuesOnly) {
  std::vector<int32_t> positions;
  std::vector<TextCodeKind> kinds;
  ScanTextCodes(text, positions, kinds, valuesOnly);
  EXPECT_EQ(positions.size(), kinds.size());
  std::vector<Found> found;
  for (size_t i = 0; i < positions.size() && i < kinds.size(); ++i) {
    found.push_back({positions[i], kinds[i]});
  }
  return found;
}

// Lets GoogleTest print a hit as (position,kind) in failure messages; it is found by
// argument-dependent lookup because Found lives in the same namespace.
void PrintTo(const Found& found, std::ostream* out) {
  *out << "(" << found.position << "," << found.kind << ")";
}

// ---- The scanner ----

TEST(ScanTextCodes, EveryPatternIsFoundWithItsKindAndValuesOnlyKeepsTheValueCodes) {
  // Every escape the scanner recognises, paired with the kind it must report; only kinds 10
  // through 52 survive valuesOnly, everything from 101 up is layout, and kinds 1, 2 and 100 occur
  // only in the mixed cases below.
  const std::vector<std::pair<std::string, TextCodeKind>> patterns = {
      {"\\v[", 10}, {"\\v1[", 11}, {"\\v5[", 15}, {"\\v9[", 19}, {"\\s[", 20},
      {"\\self[", 30}, {"\\cself[", 31}, {"\\sys[", 40}, {"\\sysS[", 41}, {"\\udb[", 50},
      {"\\cdb[", 51}, {"\\sdb[", 52}, {"\\c[", 101}, {"\\font[", 102}, {"\\f[", 103},
      {"\\m[", 104}, {"\\E", 105}, {"\\N", 106}, {"\\-[", 107}, {"\\r[", 108},
      {"\\>", 112}, {"\\<", 113}, {"\\sp[", 114}, {"\\.", 116}, {"\\!", 117},
      {"\\^", 120}, {"\\space[", 122}, {"<L>", 123}, {"<C>", 124}, {"<R>", 125},
      {"\\i[", 126}, {"\\img[", 127}, {"\\mx[", 130}, {"\\my[", 131}, {"\\A+", 132},
      {"\\A-", 133}, {"\\ax[", 135}, {"\\ay[", 136}, {"\\iS[", 137}, {"\\cE[", 141},
      {"\\imgS[", 142}, {"\\wE[", 143}, {"\\cS[", 144}, {"\\isize[", 145}, {"\\bx[", 146},
      {"\\f+[", 147}, {"\\sh+", 148}, {"\\sh-", 149}, {"\\pic[", 150},
  };
  for (const auto& [pattern, kind] : patterns) {
    SCOPED_TRACE(pattern);
    // One byte of text before the pattern means a hit must start at offset 1; the trailing "1]"
    // supplies the byte that bracketed codes need after their bracket, as the "\\v[" case below
    // shows.
    const std::string text = "x" + pattern + "1]";
    EXPECT_EQ(Scan(text, false), (std::vector<Found>{{1, kind}}));
    // valuesOnly keeps exactly the kinds from \\v[ (10) to \\sdb[ (52) and drops every layout
    // kind.
    const bool value = kind >= 10 && kind <= 52;
    EXPECT_EQ(Scan(text, true), (value ? std::vector<Found>{{1, kind}} : std::vector<Found>{}));
  }
}

// Offsets are byte offsets into the raw text: the two kanji are six UTF-8 bytes, so \\c[1] is
// found at 6 and, five bytes later, \\sysS[ at 11.
TEST(ScanTextCodes, PositionsAndKindsOfMixedTexts) {
  struct Case {
    std::string text;
    std::vector<Found> all;
    std::vector<Found> valuesOnly;
  };
  // Kind 1 marks an escaped backslash pair, kind 2 a lone backslash before a byte that starts no
  // code or at the very end, kind 100 a carriage return with or without its line feed. With three
  // backslashes the pair sits at 0 and the code at 2. Control sequences are skipped by their
  // length byte: 01 05 03 4E 0E 01 spans six bytes, so \\c[1] after it is at 6.
  const Case cases[] = {
      {"", {}, {}},
      {"plain text", {}, {}},
      // The pair is one escaped backslash; the code after it is text.
      {"\\\\c[1]", {{0, 1}}, {}},
      {"\\\\v[1]", {{0, 1}}, {}},
      {"\\\\\\v[1]", {{0, 1}, {2, 10}}, {{2, 10}}},
      {"\\v[\\v[2]]", {{0, 10}, {3, 10}}, {{0, 10}, {3, 10}}},
      {"<C", {}, {}},
      {"<X>", {}, {}},
      {"a<C>b<R>", {{1, 124}, {5, 125}}, {}},
      // The tag is stepped over in both modes.
      {"<L>\\v[1]", {{0, 123}, {3, 10}}, {{3, 10}}},
      {"\\q", {{0, 2}}, {}},
      {"\\cat", {}, {}},
      {"\\", {{0, 2}}, {}},
      {"ab\\", {{2, 2}}, {}},
      // "\v[" needs a byte after its bracket.
      {"\\v[", {}, {}},
      {"\\v[1", {{0, 10}}, {{0, 10}}},
      {"\\v1", {}, {}},
      {"a\r\nb\r", {{1, 100}, {4, 100}}, {}},
      {Bytes({1, 5, 3, 0x4E, 0x0E, 1}) + "\\c[1]", {{6, 101}}, {}},
      // A sequence's argument bytes are never read as text.
      {Bytes({1, 4, 0x11, '\\', 1}) + "\\E", {{5, 105}}, {}},
      {"漢字\\c[1]\\sysS[3]", {{6, 101}, {11, 41}}, {{11, 41}}},
      {"\\v1[2]\\pic[3]\\r[a]", {{0, 11}, {6, 150}, {13, 108}}, {{0, 11}}},
      // The rest of a code is ordinary text: "\c[" inside "\cself[" is not a code.
      {"\\cself[1]", {{0, 31}}, {{0, 31}}},
      {"\\sysX\\f", {}, {}},
  };
  // Every case is checked in both modes, so a text with no value codes must give an empty list
  // under valuesOnly.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    EXPECT_EQ(Scan(test.text, false), test.all);
    EXPECT_EQ(Scan(test.text, true), test.valuesOnly);
  }
}

// A sequence whose head or claimed length runs past the end stops the scan: a lone 0x01, a length
// of 9 with two bytes left, or a length of 0xFF in a seven-byte text, which hides the \\c[1]
// behind it.
TEST(ScanTextCodes, CutSequencesEndTheScan) {
  for (const std::string& text :
       {Bytes({1}), Bytes({'a', 1}), Bytes({1, 9, '\\', 'E'}), Bytes({1, 0xFF}) + "\\c[1]"}) {
    EXPECT_EQ(Scan(text, false), std::vector<Found>{});
  }
  // A zero length byte steps over the 0x01 alone.
  EXPECT_EQ(Scan(Bytes({1, 0}) + "\\E", false), (std::vector<Found>{{2, 105}}));
}

// ---- The byte rewriters ----

TEST(UpgradeControlSequences, EveryLegacyHeadGetsItsLengthByte) {
  // Legacy sequences are 0x01 and a code with no length byte. The second column is the length byte
  // the upgrade inserts; it counts itself, the code and the argument bytes, so a legacy run of
  // length-1 bytes after 0x01 grows by exactly one byte.
  const std::vector<std::pair<int, int>> rows = {
      {0x01, 2}, {0x02, 6}, {0x11, 4}, {0x03, 5}, {0x04, 5}, {0x05, 2}, {0x06, 2},
      {0x07, 3}, {0x09, 2}, {0x20, 2}, {0x0B, 2}, {0x0C, 6}, {0x0E, 2}, {0x0F, 2},
      {0x10, 2}, {0x12, 4}, {0x13, 2}, {0x14, 2}, {0x15, 2}, {0x16, 5}, {0x17, 2},
      {0x18, 5}, {0x19, 5}, {0x1A, 2}, {0x1B, 2}, {0x1D, 5}, {0x1E, 5}, {0x1F, 5},
  };
  // Pins the row count so a dropped or duplicated code makes the test fail rather than silently
  // shrink its coverage.
  ASSERT_EQ(rows.size(), 28u);
  for (const auto& [code, length] : rows) {
    SCOPED_TRACE(code);
    // Arguments that look like legacy heads are copied unread.
    const std::string arguments(static_cast<size_t>(length - 2), '\x01');
    // Text on both sides means the result must be the input plus one inserted byte; if any
    // argument byte were read as a new head, a second length byte would appear.
    const std::string legacy = "a" + Bytes({1, code}) + arguments + "b";
    EXPECT_EQ(UpgradeControlSequences(legacy), "a" + Bytes({1, length, code}) + arguments + "b");
  }
}

TEST(UpgradeControlSequences, OtherBytesStayAndCutSequencesAreSafe) {
  // A cut sequence still gets its length byte, so 01 02 0E becomes 01 06 02 0E even though fewer
  // bytes follow than the length claims. A final 0x01 with no code after it is copied as it is.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"no sequences \\c[1]", "no sequences \\c[1]"},
      {Bytes({1, 2, 0x0E, 0x10, 0x0F, 1}), Bytes({1, 6, 2, 0x0E, 0x10, 0x0F, 1})},
      {Bytes({1, 0x1F, 0x0E, 0x0E, 0x14}), Bytes({1, 5, 0x1F, 0x0E, 0x0E, 0x14})},
      // The end byte of the first is not read as the start of a second.
      {Bytes({1, 2, 0x0E, 0x10, 0x0F, 1, 1, 5}), Bytes({1, 6, 2, 0x0E, 0x10, 0x0F, 1, 1, 2, 5})},
      // Codes 33 and up, 8, 28 and 0 have no legacy form.
      {Bytes({1, 0x21, 1, 8, 1, 0x1C, 1, 0}), Bytes({1, 0x21, 1, 8, 1, 0x1C, 1, 0})},
      {Bytes({'x', 1}), Bytes({'x', 1})},
      {Bytes({1, 2, 0x0E}), Bytes({1, 6, 2, 0x0E})},
  };
  for (const auto& [text, upgraded] : cases) EXPECT_EQ(UpgradeControlSequences(text), upgraded);
}

// Code 1 turns back into a single backslash. Codes 9, 23 and 34 become only their opening escapes,
// because the ruby text or file name after them was stored as plain text and needs no rewriting.
TEST(ControlSequencesToEscapes, NoArgumentCodesBecomeTextAndPositionalOnesGo) {
  const std::vector<std::pair<int, std::string>> escapes = {
      {1, "\\"}, {5, "\\E"}, {6, "\\N"}, {9, "\\r["}, {11, "\\<"}, {14, "\\."},
      {15, "\\!"}, {16, "\\^"}, {19, "<L>"}, {20, "<C>"}, {21, "<R>"}, {23, "\\img["},
      {26, "\\A+"}, {27, "\\A-"}, {32, "\\>"}, {34, "\\imgS["}, {40, "\\sh+"}, {41, "\\sh-"},
  };
  for (const auto& [code, escape] : escapes) {
    EXPECT_EQ(ControlSequencesToEscapes("a" + Bytes({1, 2, code}) + "b"), "a" + escape + "b");
  }
  // Each sample is 01 05, the code and three argument bytes; the whole sequence is removed, so A
  // and B end up adjacent.
  for (int code : {3, 22, 24, 25, 29, 30, 31, 33, 35, 36}) {
    EXPECT_EQ(ControlSequencesToEscapes("A" + Bytes({1, 5, code, 0x0E, 0x0E, 0x13}) + "B"), "AB");
  }
  // Sequences with numeric arguments that have no escape form, plus code 8, are copied byte for
  // byte; the angle brackets around each would expose any byte lost or added at either end.
  const std::vector<std::string> kept = {
      Bytes({1, 6, 2, 0x0E, 0x0E, 0x10, 1}), Bytes({1, 5, 4, 0x0E, 0x2E, 1}),
      Bytes({1, 3, 7, 0x78}),                Bytes({1, 6, 0x0C, 0x1D, 0x4D, 0x4D, 1}),
      Bytes({1, 4, 0x11, 0x10, 1}),          Bytes({1, 4, 0x12, 0x1D, 0x33}),
      Bytes({1, 5, 0x25, 0x0E, 0x0E, 0x10}), Bytes({1, 5, 0x26, 0x5C, 0x16, 1}),
      Bytes({1, 5, 0x27, 0x5C, 0x16, 1}),    Bytes({1, 2, 8}),
  };
  for (const std::string& sequence : kept) {
    EXPECT_EQ(ControlSequencesToEscapes("<" + sequence + ">"), "<" + sequence + ">");
  }
  EXPECT_EQ(ControlSequencesToEscapes(Bytes({1, 2, 0x14}) + "Title"), "<C>Title");
  EXPECT_EQ(ControlSequencesToEscapes(""), "");
  // Cut sequences stay as they are.
  EXPECT_EQ(ControlSequencesToEscapes(Bytes({'a', 1})), Bytes({'a', 1}));
  // The leading 01 02 01 becomes a backslash; the sequence after it claims five bytes with only
  // three left, so it is copied unchanged.
  EXPECT_EQ(ControlSequencesToEscapes(Bytes({1, 2, 1, 1, 5, 3, 0x0E})),
            Bytes({'\\', 1, 5, 3, 0x0E}));
}

// Only a whole 01 02 01 sequence becomes a backslash. Every other sequence is stepped over by its
// length byte, so code 5 (01 02 05) stays a sequence. For the same reason, 02 01 right after a
// colour's end byte is not mistaken for an escape.
TEST(RestoreBackslashes, OnlyEscapedBackslashesChange) {
  EXPECT_EQ(RestoreBackslashes("a" + Bytes({1, 2, 1}) + "b\\c"), "a\\b\\c");
  EXPECT_EQ(RestoreBackslashes(""), "");
  const std::string colour = Bytes({1, 6, 2, 0x0E, 0x0E, 0x10, 1});
  EXPECT_EQ(RestoreBackslashes(colour + Bytes({1, 2, 5}) + Bytes({1, 2, 1})),
            colour + Bytes({1, 2, 5}) + "\\");
  // An end byte followed by 02 01 is no escaped backslash.
  EXPECT_EQ(RestoreBackslashes(colour + Bytes({2, 1}) + "x"), colour + Bytes({2, 1}) + "x");
  // A head and length byte with no code after them is left as those two bytes.
  EXPECT_EQ(RestoreBackslashes(Bytes({1, 2})), Bytes({1, 2}));
}

// ---- The expander ----

const std::string kPoint = "<processing point>";

// Expected shape of a recorded ShowErrorWindow call: a first argument of 1, then heading, detail
// and location. Most expander reports carry kPoint as location; the font-face and message-number
// reports expect empty strings there.
LoggedCall Report(std::string heading, std::string detail = "", std::string location = kPoint) {
  return {"ShowErrorWindow", {"1", std::move(heading), std::move(detail), std::move(location)}};
}

// The expander reads global variables, databases, pictures, settings and flags. SetUp builds a
// known world for it, and TearDown resets those globals to empty defaults so later suites do not
// inherit this state.
class ExpandTextCodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageLanguage = 0;
    TestPlayFlag = 0;
    // A window width of 640 caps the line height: \\m[9999] is stored as 640 below, and as 320
    // when a test narrows the window.
    RuntimeSettings.WindowWidth = 640;
    // Ten normal variables, ten of reserve block 2 and four common events.
    gSystemDatabase.types.assign(17, DBType());
    gSystemDatabase.types[14].entries.resize(10);
    gSystemDatabase.types[16].entries.resize(10);
    gCommonEvents.ResizeCommonEventList(4);
    // -1 stands for no loaded map; the self-variable test relies on this to show the read goes to
    // the running event's map.
    gMapState.mapId = -1;
    gVariables.ResetVariableStore();
    gScreenState = ScreenState();
    gPictures = PictureList();
    // Calls logged while building the world are cleared, so each test's report checks see only the
    // expander's calls.
    ClearRecordedCalls();
    ShowReportsInPlay();
  }
  void TearDown() override {
    TestPlayFlag = 0;
    RuntimeSettings = RuntimeSettingsBlock();
    gUserDatabase = Database();
    gVariableDatabase = Database();
    gSystemDatabase = Database();
    gCommonEvents.ResizeCommonEventList(1);
    gVariables.ResetVariableStore();
    gScreenState = ScreenState();
    gPictures = PictureList();
  }

  // Appends a numbered slot with a file name, then rebuilds the picture index so a later \\pic[
  // lookup by number includes the new slot.
  static void GivePicture(int32_t number, std::string name) {
    gPictures.slots.emplace_back();
    gPictures.slots.back().number = number;
    gPictures.slots.back().fileName = std::move(name);
    RebuildPictureIndex(gPictures);
  }
  // Ids use the numbering the expander reads: for example, 2000003 is what \\v[3] reads, and
  // 3000004 is the string that \\s[4] reads.
  static void SetNumber(int32_t id, int32_t value) { gVariables.SetNumberVariable(id, value, nullptr); }
  static void SetString(int32_t id, std::string text) {
    gVariables.SetStringVariable(id, nullptr, std::move(text));
  }

  // As a command of map event 12 on map 7, run from common event 3.
  static std::string Expand(const std::string& text, bool valuesOnly = false) {
    // After the running context come valuesOnly, then the message flag, the head and tail pointers
    // and the head-and-tail flag, all off or null here.
    return ExpandTextCodes(text, 12, 3, 7, valuesOnly, false, nullptr, nullptr, false);
  }
  static std::string Message(const std::string& text, const std::string* head = nullptr,
                             const std::string* tail = nullptr) {
    // Both the message flag and the head-and-tail flag are on, so a leading "@" line is consumed
    // and head and tail are expanded around the text.
    return ExpandTextCodes(text, 12, 3, 7, false, true, head, tail, true);
  }
  // Keeps only ShowErrorWindow calls; other logged calls, such as variable reads, do not count as
  // reports.
  static std::vector<LoggedCall> Reports() { return LoggedCallsNamed("ShowErrorWindow"); }
};

TEST_F(ExpandTextCodesTest, LayoutCodesBecomeSequencesHeldToTheirLimits) {
  // Expected bytes follow the sequence format: 0x01, a length byte, the code, base-64 digits each
  // plus 14, and an end 0x01 for some codes. For \\c[300] the digits are 0x0E 0x12 0x3A, that is
  // 0, 4 and 44, and 4*64+44 = 300. Out-of-range values are held: \\c[-5] gives 0, \\space stores
  // n+1000 held to -1000..1000 (\\space[-3] is 15*64+37 = 997), and \\-[n] stores n+120 in a
  // single byte.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\\c[300]", Bytes({1, 6, 2, 0x0E, 0x12, 0x3A, 1})},
      {"\\mx[5000]", Bytes({1, 5, 0x18, 0xAA, 0x1E, 1})},
      {"\\space[-3]", Bytes({1, 4, 0x12, 0x1D, 0x33})},
      {"\\c[-5]", Bytes({1, 6, 2, 0x0E, 0x0E, 0x0E, 1})},
      {"\\c[9999]", Bytes({1, 6, 2, 0x10, 0x2A, 0x1D, 1})},
      {"\\f[1]", Bytes({1, 5, 3, 0x0E, 0x10, 1})},
      {"\\f[1000]", Bytes({1, 5, 3, 0x1D, 0x35, 1})},
      {"\\m[0]", Bytes({1, 5, 4, 0x0E, 0x0F, 1})},
      {"\\m[9999]", Bytes({1, 5, 4, 0x18, 0x0E, 1})},
      {"\\-[-150]", Bytes({1, 3, 7, 0x14})},
      {"\\-[150]", Bytes({1, 3, 7, 0xDC})},
      {"\\-[0]", Bytes({1, 3, 7, 0x78})},
      {"\\sp[0]", Bytes({1, 6, 0x0C, 0x1D, 0x4D, 0x4D, 1})},
      {"\\sp[-4]", Bytes({1, 6, 0x0C, 0x1D, 0x4D, 0x4D, 1})},
      {"\\sp[1]", Bytes({1, 6, 0x0C, 0x0E, 0x0E, 0x0F, 1})},
      {"\\sp[70000]", Bytes({1, 6, 0x0C, 0x1C, 0x37, 0x2E, 1})},
      {"\\font[2]", Bytes({1, 4, 0x11, 0x10, 1})},
      {"\\space[1001]", Bytes({1, 4, 0x12, 0x2D, 0x1E})},
      {"\\space[-1001]", Bytes({1, 4, 0x12, 0x0E, 0x0E})},
      {"\\i[10000]", Bytes({1, 5, 0x16, 0x10, 0x2A, 0x1D})},
      {"\\i[-1]", Bytes({1, 5, 0x16, 0x0E, 0x0E, 0x0E})},
      {"\\iS[5]", Bytes({1, 5, 0x1F, 0x0E, 0x0E, 0x13})},
      {"\\my[-6000]", Bytes({1, 5, 0x19, 0x0E, 0x0E, 1})},
      {"\\ax[0]", Bytes({1, 5, 0x1D, 0x5C, 0x16, 1})},
      {"\\ay[1]", Bytes({1, 5, 0x1E, 0x5C, 0x17, 1})},
      {"\\bx[-1]", Bytes({1, 5, 0x26, 0x5C, 0x15, 1})},
      {"\\f+[9000]", Bytes({1, 5, 0x27, 0xAA, 0x1E, 1})},
      {"\\cE[-2]", Bytes({1, 5, 0x21, 0x0E, 0x0E, 0x0E})},
      {"\\cS[10000]", Bytes({1, 5, 0x24, 0x10, 0x2A, 0x1E})},
      {"\\wE[0]", Bytes({1, 5, 0x23, 0x0E, 0x0F, 1})},
      {"\\wE[9]", Bytes({1, 5, 0x23, 0x0E, 0x13, 1})},
      {"\\isize[1000]", Bytes({1, 5, 0x25, 0x0E, 0x1D, 0x35})},
      {"\\E\\N\\<\\>\\.\\!\\^", Bytes({1, 2, 5, 1, 2, 6, 1, 2, 11, 1, 2, 32, 1, 2, 14, 1, 2, 15,
                                       1, 2, 16})},
      {"<L><C><R>", Bytes({1, 2, 19, 1, 2, 20, 1, 2, 21})},
      {"\\A+\\A-\\sh+\\sh-", Bytes({1, 2, 26, 1, 2, 27, 1, 2, 40, 1, 2, 41})},
      {"\\r[漢字,かんじ]", Bytes({1, 2, 9}) + "漢字,かんじ]"},
      {"\\img[a.png]\\imgS[b]", Bytes({1, 2, 23}) + "a.png]" + Bytes({1, 2, 34}) + "b]"},
      {"\\\\v[3]", Bytes({1, 2, 1}) + "v[3]"},
      {"\\q", Bytes({1, 2, 1}) + "q"},
      {"a\\", "a" + Bytes({1, 2, 1})},
      {"\\cat", "\\cat"},
      {"<C>Title\r\nBody", Bytes({1, 2, 20}) + "Title\nBody"},
      {"no codes at all", "no codes at all"},
      {"", ""},
      // Spaces before the number, a sign, no digits, numbers past the int32 range.
      {"\\c[ \t+2]", Bytes({1, 6, 2, 0x0E, 0x0E, 0x10, 1})},
      {"\\c[x]", Bytes({1, 6, 2, 0x0E, 0x0E, 0x0E, 1})},
      {"\\c[-99999999999]", Bytes({1, 6, 2, 0x0E, 0x0E, 0x0E, 1})},
  };
  // More limits in the table: \\mx, \\my, \\ax, \\ay, \\bx and \\f+ store n+5000 held to 0..10000,
  // so \\my[-6000] gives 0 and \\f+[9000] gives 10000. \\sp[70000] stores 60000, while \\sp[0] and
  // \\sp[-4] store 65535. \\wE runs from 1 to 5 and \\f from 2 to 999.
  for (const auto& [text, expanded] : cases) {
    SCOPED_TRACE(text);
    // A backslash pair or a backslash before an unknown byte becomes 01 02 01 with the following
    // text kept, a CR before LF is dropped, and "\\cat" is left untouched.
    EXPECT_EQ(Expand(text), expanded);
    // Values only: nothing of it changes.
    EXPECT_EQ(Expand(text, true), text);
  }
  // None of these cases is reported, including the held values; only the colour, face and
  // tightening limits in the next tests report.
  EXPECT_EQ(Reports(), std::vector<LoggedCall>{});
}

TEST_F(ExpandTextCodesTest, TheLineHeightIsHeldToTheWindowWidth) {
  RuntimeSettings.WindowWidth = 320;
  // 0x13 0x0E decodes to 5*64+0 = 320, the window width, even though 400 was asked.
  EXPECT_EQ(Expand("\\m[400]"), Bytes({1, 5, 4, 0x13, 0x0E, 1}));
}

// A colour above 9999 is stored as 9999 (digits 2, 28, 15: 2*4096+28*64+15) and reported on every
// call, with the asked value in the detail. An input past int32 shows as 2147483647, so the number
// is saturated before it is compared.
TEST_F(ExpandTextCodesTest, ColoursAboveTheLastAreReportedOnceAndStoredAsIt) {
  EXPECT_EQ(Expand("\\c[12000]"), Bytes({1, 6, 2, 0x10, 0x2A, 0x1D, 1}));
  EXPECT_EQ(Expand("\\c[99999999999]"), Bytes({1, 6, 2, 0x10, 0x2A, 0x1D, 1}));
  EXPECT_EQ(Reports(), (std::vector<LoggedCall>{
                           Report("エラー：\\cの[]内は9999以下までしか受け付けません",
                                  "指定色 > 12000"),
                           Report("エラー：\\cの[]内は9999以下までしか受け付けません",
                                  "指定色 > 2147483647")}));
}

// A face number is written as value+14 with no modulo: 7 gives byte 21, -1 is held at 0 (byte 14),
// and 500 stops at byte 0xFF. Each call reports once, with an empty detail and location.
TEST_F(ExpandTextCodesTest, FontFacesOutsideTheFourAreReportedAndStoredWithoutWrapping) {
  EXPECT_EQ(Expand("\\font[7]"), Bytes({1, 4, 0x11, 21, 1}));
  EXPECT_EQ(Expand("\\font[-1]"), Bytes({1, 4, 0x11, 14, 1}));
  EXPECT_EQ(Expand("\\font[500]"), Bytes({1, 4, 0x11, 0xFF, 1}));
  const LoggedCall report =
      Report("エラー：\\fontの[ ]内の値が0～3の範囲を超えています", "", "");
  EXPECT_EQ(Reports(), (std::vector<LoggedCall>{report, report, report}));
}

// Outside test play \\-[150] is held at 100 (byte 220) without a report. With TestPlayFlag set,
// -101 is held at -100 (byte 20) and reported with the asked value, while 100 is in range and not
// reported.
TEST_F(ExpandTextCodesTest, LetterTighteningIsReportedInTestPlayOnly) {
  EXPECT_EQ(Expand("\\-[150]"), Bytes({1, 3, 7, 220}));
  EXPECT_EQ(Reports(), std::vector<LoggedCall>{});
  TestPlayFlag = 1;
  EXPECT_EQ(Expand("\\-[-101]\\-[100]"), Bytes({1, 3, 7, 20, 1, 3, 7, 220}));
  EXPECT_EQ(Reports(), std::vector<LoggedCall>{
                           Report("エラー：\\-の数値が-100～100の範囲を超えています", "-101")});
}

// \\v[n] reads 2000000+n, \\v2[n] reads 2200000+n, and \\s[n] reads string 3000000+n. \\cself[n]
// reads common event 3's value at 15000000+3*100+n: a number for index 2 and a string for index 5.
// A picture number with no slot expands to <<NotFound>>.
TEST_F(ExpandTextCodesTest, ValueCodesReadTheirPlaces) {
  SetNumber(2000003, -12);
  SetNumber(2200007, 27);
  gVariables.SetSystemVariable(3, 5);
  SetNumber(15000302, 8);
  SetString(3000004, "Alice");
  std::string unused;
  gVariables.SetStringSystemVariable(unused, 26, "Head");
  SetString(15000305, "common");
  GivePicture(3, "pic/a.png");
  ClearRecordedCalls();
  EXPECT_EQ(Expand("HP \\v[3]"), "HP -12");
  EXPECT_EQ(Expand("\\v2[7]/\\sys[3]/\\s[4]/\\sysS[26]/\\cself[5]/\\cself[2]/\\pic[3]/\\pic[9]"),
            "27/5/Alice/Head/common/8/pic/a.png/<<NotFound>>");
}

// Under valuesOnly only \\v[3] changes. The tag, the escaped pair, \\c[1], the CR, \\pic[1] and
// the lone backslash all stay as typed.
TEST_F(ExpandTextCodesTest, ValuesOnlyExpandsTheValueCodesAlone) {
  SetNumber(2000003, 9);
  GivePicture(1, "x.png");
  EXPECT_EQ(Expand("<C>\\\\v[3]\\c[1]\r\\v[3]\\pic[1]\\q", true), "<C>\\\\v[3]\\c[1]\r9\\pic[1]\\q");
}

// The inner code is expanded first, to 4, which turns the outer code into \\v[4] and gives 99.
TEST_F(ExpandTextCodesTest, NestedCodesExpandFromTheInside) {
  SetNumber(2000001, 4);
  SetNumber(2000004, 99);
  EXPECT_EQ(Expand("\\v[\\v[1]]"), "99");
}

// ExpandTextCodesWithin returns nullopt once the text would pass the limit. Two copies of "abcde"
// need exactly 10 bytes. The raw "\\v[1]" is 5 bytes, so a limit of 4 fails before its one-byte
// result is known.
TEST_F(ExpandTextCodesTest, WithinALimitTheTextNeverPassesIt) {
  SetString(3000001, "abcde");
  SetNumber(2000001, 4);
  struct Case {
    size_t limit;
    const char* text;
    std::optional<std::string> expanded;
  };
  const Case cases[] = {
      {10, "\\s[1]\\s[1]", "abcdeabcde"},
      {9, "\\s[1]\\s[1]", std::nullopt},
      {7, "xy\\s[1]", "xyabcde"},
      {6, "xy\\s[1]", std::nullopt},  // the text before a code counts
      {5, "\\v[1]", "4"},
      {4, "\\v[1]", std::nullopt},  // so does the text as it comes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        ExpandTextCodesWithin(c.limit, c.text, 12, 3, 7, false, false, nullptr, nullptr, false),
        c.expanded)
        << c.text << " within " << c.limit;
  }
}

// 1000124 is event 12's self value 4 (1000000 + 12*10 + 4). It is read on map 7 from mapOverride,
// and the expander sets mapOverride back to -1 afterwards.
TEST_F(ExpandTextCodesTest, SelfVariablesAreReadOnTheRunningEventsMap) {
  // Map 7 holds it; the current map (none) does not.
  gVariables.mapOverride = 7;
  SetNumber(1000124, 31);
  EXPECT_EQ(Expand("\\self[4]"), "31");
  EXPECT_EQ(gVariables.mapOverride, -1);
}

TEST_F(ExpandTextCodesTest, IdsPastTheInt32RangeReadNothing) {
  EXPECT_EQ(Expand("\\v[2147483647]|\\udb[2000:0:0]|\\v[99999999999]"),
            "<<ERROR>>|<<ERROR>>|<<ERROR>>");
  EXPECT_EQ(LoggedCalls(), std::vector<LoggedCall>{});
}

class DatabaseCodes : public ExpandTextCodesTest {
 protected:
  void SetUp() override {
    ExpandTextCodesTest::SetUp();
    gUserDatabase.kind = kUserDBKind;
    gUserDatabase.types.resize(3);
    gUserDatabase.definitions.resize(3);
    gUserDatabase.definitions[2].name = "Monsters";
    gUserDatabase.definitions[2].dataNames = {"a", "b", "c", "d", "e", "Slime"};
    gSystemDatabase.definitions.resize(1);
    gSystemDatabase.definitions[0].name = "System";
    gVariableDatabase.definitions.resize(1);
    gVariableDatabase.definitions[0].name = "Variables";
    // User type 2: strings in fields 0, 1 and 3, a number in field 2.
    gUserDatabase.types[2].fieldCodes = {2000, 2001, 1000, 2002};
    // Six entries so that data 5 exists. Each entry's one number and three strings fill the fields
    // in code order: field 2 (code 1000) holds the number, and fields 0, 1 and 3 the strings.
    gUserDatabase.types[2].entries.assign(6, DBEntry{{0}, {"", "", ""}});
    // Variable type 1 data 2 field 3 and system type 4 data 5 field 6.
    gVariableDatabase.types.resize(2);
    gVariableDatabase.types[1].fieldCodes = {2000, 2001, 2002, 2003};
    gVariableDatabase.types[1].entries.assign(3, DBEntry{{}, {"", "", "", ""}});
    gVariableDatabase.types[1].entries[2].strings[3] = "V";
    gSystemDatabase.types[4].fieldCodes = {2000, 2001, 2002, 2003, 2004, 2005, 2006};
    gSystemDatabase.types[4].entries.assign(6, DBEntry{{}, std::vector<std::string>(7)});
    gSystemDatabase.types[4].entries[5].strings[6] = "S";
  }
};

TEST_F(DatabaseCodes, OneTwoOrThreeNumbersGiveTheTypeNameDataNameOrField) {
  SetString(1002000501, "Gooey");
  SetNumber(1002000502, 40);
  EXPECT_EQ(Expand("\\udb[2:5:1]"), "Gooey");
  EXPECT_EQ(Expand("\\udb[2: 5 :2]"), "40");
  EXPECT_EQ(Expand("\\udb[2:5]"), "Slime");
  EXPECT_EQ(Expand("\\udb[2]"), "Monsters");
  EXPECT_EQ(Expand("\\sdb[0]/\\cdb[0]"), "System/Variables");
  // Only colons inside the brackets count; a fourth number is ignored.
  EXPECT_EQ(Expand("\\udb[2]:5:1"), "Monsters:5:1");
  ClearRecordedCalls();
  // \\cdb[1:2:3] finds the string "V" and \\sdb[4:5:6] the string "S", both without a report.
  EXPECT_EQ(Expand("\\cdb[1:2:3:4]\\sdb[4:5:6]"), "VS");
  EXPECT_EQ(Reports(), std::vector<LoggedCall>{});
}

// A database field value or data name in the result makes the expander pass once more over the
// whole text. That is why the \\c[2] inserted earlier by \\s[1] also becomes a sequence. Text
// inserted by the second pass is left raw, so the "\\s[1]" stored in field 1 shows as "\\c[2]Red".
TEST_F(DatabaseCodes, InsertedCodesExpandOnlyWhenADatabaseStringAsksForASecondPass) {
  SetString(3000001, "\\c[2]Red");
  EXPECT_EQ(Expand("\\s[1]"), "\\c[2]Red");
  const std::string red = Bytes({1, 6, 2, 0x0E, 0x0E, 0x10, 1}) + "Red";
  EXPECT_EQ(Expand("\\s[1] \\udb[2:5]"), red + " Slime");
  SetString(1002000501, "\\s[1]");
  EXPECT_EQ(Expand("\\s[1] \\udb[2:5:1]"), red + " \\c[2]Red");
  // A type name asks for no second pass.
  EXPECT_EQ(Expand("\\s[1] \\udb[2]"), "\\c[2]Red Monsters");
  // Never a third pass, even when the second inserts another database string.
  SetString(1002000503, "<\\udb[2:5:3]>");
  EXPECT_EQ(Expand("\\udb[2:5:3]"), "<<\\udb[2:5:3]>>");
}

// Without a "]" the number is still read, but only the two-byte head ("\\v", "\\c", "\\m" and so
// on) is replaced, so the bracket and digits remain: "\\v[5" gives "42[5". The heading names the
// code; several codes share a heading, as the table shows.
TEST_F(ExpandTextCodesTest, AMissingBracketIsReportedAndOnlyTheFirstTwoBytesAreReplaced) {
  SetNumber(2000005, 42);
  EXPECT_EQ(Expand("\\v[5"), "42[5");
  EXPECT_EQ(Reports(), std::vector<LoggedCall>{Report("エラー：\\v[の「]」が見つかりません")});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\\v3[1", "エラー：\\v?の「]」が見つかりません"},
      {"\\s[1", "エラー：\\sの「]」が見つかりません"},
      {"\\self[1", "エラー：\\selfの「]」が見つかりません"},
      {"\\cself[1", "エラー：\\cselfの「]」が見つかりません"},
      {"\\sys[1", "エラー：\\sysの「]」が見つかりません"},
      {"\\sysS[1", "エラー：\\sysSの「]」が見つかりません"},
      {"\\pic[1", "エラー：\\pic[の「]」が見つかりません"},
      {"\\c[1", "エラー：\\cの「]」が見つかりません"},
      {"\\font[1", "エラー：\\fontの「]」が見つかりません"},
      {"\\f[1", "エラー：\\fの「]」が見つかりません"},
      {"\\m[1", "エラー：\\mの「]」が見つかりません"},
      {"\\-[1", "エラー：\\-の「]」が見つかりません"},
      {"\\sp[1", "エラー：\\spの「]」が見つかりません"},
      {"\\space[1", "エラー：\\spaceの「]」が見つかりません"},
      {"\\i[1", "エラー：\\iの「]」が見つかりません"},
      {"\\iS[1", "エラー：\\iの「]」が見つかりません"},
      {"\\mx[1", "エラー：\\mxの「]」が見つかりません"},
      {"\\my[1", "エラー：\\myの「]」が見つかりません"},
      {"\\ax[1", "エラー：\\axの「]」が見つかりません"},
      {"\\ay[1", "エラー：\\ayの「]」が見つかりません"},
      {"\\wE[1", "エラー：\\wE[の「]」が見つかりません"},
      {"\\cE[1", "エラー：\\cE[の「]」が見つかりません"},
      {"\\cS[1", "エラー：\\cS[の「]」が見つかりません"},
      {"\\isize[1", "エラー：\\isize[の「]」が見つかりません"},
      {"\\bx[1", "エラー：\\bx[の「]」が見つかりません"},
      {"\\f+[1", "エラー：\\f+[の「]」が見つかりません"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    ClearRecordedCalls();
    const std::string expanded = Expand(text);
    // Only the tail is compared: whatever the head became, every byte after the first two must
    // survive unchanged.
    EXPECT_EQ(expanded.substr(expanded.size() - (text.size() - 2)), text.substr(2));
    EXPECT_EQ(Reports(), std::vector<LoggedCall>{Report(message)});
  }
  // \\c[1 and \\m[1 still produce a complete sequence for the value 1 before the leftover "[1".
  EXPECT_EQ(Expand("\\c[1"), Bytes({1, 6, 2, 0x0E, 0x0E, 0x0F, 1}) + "[1");
  EXPECT_EQ(Expand("\\m[1"), Bytes({1, 5, 4, 0x0E, 0x0F, 1}) + "[1");
}

// A database code with no "]" is left whole and gets its own heading. Unlike the codes above, it
// reads no string variable.
TEST_F(DatabaseCodes, ADatabaseCodeWithoutItsBracketStaysAsTyped) {
  EXPECT_EQ(Expand("\\udb[2:5"), "\\udb[2:5");
  EXPECT_EQ(Reports(), std::vector<LoggedCall>{Report("エラー：\\?dbの「]」が見つかりません")});
  EXPECT_EQ(LoggedCallsNamed("GetStringVariable"), std::vector<LoggedCall>{});
}

// A message's first line starting with "@" sets system variable 0 and is removed along with its
// line break. Spaces and a sign are accepted, and an empty number gives 0. Nine digits pass, but
// "1234567890" is reported as likely containing other text and stores 0 over the earlier 8.
TEST_F(ExpandTextCodesTest, AMessagesFirstLineNumbersItThroughSystemVariableZero) {
  EXPECT_EQ(Message("@12\r\nHello"), "Hello");
  EXPECT_EQ(gVariables.GetSystemVariable(0), 12);
  EXPECT_EQ(Message("@ -3\nA"), "A");
  EXPECT_EQ(gVariables.GetSystemVariable(0), -3);
  EXPECT_EQ(Message("@123456789\nB"), "B");
  EXPECT_EQ(gVariables.GetSystemVariable(0), 123456789);
  EXPECT_EQ(Message("@\n5"), "5");
  EXPECT_EQ(gVariables.GetSystemVariable(0), 0);
  EXPECT_EQ(Reports(), std::vector<LoggedCall>{});
  gVariables.SetSystemVariable(0, 8);
  EXPECT_EQ(Message("@1234567890\nC"), "C");
  EXPECT_EQ(Reports(), std::vector<LoggedCall>{Report(
                           "＠後に数字だけでなく、文字が入っている可能性があります", "", "")});
  EXPECT_EQ(gVariables.GetSystemVariable(0), 0);
  const std::string head = "<C>";
  const std::string tail = "\\v[1]";
  SetNumber(2000001, 6);
  // The head is expanded before the text and the tail after it, its \\v[1] giving 6. "@7" with no
  // line break is a whole first line, so nothing is left between head and tail.
  EXPECT_EQ(Message("@7", &head, &tail), Bytes({1, 2, 20}) + "6");
  EXPECT_EQ(Message("@3\nmid", &head, nullptr), Bytes({1, 2, 20}) + "mid");
  // A tail is added even when the head pointer is null.
  EXPECT_EQ(Message("x", nullptr, &tail), "x6");
  // Without the message flag "@" is text; without the head-and-tail flag the
  // head and tail are not used.
  EXPECT_EQ(ExpandTextCodes("@1\nA", 0, 0, 0, false, false, &head, &tail, false), "@1\nA");
}

}  // namespace
