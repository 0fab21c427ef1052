// The effect command (code 290): picture effects, a character's colour,
// swing, pulse, opacity, pattern, height, shift and graphic, the map zoom, and
// the mask screen with the mask flags of pictures, characters and map tiles.
#include <algorithm>
#include <cstdint>
#include <string>

#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/WatchLines.h"
#include "game/map/CharacterSprite.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/GameRecords.h"

namespace {

// The low four bits of argument 1 choose one of these targets, and bits 4 to 11 choose the kind
// within it; flags 0x32, for example, give target 2 (map zoom) with kind 3.
enum EffectTarget : int32_t { kPictures = 0, kCharacter = 1, kMapZoom = 2, kMask = 3 };

// The value a timed change has reached: target - (target - start) x left / duration.
int32_t Interpolate(int32_t target, int32_t start, int32_t framesLeft, int32_t duration) {
  // The product is taken in 64 bits, and a zero duration counts as 1. Target 200, start 100, 10 of
  // 40 frames left: travelled = 100 x 10 / 40 = 25, giving 175; with no frames left the target
  // itself comes back.
  const int64_t travelled =
      (static_cast<int64_t>(target) - start) * framesLeft / std::max(duration, 1);
  return static_cast<int32_t>(target - travelled);
}

// (100 + red) x 65536 + (100 + green) x 256 + (100 + blue), each offset
// limited to -100 ... 100.
int32_t ColourWord(int32_t red, int32_t green, int32_t blue) {
  // Each channel ends up in 0 ... 200, so it fits its byte. Red 50, green -20, blue 300 give 150,
  // 80 and 200, which is 9851080; all offsets 0 give 6579300.
  auto channel = [](int32_t value) { return 100 + std::clamp(value, -100, 100); };
  return channel(red) * 65536 + channel(green) * 256 + channel(blue);
}

// Overwrites the whole DrawFlags field with 1 or 0 rather than setting one bit.
void SetCharacterMask(Game_Character& character, bool on) { character.DrawFlags = on ? 1 : 0; }

}  // namespace

bool EventInterpreter::ExecEffectCommand() {
  const EventCommand& command = *currentCommand;
  // Operands are resolved through ReadNumberArg, so a variable reference yields its value. Kind 8
  // and the mask image's argument 7 read the raw argument instead.
  auto operand = [&](size_t index) { return ReadNumberArg(command.ArgumentAt(index)); };
  const int32_t flags = command.ArgumentAt(1);
  const int32_t target = flags & 0xF;
  const int32_t kind = (flags >> 4) & 0xFF;
  // The graphic names of a character pass false here and the mask image name passes true.
  auto expandName = [&](bool valuesOnly) {
    return ExpandTextCodes(command.StringAt(0), eventId, commonId, mapId, valuesOnly, false,
                           nullptr, nullptr, false);
  };

  switch (target) {
    case kPictures: {
      const int32_t a = operand(3), b = operand(4), time = operand(2);
      const int32_t value3 = operand(7), value2 = operand(6), value1 = operand(5);
      // The two picture numbers may be given in either order; 5 and 2 become the range 2 ... 5.
      const int32_t first = std::min(a, b), last = std::max(a, b);
      ApplyPictureEffect(first, last, kind, value1, value2, value3, time);
      LogPictureWatch(first, last, LookupMessage(u"Effect"));
      break;
    }
    case kCharacter: {
      // A missing follower or unknown map event gives null, and then every character kind does
      // nothing.
      Game_Character* character = GetTargetCharacter(command.ArgumentAt(3));
      if (character == nullptr) break;
      switch (kind) {
        case 0: {
          const int32_t colour = ColourWord(operand(5), operand(6), operand(7));
          const int32_t frames = operand(2);
          // The colour word and its frame count are stored together, and the countdown starts at
          // the full count.
          character->SpriteParams[2] = colour;
          character->SpriteParams[3] = frames;
          character->Countdown = frames;
          break;
        }
        case 1: {
          character->ShakeAmplitudeX = operand(5);
          character->ShakeAmplitudeY = operand(6);
          character->ShakeSwings = operand(7);
          // The half period is at least 1, and the counter starts at two half periods: a period of
          // 5 gives a counter of 10.
          const int32_t period = std::max(operand(2), 1);
          character->ShakeHalfPeriod = period;
          character->ShakeCounter = 2 * period;
          break;
        }
        case 2:
        case 3:
          // Kinds 2 and 3 share this setup and differ only in CycleMode (1 for kind 3); the phase
          // restarts at 0 each time.
          character->CycleBase = ColourWord(operand(5), operand(6), operand(7));
          character->CycleLength = operand(2);
          character->CyclePhase = 0;
          character->CycleMode = kind == 3 ? 1 : 0;
          break;
        case 4: {
          const int32_t value = operand(5), frames = operand(2);
          // A new change starts from the value the running one has reached, not from its old
          // start. A change from 0 toward 255 over 60 frames, with 20 frames left, is at 255 - 255
          // x 20 / 60 = 170, so 170 becomes the new start.
          character->EffectStart = Interpolate(character->EffectTarget, character->EffectStart,
                                               character->EffectFramesLeft, character->EffectFrames);
          character->EffectTarget = value;
          character->EffectFramesLeft = frames;
          character->EffectFrames = frames;
          break;
        }
        case 5: character->EffectKind = operand(5); break;
        case 6: character->Height = operand(5); break;
        case 7: {
          const int32_t dx = operand(5), dy = operand(6);
          character->ShiftByPixels(dx, dy);
          break;
        }
        // Taken as written: a variable reference counts as 1.
        case 8: character->AnimMode = std::clamp(command.ArgumentAt(5), 0, 1); break;
        case 50:
        case 51: {
          // Only a character with an Id of 0 or more has its page refreshed before the graphic
          // changes.
          if (character->Id >= 0) character->RefreshPage(1);
          const std::string name = expandName(false);
          if (kind == 50) {
            character->SetGraphic(name);
          } else {
            character->SetOverlayGraphic(name, operand(5));
          }
          // The sprite's graphics are reloaded only when the character has a sprite.
          if (character->Sprite != nullptr) character->Sprite->LoadCharacterSpriteGraphics();
          break;
        }
        default:
          break;
      }
      break;
    }
    case kMapZoom: {
      // Only kind 0 changes the map zoom; any other kind is ignored.
      if (kind != 0) break;
      // The target zoom is at least 1.
      const int32_t zoomTarget = std::max(operand(7), 1);
      const int32_t frames = operand(2);
      const int32_t centreY = operand(6);
      const int32_t centreX = operand(5);
      auto& zoom = gMapState.zoom;
      const int32_t left = zoom[kZoomFramesLeft], duration = zoom[kZoomDuration];
      // As with the character effect, a new zoom begins from where the running one has reached,
      // using the old target, start, frames left and duration.
      const int32_t current = Interpolate(zoom[kZoomTarget], zoom[kZoomStart], left, duration);
      zoom[kZoomStart] = current;
      // At exactly 100 the start centre jumps straight to the new centre; at any other zoom the
      // centre also continues from its interpolated position, so the view does not jump.
      if (current == 100) {
        zoom[kZoomStartCentreX] = centreX;
        zoom[kZoomStartCentreY] = centreY;
      } else {
        zoom[kZoomStartCentreX] =
            Interpolate(zoom[kZoomTargetCentreX], zoom[kZoomStartCentreX], left, duration);
        zoom[kZoomStartCentreY] =
            Interpolate(zoom[kZoomTargetCentreY], zoom[kZoomStartCentreY], left, duration);
      }
      zoom[kZoomTargetCentreX] = centreX;
      zoom[kZoomTargetCentreY] = centreY;
      zoom[kZoomTarget] = zoomTarget;
      zoom[kZoomDuration] = frames;
      zoom[kZoomFramesLeft] = frames;
      break;
    }
    case kMask: {
      MaskScreen& mask = gMaskScreen;
      switch (kind) {
        case 0: {
          const int32_t value1 = operand(5), value2 = operand(6), value3 = operand(7);
          const int32_t time = operand(2);
          // Applies effect kind 1002 to every picture number from -2147483647 to 2147483646, then
          // clears the mask screen.
          ApplyPictureEffect(-2147483647, 2147483646, 1002, value1, value2, value3, time);
          ClearMaskScreen(mask);
          break;
        }
        case 1:
        case 2: {
          const int32_t a = operand(3), b = operand(4);
          const int32_t value1 = operand(5), value2 = operand(6), value3 = operand(7);
          const int32_t time = operand(2);
          // Kinds 1 and 2 become effect kinds 1001 and 1002 over the ordered picture range.
          ApplyPictureEffect(std::min(a, b), std::max(a, b), 1000 + kind, value1, value2, value3,
                             time);
          break;
        }
        case 3:
        case 4: {
          GraphicsPort& port = Graphics();
          // The mask layer is created on first use, and that creation is recorded with fill 0.
          // This command's own fill is recorded after it: 0 for kind 3, 1 for kind 4.
          if (mask.active == 0) {
            port.CreateMaskLayer();
            mask.active = 1;
            RecordMaskOperation(mask, -1, -1, -1, 0, std::string());
          }
          const int32_t fill = kind == 3 ? 0 : 1;
          port.FillMaskLayer(fill);
          RecordMaskOperation(mask, -1, -1, -1, fill, std::string());
          break;
        }
        case 5:
        case 6: {
          const std::string name = expandName(true);
          const int32_t x = operand(5), y = operand(6);
          // Kind 5 draws in mode 0 and kind 6 in mode 1.
          DrawMaskImage(mask, x, y, kind == 5 ? 0 : 1, command.ArgumentAt(7), name);
          break;
        }
        case 7:
        case 8: {
          const int32_t a = operand(3), b = operand(4);
          const int32_t first = std::min(a, b), last = std::max(a, b);
          const bool on = kind == 7;
          auto inRange = [&](int32_t id) { return first <= id && id <= last; };
          // Ids -3 to -7 map to follower indices 0 to 4; for id -5 the index is -3 - (-5) = 2.
          // Followers the party does not have are skipped.
          for (int32_t id = -7; id <= -3; ++id) {
            const size_t follower = static_cast<size_t>(-3 - id);
            if (inRange(id) && follower < gPlayer.Followers.size()) {
              SetCharacterMask(gPlayer.Followers[follower], on);
            }
          }
          if (inRange(-2)) SetCharacterMask(gPlayer, on);
          // Id -1 counts only when this interpreter runs for a map event.
          if (inRange(-1) && eventId != -1) {
            if (Game_Character* running = GetTargetCharacter(-1)) SetCharacterMask(*running, on);
          }
          // Every map event whose Id falls within the range gets the flag.
          for (Game_Event& event : gMapState.events) {
            if (inRange(event.Id)) SetCharacterMask(event, on);
          }
          break;
        }
        case 9: gScreenState.TileMaskSetting = 1; break;
        case 10: gScreenState.TileMaskSetting = 0; break;
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
  // Every target and kind returns true, so the command never repeats on the next frame.
  return true;
}
