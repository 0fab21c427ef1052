// The string operation command (code 122): assigns, appends, cuts lines and
// characters, searches, removes and replaces inside texts, and opens the
// keyboard text entry. Every result is expanded once more before it is
// stored; a number target takes the text's leading integer.
#include "game/interpreter/StringCommand.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "Main/CharCode.h"
#include "game/data/BasicInfo.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/VariableStore.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

// These are values of flags & 0x40F00, which covers bits 8 to 11 and bit 18. For example, flags
// 0x40112 give operation 0x40100 and source 2, and bit 4 makes the target come from ReadNumberArg.
enum StringOperation : int32_t {
  kAssign = 0x0,
  kAppend = 0x100,
  kCopyFirstLine = 0x200,
  kCutFirstLine = 0x300,
  kCutFirstCharacter = 0x400,
  kRemove = 0x800,
  kReplace = 0x900,
  kBefore = 0xA00,
  kAfter = 0xB00,
  kAppendAlias = 0xF00,
  kStripCodes = 0x40000,
  kCutLastCharacter = 0x40100,
};

// Sources sit in flags bits 0 to 3, where 0 is the command's own text; the two bits below apply
// only to keyboard entry.
constexpr int32_t kFromVariable = 1;
constexpr int32_t kFromChosenVariable = 2;
constexpr int32_t kFromKeyboard = 3;
constexpr int32_t kEscapeCancels = 0x1000;
constexpr int32_t kStartWithTarget = 0x2000;

// Data older than 230, or with dataEncoding other than 1, gets the entry length scaled by 3/2.
constexpr int kWideTextVersion = 230;
constexpr int32_t kShortestEntry = 4;
constexpr int32_t kLongestEntry = 5000;
constexpr int kSmoothedFontType = 2;

const std::string kEscapedBackslash = "\x01\x02\x01";

// These operations start from the target's text: old is read now and placed before the result, so
// the other operations replace the target.
bool ReadsOldValue(int32_t operation) {
  switch (operation) {
    case kAppend:
    case kWriteFileOperation:
    case kRemove:
    case kReplace:
    case kBefore:
    case kAfter:
    case kAppendAlias:
      return true;
    default:
      return false;
  }
}

std::string WithoutCarriageReturns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// Bytes of the UTF-8 character at the position (at least 1).
int Utf8CharBytes(const std::string& text, size_t position) {
  return std::max(1, CodeCharBytes(CharCodeUtf8, text.c_str() + position));
}

// Where the last character of the text starts. A control sequence is one
// character; its length byte counts unsigned and one cut short by the end
// runs to the end.
size_t LastCharacterStart(const std::string& text) {
  // For "a" followed by a sequence start, length byte 3 and two more bytes, the walk steps 1 and
  // then 4 and answers 1; an empty text answers 0.
  size_t start = 0;
  for (size_t position = 0; position < text.size();) {
    start = position;
    size_t step;
    if (text[position] == kControlSequenceStart) {
      step = position + 1 < text.size()
                 ? static_cast<size_t>(static_cast<uint8_t>(text[position + 1])) + 1
                 : 1;
    } else {
      step = static_cast<size_t>(Utf8CharBytes(text, position));
    }
    position += std::min(step, text.size() - position);
  }
  return start;
}

}  // namespace

// Returns false only while another text entry is open; every other path returns true, including
// file steps that store nothing.
bool EventInterpreter::ExecStringOperationCommand() {
  const EventCommand& command = *currentCommand;
  const int32_t flags = command.ArgumentAt(2);
  const int32_t source = flags & 0xF;
  const int32_t operation = flags & 0x40F00;
  const int32_t sourceOperand = command.ArgumentAt(3);
  const int32_t targetId = (flags & 0x10) ? ReadNumberArg(command.ArgumentAt(1))
                                          : command.ArgumentAt(1);
  auto expand = [&](const std::string& text) {
    return ExpandTextCodes(text, eventId, commonId, mapId, false, false, nullptr, nullptr, false);
  };
  // The source variable that the cuts write back to.
  auto lineSource = [&] {
    if (source == kFromChosenVariable && IsNumberVariableId(sourceOperand)) {
      return ReadNumberArg(sourceOperand);
    }
    return sourceOperand;
  };
  auto characterSource = [&] {
    if (source != kFromChosenVariable) return sourceOperand;
    std::string probe;
    return ReadStringArg(probe, sourceOperand) == "<<ERROR>>" ? ReadNumberArg(sourceOperand)
                                                               : sourceOperand;
  };
  const bool hasSourceVariable = source == kFromVariable || source == kFromChosenVariable;

  std::string old;
  if (ReadsOldValue(operation)) ReadStringArg(old, targetId);
  std::string value;
  switch (source) {
    case 0: value = expand(command.StringAt(0)); break;
    case kFromVariable: ReadStringArg(value, sourceOperand); break;
    case kFromChosenVariable:
      ReadStringArg(value,
                    IsNumberVariableId(sourceOperand) ? ReadNumberArg(sourceOperand) : sourceOperand);
      break;
    case kFromKeyboard: {
      // One text entry at a time in the whole game: wait for the open one.
      if (gSystemState.interpreterValue != 0) return false;
      // Both values mark the entry as open, so another keyboard step waits.
      gSystemState.interpreterValue = 1;
      gScreenState.interpreterValue = 1;
      GraphicsPort& port = Graphics();
      port.SetDefaultFontSize(RuntimeSettings.ScreenScale * gScreenState.fontSize);
      // Face slot 4 is the entry box's: the face a game or its save asked
      // for when installed, else the language's default face.
      port.SetDefaultFontName(gScreenState.fontFace, -1);
      // The thickness the game's text is drawn with.
      port.SetDefaultFontThickness(gScreenState.textValueB);
      port.SetDefaultFontType(gBasicInfo.SettingByte(kFontDrawingModeSlot) == 0 ? kSmoothedFontType
                                                                                 : 0);
      port.SetImeUseFlag(1);
      // In 64 bits: half as much again of a huge length is still huge.
      int64_t length = ReadNumberArg(sourceOperand);
      if (gBasicInfo.DataVersion() < kWideTextVersion || gBasicInfo.dataEncoding != 1) {
        // A length of 100 becomes 150. After scaling, the length is clamped, so 2 (scaled to 3)
        // becomes 4 and 10000 becomes 5000.
        length = length * 3 / 2;
      }
      textEntryMaxLength = static_cast<int32_t>(
          std::clamp<int64_t>(length, kShortestEntry, kLongestEntry));
      const int escapeCancels = (flags & kEscapeCancels) ? 1 : 0;
      textEntryHandle = port.CreateKeyInput(textEntryMaxLength, escapeCancels, 0, 0, 0, 0);
      ownsTextEntry = true;
      // escapeIgnored is the reverse of escapeCancels.
      escapeIgnored = 1 - escapeCancels;
      port.ActivateKeyInput(textEntryHandle);
      if (flags & kStartWithTarget) {
        std::string preset;
        ReadStringArg(preset, targetId);
        // The preset is read before this call overwrites the target.
        port.SetKeyInputText(ReplaceAll(preset, kEscapedBackslash, "\\"), textEntryHandle);
      }
      textEntryTarget = targetId;
      // old moves to textEntryText and is cleared, so this call stores only the expanded empty
      // value into the target.
      textEntryText = old;
      old.clear();
      break;
    }
    default: break;
  }

  switch (operation) {
    case kCopyFirstLine:
    case kCutFirstLine: {
      // With CR removed, "ab\r\ncd" becomes "ab\ncd": the cut writes "cd" back to the source and
      // keeps "ab". Without a line break the source gets "" and the value stays whole.
      value = WithoutCarriageReturns(std::move(value));
      const int position = FindSkippingCodes(value, "\n", 0);
      if (operation == kCutFirstLine && hasSourceVariable) {
        WriteStringArg(lineSource(), position < 0 ? std::string() : value.substr(position + 1));
      }
      if (position >= 0) value.resize(static_cast<size_t>(position));
      break;
    }
    case kCutFirstCharacter: {
      const int length = static_cast<int>(value.size());
      int bytes = CodeCharBytes(CharCodeUtf8, value.c_str());
      if (!value.empty() && value[0] == kControlSequenceStart) {
        // A sequence's length byte is read signed here. A negative count opens the error window,
        // and the value then falls back to one byte, or 0 for an empty text.
        bytes = (length >= 2 ? static_cast<int8_t>(value[1]) : 0) + 1;
      }
      bytes = std::min(bytes, length);
      if (bytes < 0) {
        ShowErrorWindow(true,
                        LookupMessage(u"【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性があります(内部処理はUTF-8)"),
                        value, MakeProcessingPointText());
      }
      bytes = std::max(bytes, std::min(1, length));
      // The rest goes back to the source before the value is cut to its first character.
      if (hasSourceVariable) WriteStringArg(characterSource(), value.substr(static_cast<size_t>(bytes)));
      value.resize(static_cast<size_t>(bytes));
      break;
    }
    case kCutLastCharacter: {
      const size_t start = LastCharacterStart(value);
      // The source keeps all but the last character, and the value becomes that character.
      if (hasSourceVariable) WriteStringArg(characterSource(), value.substr(0, start));
      value.erase(0, start);
      break;
    }
    case kStripCodes:
      // old is never read for this operation, so the result is the stripped value alone.
      old.clear();
      value = StripControlCodes(value);
      break;
    case kRemove:
    case kReplace:
    case kBefore:
    case kAfter: {
      std::string search = value;
      if (operation == kBefore || operation == kAfter) search = WithoutCarriageReturns(search);
      // Each plain backslash of the target becomes the escaped form, and the next search starts
      // past it, so the inserted bytes are not seen again.
      for (int p = FindSkippingCodes(old, "\\", 0); p >= 0;
           p = FindSkippingCodes(old, "\\", p + static_cast<int>(kEscapedBackslash.size()))) {
        old.replace(static_cast<size_t>(p), 1, kEscapedBackslash);
      }
      const int searchLength = static_cast<int>(search.size());
      if (operation == kRemove) {
        // Each search restarts at 0, so a match formed by a removal is removed too: removing "ab"
        // from "aabb" gives "ab" and then "".
        for (int p = FindSkippingCodes(old, search, 0); p >= 0; p = FindSkippingCodes(old, search, 0)) {
          old.erase(static_cast<size_t>(p), search.size());
        }
      } else if (operation == kReplace) {
        const std::string replacement = expand(command.StringAt(1));
        for (int p = FindSkippingCodes(old, search, 0); p >= 0;
             p = FindSkippingCodes(old, search, p + static_cast<int>(replacement.size()))) {
          old.replace(static_cast<size_t>(p), search.size(), replacement);
        }
      } else {
        const int p = FindSkippingCodes(old, search, 0);
        if (p < 0) {
          // For "key=val" and "=", before gives "key" and after gives "val"; without a match the
          // target gets "<<NotFound>>".
          old = "<<NotFound>>";
        } else if (operation == kBefore) {
          old.resize(static_cast<size_t>(p));
        } else {
          old.erase(0, static_cast<size_t>(p + searchLength));
        }
      }
      // value is cleared so the stored result is old alone.
      value.clear();
      break;
    }
    case kQueryOrReadOperation:
    case kWriteFileOperation:
    case kListFolderOperation:
    case kBase64Operation:
      // False from the file step ends the command without storing anything; writing a file always
      // does so.
      if (!RunStringFileStep(*this, command, operation, old, value)) return true;
      break;
    default: break;  // assign and append, with their aliases
  }

  // old is empty for operations outside ReadsOldValue and after keyboard entry, so there the
  // result is expand(value) alone.
  const std::string result = old + expand(value);
  if (IsNumberVariableId(targetId)) {
    WriteNumberArg(targetId, LeadingInteger(result));
  } else {
    WriteStringArg(targetId, result);
  }
  return true;
}
