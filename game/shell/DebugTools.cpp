/*
 * Copies text for the F2 key. An open choice window's highlighted choice comes first; otherwise
 * the string pictures are searched for one under the mouse, and the chosen text goes to the
 * clipboard with its control codes stripped.
 */
#include "game/shell/DebugTools.h"

#include <string>

#include "game/presentation/PictureList.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/TextWindowState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/PathUtils.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

constexpr int32_t kMouseOverProperty = 8;

}  // namespace

void CopySelectedTextToClipboard() {
  // Both the F2 setting and the clipboard setting must be at least 1. Zero or a negative value
  // turns the copy off.
  if (SelectedText_to_ClipBoard_F2 < 1 || RuntimeSettings.ClipBoard_Use < 1) return;
  std::string text;
  const int32_t choice = CurrentChoice();
  // CurrentChoice is -1 while no choice is open, and 0 to 9 index the ten ChoiceTexts.
  if (choice >= 0 && choice <= 9) {
    text = ChoiceTexts()[static_cast<size_t>(choice)];
  } else {
    bool found = false;
    // Slots are searched from the last down, so the highest-numbered match wins.
    for (int32_t index = PictureCount() - 1; index >= 0 && !found; --index) {
      const PictureSlot& slot = gPictures.slots[static_cast<size_t>(index)];
      // Skips slots that are not string pictures or whose last blend parameter is below 1.
      if (slot.stringPicture == 0 || slot.lastBlendParameter < 1) continue;
      if (GetPictureProperty(index, kMouseOverProperty) < 1) continue;
      text = slot.textObject.sourceText;
      found = true;
    }
    // With no match the clipboard is left as it was.
    if (!found) return;
  }
  CopyTextToClipboard(StripControlCodes(text));
}
