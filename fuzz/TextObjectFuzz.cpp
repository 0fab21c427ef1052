// Random and mutated texts through the text object's layout, in measuring and
// drawing mode, typed frame by frame, and random icon lists through their
// parser. The first byte holds the settings (bit 0 choice mode, bit 1
// pixel-doubled fonts, bit 2 data version 202, bit 3 screen scale 2, bit 4 an
// angle, bit 5 a scale, bit 6 the icon list instead of a text), the second
// the typing speed; the rest is the text. Texts come from saves and string
// variables, so nothing may read outside them whatever their sequences claim.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/data/BasicInfo.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/VariableStore.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GameFonts.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/presentation/TextObject.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SoundManager.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/RecordingGraphics.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void FuzzIconList(std::string text) {
  const size_t size = text.size();
  for (const auto& [file, number] : ParseIconList(std::move(text))) {
    Check(file.size() <= size + 10);
    Check(number > -1000 && number < 10000);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  if ((flags & 0x40) != 0) {
    FuzzIconList(std::move(text));
    return 0;
  }
  RecordingGraphics graphics;
  graphics.ClearLines();
  MessageLanguage = 0;
  SoftModeFlag = 0;
  RuntimeSettings = RuntimeSettingsBlock();
  RuntimeSettings.ScreenScale = (flags & 8) != 0 ? 2 : 1;
  gBasicInfo.shortSettings[kDataVersionSlot] = (flags & 4) != 0 ? 202 : 300;
  gBasicInfo.settingBytes[kFontDrawingModeSlot] = (flags & 2) != 0 ? 2 : 0;
  gSystemState.choiceString = "a\nb\nc";
  gSystemDatabase.kind = kSystemDBKind;
  gSystemDatabase.types.resize(13);
  gSystemDatabase.types[12].fieldCodes = {1000, 1001, 1002};
  gSystemDatabase.types[12].entries.assign(3, DBEntry());
  gSystemDatabase.types[12].entries[1].numbers = {10, -20, 300};
  gFontFaces = FontHandleCache();
  SetupFontFaces();

  TextObject object;
  object.sourceText = text;
  object.choiceMode = (flags & 1) != 0;
  object.typingSpeed = 1 + data[1];
  const double angle = (flags & 0x10) != 0 ? 0.7 : 0.0;
  const double scale = (flags & 0x20) != 0 ? 1.5 : 1.0;
  object.MeasureTextObject();
  for (int frame = 0; frame < 40 && !object.IsFullyTyped(); ++frame) {
    object.StepTyping(frame % 7 == 0);
    object.keyWaitActive = object.keyWaitActive && frame % 5 != 0;
    object.DrawTextObject(true, angle, scale, scale);
    Check(object.readPosition >= 0 && object.readPosition <= static_cast<int32_t>(text.size()));
  }
  object.showAll = true;
  object.lastLaidOutText.clear();
  object.DrawTextObject(true, angle, scale, scale);
  object.MeasureTextObject();
  Check(object.lineWidths.size() == object.lineTops.size());
  Check(object.readPosition <= static_cast<int32_t>(text.size()));
  for (int32_t handle : gFontFaces.handleLists[0][0][0]) Check(handle >= 0);
  ClearRecordedCalls();
  return 0;
}
