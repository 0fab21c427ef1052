// The text codes of the game's texts and the control sequences they expand
// into: 0x01, a byte n counting the bytes after the 0x01, the code and its
// argument bytes. Numbers are written in base 64 with 14 added to every digit,
// so no argument byte is 0x00, 0x01, LF or CR; some codes end with one more
// byte 1. Code that walks such a text steps over a sequence as n + 1 bytes.
// Every function here is a pure function of its inputs, except the two
// expanders, which read the game's variables and report faulty codes (main
// thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr char kControlSequenceStart = 0x01;

// The code byte of a control sequence, named after the text code it is
// written for. 0, 8, 10, 13 and 28 are not used.
enum ControlCode : uint8_t {
  kEscapedBackslashCode = 1,  // "\\"
  kColorCode = 2,             // "\c["
  kFontSizeCode = 3,          // "\f["
  kLineHeightCode = 4,        // "\m["
  kEdgeOnCode = 5,            // "\E"
  kEdgeOffCode = 6,           // "\N"
  kLetterTighteningCode = 7,  // "\-["
  kRubyCode = 9,              // "\r["
  kInstantOffCode = 11,       // "\<"
  kSpeedCode = 12,            // "\sp["
  kShortWaitCode = 14,        // "\."
  kKeyWaitCode = 15,          // "\!"
  kAutoCloseCode = 16,        // "\^"
  kFontFaceCode = 17,         // "\font["
  kLineSpaceCode = 18,        // "\space["
  kLeftAlignCode = 19,        // "<L>"
  kCentreAlignCode = 20,      // "<C>"
  kRightAlignCode = 21,       // "<R>"
  kIconCode = 22,             // "\i["
  kImageCode = 23,            // "\img["
  kMoveXCode = 24,            // "\mx["
  kMoveYCode = 25,            // "\my["
  kAntiAliasOnCode = 26,      // "\A+"
  kAntiAliasOffCode = 27,     // "\A-"
  kAbsoluteXCode = 29,        // "\ax["
  kAbsoluteYCode = 30,        // "\ay["
  kSmallIconCode = 31,        // "\iS["
  kInstantOnCode = 32,        // "\>"
  kEdgeColorCode = 33,        // "\cE["
  kSmallImageCode = 34,       // "\imgS["
  kEdgeWidthCode = 35,        // "\wE["
  kShadowColorCode = 36,      // "\cS["
  kImageSizeCode = 37,        // "\isize["
  kBaseXCode = 38,            // "\bx["
  kFontSizeStepCode = 39,     // "\f+["
  kShadowOnCode = 40,         // "\sh+"
  kShadowOffCode = 41,        // "\sh-"
};

// What ScanTextCodes found at a position: 1 "\\", 2 a backslash that begins
// no code, 10..52 value codes, 100 a CR byte, above 100 layout codes (150
// "\pic["). Only ExpandTextCodes reads them.
using TextCodeKind = int32_t;
constexpr TextCodeKind kEscapedBackslashKind = 1;
constexpr TextCodeKind kLoneBackslashKind = 2;
constexpr TextCodeKind kFirstValueKind = 10;
constexpr TextCodeKind kLastValueKind = 52;
constexpr TextCodeKind kCarriageReturnKind = 100;

// Appends the byte position and kind of every text code of the text, in text
// order, to the two lists. With valuesOnly only the value codes are recorded;
// escaped backslashes and alignment tags are still stepped over.
void ScanTextCodes(const std::string& text, std::vector<int32_t>& positions,
                   std::vector<TextCodeKind>& kinds, bool valuesOnly);

// Old saves (before version 125) hold control sequences in an older two-byte
// form; this rewrites them into the current one. Only for text read from such
// saves: current text would be corrupted by it.
std::string UpgradeControlSequences(std::string_view text);

// For texts about to be used as file names or stored as plain strings: the
// no-argument sequences go back to their escape text, the positional ones of
// six bytes are removed, every other sequence stays.
std::string ControlSequencesToEscapes(std::string_view text);

// Escaped backslashes back to plain ones, for the debug window and its log.
std::string RestoreBackslashes(std::string_view text);

// Expands the text codes of a text at the moment a command runs: value codes
// become the current values, layout codes control sequences, CR bytes go.
// eventId, commonEventId and mapId are the running interpreter's (for
// "\self[" and "\cself["). valuesOnly expands only the value codes.
// headAndTail puts head and tail (each may be null) around the text first;
// message takes a first line "@n" as the number for system variable 0.
// Faulty codes are reported and the expansion goes on.
std::string ExpandTextCodes(std::string text, int32_t eventId, int32_t commonEventId,
                            int32_t mapId, bool valuesOnly, bool headAndTail,
                            const std::string* head, const std::string* tail, bool message);

// ExpandTextCodes for a text from outside the game (a server's answer), whose
// codes could make it grow without end: nothing when the text would pass
// `limit` bytes at any point of the expansion. Both take time in step with
// the text and what is inserted into it (only a code without its "]", which
// is reported, reads on to the end of the text).
std::optional<std::string> ExpandTextCodesWithin(size_t limit, std::string text, int32_t eventId,
                                                 int32_t commonEventId, int32_t mapId,
                                                 bool valuesOnly, bool headAndTail,
                                                 const std::string* head, const std::string* tail,
                                                 bool message);
