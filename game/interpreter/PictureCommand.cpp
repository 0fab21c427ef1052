// The picture command (code 150): shows, moves, erases pictures or clears
// their delayed operations, for one number or a range, through the picture
// operations of the presentation layer.
#include <algorithm>
#include <string>

#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/RunLoop.h"
#include "game/interpreter/WatchLines.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/GameRecords.h"
#include "game/shell/Text.h"

namespace {

// Packed as in the red*65536 + green*256 + blue sum below, with each component 100; used when the
// command is shorter than 14 operands.
constexpr int32_t kDefaultTint = 0x646464;
// Passed by erase instead of a colour.
constexpr int32_t kTintUnchanged = 0x1000000;
// Bit 25 of the tint word: the colour is built from operands 16 to 18 instead.
constexpr int32_t kTintFromComponents = 1 << 25;

enum PictureOperation : int32_t { kShow = 0, kMove = 1, kErase = 2, kClearDelays = 3 };

// The bit fields of the command's flags word.
struct PictureCommandFlags {
  // Four-bit fields from bit 0 up and single bits 24 to 27; relative is 1 only when its field
  // holds exactly 1. Example: 0x01000012 gives operation 2, showKind 1, range set.
  explicit PictureCommandFlags(int32_t word)
      : operation(word & 0xF),
        showKind((word >> 4) & 0xF),
        blend((word >> 8) & 0xF),
        anchor((word >> 12) & 0xF),
        relative(((word >> 16) & 0xF) == 1 ? 1 : 0),
        zoomMode((word >> 20) & 0xF),
        range((word >> 24) & 1),
        scrollLink((word >> 25) & 1),
        freeTransform((word >> 26) & 1),
        tiledEdges((word >> 27) & 1) {}

  int32_t operation, showKind, blend, anchor, relative, zoomMode;
  bool range, scrollLink, freeTransform, tiledEdges;
};

// Components outside 0 to 200 are pulled to the nearer end.
int32_t ClampTintComponent(int32_t value) { return std::clamp(value, 0, 200); }

}  // namespace

bool EventInterpreter::ExecPictureCommand() {
  const std::vector<int32_t>& args = currentCommand->arguments;
  const size_t count = args.size();
  // Operands past the end of a short command read as 0.
  auto operand = [&](size_t index) { return index < count ? ReadNumberArg(args[index]) : 0; };
  // The flags word is taken raw, never through ReadNumberArg.
  const PictureCommandFlags flags(count > 1 ? args[1] : 0);
  const int32_t operation = flags.operation;

  int32_t tint = kDefaultTint;
  int32_t delay = 0;
  int32_t zoomX = 100, zoomY = 100;
  if (operation == kShow || operation == kMove) {
    if (count >= 14) {
      // A tint word is written as it is: any colour would look like a
      // variable reference.
      tint = args[13];
      if (tint & kTintFromComponents) {
        const int32_t red = ClampTintComponent(operand(16));
        const int32_t green = ClampTintComponent(operand(17));
        const int32_t blue = ClampTintComponent(operand(18));
        // Example: red 200, green 100, blue 0 give 13107200 + 25600 = 13132800.
        tint = red * 65536 + green * 256 + blue;
      }
    }
    if (count >= 15) delay = operand(14);
    // Mode 0 sets both from operand 10, 1 only Y, 2 only X, 3 X from 10 and Y from 19, 4 keeps the
    // current zoom; other modes keep 100.
    switch (flags.zoomMode) {
      case 0: zoomX = zoomY = operand(10); break;
      case 1: zoomY = operand(10); break;
      case 2: zoomX = operand(10); break;
      case 3:
        zoomX = operand(10);
        zoomY = operand(19);
        break;
      case 4: zoomX = zoomY = kKeepPictureValue; break;
      default: break;
    }
  }
  if (operation == kErase) {
    if (count >= 5) delay = operand(4);
    tint = kTintUnchanged;
  }

  // The end operand sits at a different place for each operation; ends are ordered, so 8 to 3 acts
  // on 3 to 8, and a command too short for the end acts on the start alone.
  const int32_t start = operand(2);
  int32_t first = start, last = start;
  if (flags.range) {
    size_t endIndex = 0;
    if (operation == kShow || operation == kMove) endIndex = 15;
    if (operation == kErase) endIndex = 6;
    if (operation == kClearDelays) endIndex = 3;
    if (endIndex != 0 && count > endIndex) {
      const int32_t end = operand(endIndex);
      first = std::min(start, end);
      last = std::max(start, end);
    }
  }

  if (operation >= kShow && operation <= kClearDelays) {
    // Indexed by operation, which the check above keeps within 0 to 3.
    static const char16_t* const kOperationKeys[] = {u"New", u"Move", u"Delete", u"Delay Reset"};
    std::string text = LookupMessage(kOperationKeys[operation]);
    if (operation != kClearDelays && delay >= 1) {
      text += "(" + std::string(LookupMessage(u"D")) + std::to_string(delay) + ")";
    }
    LogPictureWatch(first, last, text);
  }

  // Calls act on the pictures that exist, in number order.
  auto forEachPicture = [&](auto&& act) {
    // Starts at the index FindPictureIndex gives for first and stops at the first number past
    // last, so only existing pictures are touched.
    for (int32_t index = FindPictureIndex(first); index < PictureCount(); ++index) {
      const int32_t number = PictureNumberAt(index);
      if (number > last) break;
      if (number >= first) act(index);
    }
  };

  switch (operation) {
    case kShow: {
      const int32_t kind = flags.showKind;
      // Show kinds above 4 do nothing.
      if (kind > 4) break;
      const int32_t blend =
          flags.blend + (flags.tiledEdges ? 512 : (flags.scrollLink ? 256 : 0));
      const std::string stringArg =
          currentCommand->strings.empty() ? std::string() : currentCommand->strings[0];
      std::string name;
      // Kinds 0 and 3 use the string as written, 1 and 4 read a string variable whose id is
      // args[12] as given, and 2 expands text codes; kind 1 also writes line breaks as "\n".
      if (kind == 0 || kind == 3) {
        name = stringArg;
      } else if (kind == 1 || kind == 4) {
        std::string variable;
        name = ControlSequencesToEscapes(ReadStringArg(variable, count > 12 ? args[12] : 0));
        if (kind == 1) name = ReplaceAll(name, "\n", "\\n");
      } else {
        name = ExpandTextCodes(stringArg, eventId, commonId, mapId, false, false, nullptr,
                               nullptr, false);
      }
      // Kind 2 shows text, free transform applies only to kinds 0 and 1, and ShowPicture gets 1 as
      // its last argument for kinds 3 and 4.
      if (kind == 2) {
        const int32_t x = operand(8), y = operand(9), pattern = operand(6);
        const int32_t opacity = operand(7), frames = operand(3), angle = operand(11);
        ShowStringPicture(first, last, name, x, y, pattern, opacity, blend, frames, zoomX, zoomY,
                          angle, flags.anchor, tint, delay, flags.relative);
      } else if (flags.freeTransform && kind <= 1) {
        const int32_t a = operand(4), b = operand(5);
        const int32_t x1 = operand(8), y1 = operand(9), x2 = operand(20), y2 = operand(21);
        const int32_t x3 = operand(22), y3 = operand(23), x4 = operand(24), y4 = operand(25);
        const int32_t pattern = operand(6), opacity = operand(7), frames = operand(3);
        ShowPictureFreeTransform(first, last, name, a, b, x1, y1, x2, y2, x3, y3, x4, y4, pattern,
                                 opacity, blend, frames, kKeepPictureValue, kKeepPictureValue,
                                 kKeepPictureValue, flags.anchor, tint, delay, flags.relative);
      } else {
        const int32_t a = operand(4), b = operand(5), x = operand(8), y = operand(9);
        const int32_t pattern = operand(6), opacity = operand(7), frames = operand(3);
        const int32_t angle = operand(11);
        ShowPicture(first, last, name, a, b, x, y, pattern, opacity, blend, frames, zoomX, zoomY,
                    angle, flags.anchor, tint, delay, flags.relative, kind >= 3 ? 1 : 0);
      }
      break;
    }
    case kMove: {
      // Stores the map id and the event, common event and line of RunningInterpreter for each
      // moved picture.
      auto recordMover = [&](int32_t index) {
        RecordPictureMover(index, gMapState.mapId, RunningInterpreter.eventId,
                           RunningInterpreter.commonId, RunningInterpreter.line);
      };
      // Show hands first and last to the picture operations, while move, erase and clear act on
      // each existing picture in the range.
      if (!flags.freeTransform) {
        const int32_t angle = operand(11), frames = operand(3), blend = flags.blend;
        const int32_t opacity = operand(7), pattern = operand(6), y = operand(9), x = operand(8);
        forEachPicture([&](int32_t index) {
          MovePicture(index, x, y, pattern, opacity, blend, frames, zoomX, zoomY, angle, tint,
                      delay, flags.relative);
          recordMover(index);
        });
      } else {
        const int32_t frames = operand(3), blend = flags.blend;
        const int32_t opacity = operand(7), pattern = operand(6);
        const int32_t y4 = operand(25), x4 = operand(24), y3 = operand(23), x3 = operand(22);
        const int32_t y2 = operand(21), x2 = operand(20), y1 = operand(9), x1 = operand(8);
        forEachPicture([&](int32_t index) {
          MovePicturePartial(index, x1, y1, x2, y2, x3, y3, x4, y4, pattern, opacity, blend,
                             frames, kKeepPictureValue, kKeepPictureValue, kKeepPictureValue,
                             tint, delay, flags.relative);
          recordMover(index);
        });
      }
      break;
    }
    case kErase: {
      const int32_t frames = operand(3);
      // Erase passes kTintUnchanged as its tint, set above.
      forEachPicture([&](int32_t index) { ErasePicture(index, frames, delay, tint); });
      break;
    }
    case kClearDelays:
      forEachPicture([&](int32_t index) { ClearPictureDelayQueues(index); });
      break;
    default:
      break;
  }
  return true;
}
