// Command lists read from the input bytes, linked by the pre-link pass as a
// common event, linked a second time (which must change nothing), then run
// linked for two frames in the headless game.
#include "fuzz/InterpreterFuzzSupport.h"
#include "game/interpreter/CommonCalls.h"
#include "game/shell/GameRecords.h"
#include "game/shell/SoundManager.h"

namespace {

// The fixture's second common event carries the list.
constexpr size_t kCommon = 1;

bool SameLinks(const std::vector<EventCommand>& a, const std::vector<EventCommand>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k].arguments != b[k].arguments || a[k].jumps != b[k].jumps ||
        a[k].operands != b[k].operands) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InterpreterHarness& harness = FuzzHarness("prelink-fuzz");
  Check(gCommonEvents.size() > kCommon);
  std::vector<EventCommand> commands = ReadFuzzCommands(data, size);
  ResetFuzzGameState();
  const std::vector<EventCommand> loaded = gCommonEvents[kCommon].commands;
  gCommonEvents[kCommon].commands = std::move(commands);
  PrelinkCommonEvents();
  const std::vector<EventCommand> once = gCommonEvents[kCommon].commands;
  PrelinkCommonEvents();
  Check(SameLinks(once, gCommonEvents[kCommon].commands));
  harness.StartMain(once, -1, static_cast<int32_t>(kCommon));
  RunFuzzFrames(harness);
  gCommonEvents[kCommon].commands = loaded;
  return 0;
}
