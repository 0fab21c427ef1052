// Command 270 manages the party of six: member 1 the player, 2 to 6 the
// followers, each shown by its graphic (empty: absent). Command 281 scrolls
// the map view or locks it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/interpreter/EventInterpreter.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

// Member 1 is gPlayer and members 2 to 6 are gPlayer.Followers[0] to [4], so every loop below runs
// from 1 to this count.
constexpr int kMemberCount = 6;
// Bit 8 of the flags word: the name is read from the string variable in operand 3 instead of the
// command's first string.
constexpr int32_t kNameFromVariable = 1 << 8;
// Held in the low four bits of the flags word; kWholeParty takes its sub-operation from bits 4 to
// 7 instead of a member number.
enum PartyOperation : int32_t { kRemove = 0, kInsert = 1, kReplace = 2, kRemoveByName = 3,
                                kWholeParty = 4 };

// Member 1 to 6; null for a follower a damaged save left out.
Game_Character* Member(int number) {
  if (number == 1) return &gPlayer;
  // A number below 2 wraps to a huge index here, so member 0 or a negative number also comes back
  // null.
  const size_t index = static_cast<size_t>(number - 2);
  return index < gPlayer.Followers.size() ? &gPlayer.Followers[index] : nullptr;
}

std::string MemberGraphic(int number) {
  const Game_Character* member = Member(number);
  // A missing follower reads as an empty graphic, the same as an empty slot.
  return member != nullptr ? member->GraphicName : std::string();
}

void SetMemberGraphic(int number, const std::string& name) {
  // Writes to a missing follower are dropped.
  if (Game_Character* member = Member(number)) member->SetGraphic(name);
}

void ReplaceEverywhere(std::string& text, const std::string& from, const std::string& to) {
  // Each search restarts at the front, so text made by a replacement is searched again; "\\\\\\\\"
  // (four backslashes) ends as one.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from)) {
    text.replace(at, from.size(), to);
  }
}

// Escaped backslashes back to backslashes, and every run of them to one.
std::string CleanGraphicName(std::string name) {
  // The escaped form is turned back first, so the backslashes it yields also join the collapse in
  // the next step.
  ReplaceEverywhere(name, std::string("\x01\x02\x01", 3), "\\");
  ReplaceEverywhere(name, "\\\\", "\\");
  return name;
}

// Members with a graphic move up in order; the rest become empty.
void CompactParty() {
  // Example: graphics A, "", B, "", "", C become A, B, C, "", "", "".
  std::vector<std::string> present;
  for (int number = 1; number <= kMemberCount; ++number) {
    std::string name = MemberGraphic(number);
    if (!name.empty()) present.push_back(std::move(name));
  }
  for (int number = 1; number <= kMemberCount; ++number) {
    const size_t index = static_cast<size_t>(number - 1);
    const std::string name = index < present.size() ? present[index] : std::string();
    // Only slots whose graphic differs get SetGraphic.
    if (MemberGraphic(number) != name) SetMemberGraphic(number, name);
  }
}

void SetPartyOpacity(int16_t opacity) {
  for (int number = 1; number <= kMemberCount; ++number) {
    if (Game_Character* member = Member(number)) member->Opacity = opacity;
  }
}

void RunWholePartyOperation(int32_t operation) {
  ScreenState& screen = gScreenState;
  switch (operation) {
    // Sub-operations: 0 compacts, 1 empties all six, 2 gathers followers, 3/4 lock or unlock them,
    // 5/6 hide or show the party, 7 saves the graphics to screen.stringList, 8 restores them, 9/10
    // switch formation on or off.
    case 0: CompactParty(); break;
    case 1:
      for (int number = 1; number <= kMemberCount; ++number) SetMemberGraphic(number, "");
      break;
    case 2: gPlayer.GatherFollowers(); break;
    case 3:
    case 4:
      gPlayer.FollowersLocked = operation == 3 ? 1 : 0;
      gPlayer.LockedDirection = 0;
      break;
    case 5: SetPartyOpacity(0); break;
    case 6: SetPartyOpacity(255); break;
    case 7:
      // The list is cut or grown to exactly six entries, so a later restore reads them by member
      // number.
      screen.stringList.resize(kMemberCount);
      for (int number = 1; number <= kMemberCount; ++number) {
        screen.stringList[static_cast<size_t>(number - 1)] = MemberGraphic(number);
      }
      break;
    case 8:
      for (int number = 1; number <= kMemberCount; ++number) {
        const size_t index = static_cast<size_t>(number - 1);
        // A list shorter than six, such as one never saved, empties the members it lacks.
        SetMemberGraphic(number, index < screen.stringList.size() ? screen.stringList[index] : "");
      }
      break;
    case 9:
    case 10: screen.FormationOn = operation == 9 ? 1 : 0; break;
    default: break;
  }
}

// A string read that yields this text makes the name be read again through a number variable.
constexpr char kErrorText[] = "<<ERROR>>";

// Map sizes whose views fit the screen without scrolling, in tiles.
constexpr int32_t kScreenTilesX = 20;
constexpr int32_t kScreenTilesY = 15;

// The scroll that centres the player on one axis, in quarter pixels.
int64_t CentredScroll(int32_t halfTile, int32_t tile, int32_t windowPixels, int32_t offset,
                      bool loops, int32_t mapTiles, int32_t screenTiles) {
  // Scale is at least 1, so a zero setting cannot divide by zero.
  const int32_t scale = std::max(1, RuntimeSettings.ScreenScale);
  // Example: halfTile 60, tile 16, window 640, scale 1, offset 0 gives (61*16 - 640)*2 = 672.
  const int64_t target =
      ((int64_t{halfTile} + 1) * tile - windowPixels / scale - 2 * int64_t{offset}) * 2;
  // A looping axis has no edges, so the target is not clamped.
  if (loops) return target;
  // Example: 50 tiles wide, 20 on screen, tile 16 gives (50-20)*16*4 = 1920; a map no wider than
  // the screen gives 0 and never scrolls.
  const int64_t most = std::max<int64_t>(0, (int64_t{mapTiles} - screenTiles) * tile * 4);
  return std::clamp<int64_t>(target, 0, most);
}

}  // namespace

bool EventInterpreter::ExecPartyCommand() {
  const EventCommand& command = *currentCommand;
  const int32_t flags = command.ArgumentAt(1);
  const int32_t operation = flags & 0xF;

  // Every follower's image index is reset from the player's before any operation, growing an empty
  // index list to one entry.
  for (Game_Character& follower : gPlayer.Followers) {
    follower.LoadedImageIndex = -1;
    if (follower.ImageIndexList.empty()) follower.ImageIndexList.resize(1);
    follower.ImageIndexList[0] = static_cast<uint8_t>(gScreenState.PlayerImageIndex);
  }

  int32_t number = 0;
  // Only these three take a member number, read through ReadNumberArg; outside 1 to 6 an error
  // window shows and the command ends without changing the party.
  if (operation == kRemove || operation == kInsert || operation == kReplace) {
    number = ReadNumberArg(command.ArgumentAt(2));
    if (number <= 0) {
      ShowErrorWindow(true, LookupMessage(u"キャラ操作エラー：「0」人目以下の値が指定されました"),
                      LookupMessage(u"この指定は「1」人目以上でなければなりません"),
                      MakeProcessingPointText());
      return true;
    }
    if (number >= kMemberCount + 1) {
      ShowErrorWindow(true, LookupMessage(u"キャラ操作エラー：「7」人目以上の値が指定されました"),
                      LookupMessage(u"この指定は「6」人目以下でなければなりません"),
                      MakeProcessingPointText());
      return true;
    }
  }

  if (operation == kRemove) {
    SetMemberGraphic(number, "");
    return true;
  }
  if (operation == kWholeParty) {
    RunWholePartyOperation((flags >> 4) & 0xF);
    return true;
  }
  // Any other operation code ends the command with no effect.
  if (operation != kInsert && operation != kReplace && operation != kRemoveByName) return true;

  std::string name;
  if ((flags & kNameFromVariable) == 0) {
    name = command.StringAt(0);
  } else {
    ReadStringArg(name, command.ArgumentAt(3));
    // The operand may name a variable that holds the string variable's id.
    if (name == kErrorText) ReadStringArg(name, ReadNumberArg(command.ArgumentAt(3)));
  }
  // Applied to names from the command and from variables alike.
  name = CleanGraphicName(std::move(name));

  if (operation == kInsert) {
    // Members number to 5 shift down one place and member 6 drops out; inserting at 2 copies 5→6,
    // 4→5, 3→4, 2→3, then sets 2.
    for (int i = kMemberCount - 1; i >= number; --i) SetMemberGraphic(i + 1, MemberGraphic(i));
    SetMemberGraphic(number, name);
  } else if (operation == kReplace) {
    SetMemberGraphic(number, name);
  } else {
    // Every member with this graphic is emptied; the gaps stay until a compact.
    for (int i = 1; i <= kMemberCount; ++i) {
      if (MemberGraphic(i) == name) SetMemberGraphic(i, "");
    }
  }
  return true;
}

bool EventInterpreter::ExecScrollCommand() {
  const EventCommand& command = *currentCommand;
  const int32_t flags = command.ArgumentAt(1);
  const int32_t operation = flags & 0xF;
  // The speed in bits 4 to 7 goes to RequestMapScroll unchanged.
  const int32_t speed = (flags >> 4) & 0xF;
  const int32_t tile = RuntimeSettings.TileSize;
  MapState& map = gMapState;

  switch (operation) {
    case 0: {
      const bool pixels = ((flags >> 9) & 1) != 0;
      // Bit 9 says the operands are pixels, divided by the tile size; otherwise they are tiles.
      const int64_t divisor = pixels ? std::max(1, tile) : 1;
      auto quarterPixels = [&](int32_t value) {
        // Tiles: 3 with tile 16 gives 3*16*2*2 = 192 quarter pixels. Pixels: 10 with tile 16 gives
        // 10*16*2/16*2 = 40.
        return static_cast<int32_t>(int64_t{value} * tile * 2 / divisor * 2);
      };
      const int32_t dx = quarterPixels(ReadNumberArg(command.ArgumentAt(2)));
      const int32_t dy = quarterPixels(ReadNumberArg(command.ArgumentAt(3)));
      map.RequestMapScroll(dx, dy, speed);
      break;
    }
    case 1: {
      const ScreenState& screen = gScreenState;
      const int64_t x = CentredScroll(gPlayer.X, tile, RuntimeSettings.WindowWidth,
                                      screen.CameraOffset[0], map.loopX != 0, map.GetMapWidth(),
                                      kScreenTilesX);
      const int64_t y = CentredScroll(gPlayer.Y, tile, RuntimeSettings.WindowHeight,
                                      screen.CameraOffset[1], map.loopY != 0, map.GetMapHeight(),
                                      kScreenTilesY);
      // The request is relative, so the target is turned into a distance from the current scroll.
      map.RequestMapScroll(static_cast<int32_t>(x - map.scrollX),
                           static_cast<int32_t>(y - map.scrollY), speed);
      break;
    }
    case 2: gScreenState.CameraLocked = 1; break;
    case 3: gScreenState.CameraLocked = 0; break;
    default: break;
  }
  // Bit 8 sets waitScroll only for the two operations that scroll; lock and unlock leave it as it
  // was.
  if (operation == 0 || operation == 1) waitScroll = static_cast<uint8_t>((flags >> 8) & 1);
  return true;
}
