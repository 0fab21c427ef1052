// Random texts through the text-code functions: the scanner in both modes, the
// legacy upgrade, the escapes, the backslash restore and the expander with
// every flag. The first byte holds the flags; the rest is the text, then,
// after 0x00 bytes, the head and the tail text. Texts also come from saves, so
// nothing may read outside them whatever their sequences claim.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "game/shell/GameRecords.h"
#include "game/shell/SoundManager.h"
#include "game/presentation/SystemState.h"
#include "game/presentation/ScreenState.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/data/CommonEvent.h"
#include "game/data/BasicInfo.h"
#include "game/data/Database.h"
#include "game/interpreter/VariableStore.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/doubles/CallLog.h"
#include "game/presentation/PictureList.h"
#include "game/shell/GameRecords.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void Prepare() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  MessageLanguage = 0;
  gUserDatabase.types.resize(2);
  gUserDatabase.definitions.resize(2);
  gUserDatabase.definitions[1].name = "\\c[3]type";
  gUserDatabase.definitions[1].dataNames = {"\\v[1]", "\\udb[1:0]", "\\s[1]<C>"};
  // Inserted texts that hold codes of their own, for the second pass.
  // Two normal variables.
  gSystemDatabase.types.assign(16, DBType());
  gSystemDatabase.types[14].entries.resize(2);
  gVariables.ResetVariableStore();
  gVariables.SetStringVariable(3000001, nullptr, "\\c[2]\\s[1]\\udb[1:1]\r");
  gVariables.SetStringVariable(1001000100, nullptr, "\\udb[1:2:0]\\v[");
  gVariables.SetNumberVariable(2000001, 2000001, nullptr);
  gPictures.slots.emplace_back();
  gPictures.slots.back().number = 1;
  gPictures.slots.back().fileName = "\\pic[1]";
}

void CheckScan(const std::string& text) {
  std::vector<int32_t> positions;
  std::vector<TextCodeKind> kinds;
  ScanTextCodes(text, positions, kinds, false);
  Check(positions.size() == kinds.size());
  std::vector<int32_t> valuePositions;
  std::vector<TextCodeKind> valueKinds;
  for (size_t i = 0; i < positions.size(); ++i) {
    Check(positions[i] >= 0 && static_cast<size_t>(positions[i]) < text.size());
    Check(i == 0 || positions[i] > positions[i - 1]);
    Check(kinds[i] == 1 || kinds[i] == 2 || (kinds[i] >= 10 && kinds[i] <= 52) ||
          (kinds[i] >= 100 && kinds[i] <= 150));
    if (kinds[i] >= kFirstValueKind && kinds[i] <= kLastValueKind) {
      valuePositions.push_back(positions[i]);
      valueKinds.push_back(kinds[i]);
    }
  }
  // Both modes walk alike; values-only only records less.
  std::vector<int32_t> onlyPositions;
  std::vector<TextCodeKind> onlyKinds;
  ScanTextCodes(text, onlyPositions, onlyKinds, true);
  Check(onlyPositions == valuePositions && onlyKinds == valueKinds);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Prepare();
  ClearRecordedCalls();
  const uint8_t flags = size > 0 ? data[0] : 0;
  const std::string_view rest =
      size > 1 ? std::string_view(reinterpret_cast<const char*>(data + 1), size - 1)
               : std::string_view();
  const size_t headStart = rest.find('\0');
  const std::string text(rest.substr(0, headStart));
  std::string head;
  std::string tail;
  if (headStart != std::string_view::npos) {
    const std::string_view after = rest.substr(headStart + 1);
    const size_t tailStart = after.find('\0');
    head = std::string(after.substr(0, tailStart));
    if (tailStart != std::string_view::npos) tail = std::string(after.substr(tailStart + 1));
  }

  CheckScan(text);
  const bool hasSequence = text.find('\x01') != std::string::npos;
  const std::string upgraded = UpgradeControlSequences(text);
  Check(hasSequence || upgraded == text);
  CheckScan(upgraded);
  const std::string escaped = ControlSequencesToEscapes(text);
  Check(hasSequence || escaped == text);
  const std::string restored = RestoreBackslashes(text);
  Check(hasSequence || restored == text);

  TestPlayFlag = (flags >> 5) & 1;
  RuntimeSettings.WindowWidth = (flags & 0x40) ? 40000 : 640;
  const bool valuesOnly = flags & 1;
  const bool headAndTail = flags & 2;
  const bool message = flags & 4;
  const std::string expanded =
      ExpandTextCodes(text, static_cast<int32_t>(size), -1, 7, valuesOnly, headAndTail,
                      (flags & 8) ? &head : nullptr, (flags & 16) ? &tail : nullptr, message);
  CheckScan(expanded);
  ControlSequencesToEscapes(RestoreBackslashes(expanded));
  // A text without codes comes back as it is.
  if (!headAndTail && !(message && !text.empty() && text[0] == '@') &&
      text.find_first_of("\\<\r") == std::string::npos) {
    Check(expanded == text);
  }
  TestPlayFlag = 0;
  RuntimeSettings = RuntimeSettingsBlock();
  return 0;
}
