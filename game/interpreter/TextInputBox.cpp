// The text-input box: the entry of the innermost interpreter, drawn with the
// colours of system-database type 12 and the font that the text-entry font
// setting chooses.
#include "game/interpreter/TextInputBox.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "game/data/Database.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/map/Game_Event.h"
#include "game/map/MapState.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

// System-database type whose data 10, 11 and 12 hold the text, cursor and composition colours,
// each as red, green and blue in fields 0 to 2.
constexpr int32_t kColourType = 12;
// Keeps a key-input colour as it is.
constexpr uint64_t kKeepColour = ~uint64_t{0};

// Negative components read as 0; no upper bound is applied here, so each field goes to
// MakeColorCode as read once it is 0 or more.
uint64_t BoxColour(GraphicsPort& port, int32_t data) {
  auto component = [&](int32_t field) {
    return std::max(0, gSystemDatabase.ReadDBInt(kColourType, data, field));
  };
  const int red = component(0), green = component(1), blue = component(2);
  return port.MakeColorCode(red, green, blue);
}

}  // namespace

void EventInterpreter::DrawTextInputBox() {
  // Walks the first-child chain to its end; only that interpreter's entry is drawn, and a
  // textEntryHandle of 0 means it has none open.
  const EventInterpreter* innermost = this;
  while (!innermost->children.empty()) innermost = &innermost->children.front();
  if (innermost->textEntryHandle == 0 || !GraphicsPortInstalled()) return;

  GraphicsPort& port = Graphics();
  const uint64_t text = BoxColour(port, 10);
  const uint64_t cursor = BoxColour(port, 11);
  const uint64_t composition = BoxColour(port, 12);
  // Of the 17 colour slots, the cursor colour fills the third, composition the fifth and seventh,
  // text the other first seven; slots 8 to 10 are 0 and the last seven keep their current colours.
  port.SetKeyInputColors({text, text, cursor, text, composition, text, composition, 0, 0, 0,
                          kKeepColour, kKeepColour, kKeepColour, kKeepColour, kKeepColour,
                          kKeepColour, kKeepColour});

  // Plain, smoothed, edged, smoothed with edge.
  constexpr std::array<int, 4> kFontTypes{0, 34, 1, 35};
  // inputBoxValue indexes kFontTypes; a value out of range, such as -1 or 4, leaves the port's
  // default font type as it was.
  const int32_t font = gScreenState.inputBoxValue;
  if (font >= 0 && font < static_cast<int32_t>(kFontTypes.size())) {
    port.SetDefaultFontType(kFontTypes[static_cast<size_t>(font)]);
  }
  // The box size is given in game pixels and scaled to the draw target, e.g. (100, 50) at scale 2
  // becomes (200, 100).
  const int scale = RuntimeSettings.ScreenScale;
  port.DrawKeyInputTextAt(gScreenState.textInputBoxSize[0] * scale,
                          gScreenState.textInputBoxSize[1] * scale,
                          innermost->textEntryHandle, 1);
}

void DrawTextInputBoxes() {
  // Only the first interpreter of each holder is asked, because DrawTextInputBox descends into its
  // children itself.
  gScreenState.mainInterpreter.DrawTextInputBox();
  for (Game_Event& event : gMapState.events) {
    if (!event.Interpreters.empty()) event.Interpreters.front().DrawTextInputBox();
  }
  for (CommonEventRunner& runner : gMapState.parallelCommonEvents) {
    if (!runner.interpreters.empty()) runner.interpreters.front().DrawTextInputBox();
  }
}
