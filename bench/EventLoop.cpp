// A counted loop of 1,000,000 additions run by the event interpreter, as a
// pre-linked common event and as a map event (never linked), against the
// same loop in Lua 5.4 through its C API. Prints the three rates and the
// interpreter's times over Lua's.
#include <benchmark/benchmark.h>
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "game/interpreter/CommonCalls.h"
#include "game/shell/GameRecords.h"
#include "game/shell/SoundManager.h"
#include "platform/MessageBox.h"
#include "tests/support/InterpreterHarness.h"

namespace {

constexpr int32_t kAdditions = 1000000;
constexpr int32_t kCounter = 2000000;  // normal variable 0
// Counts from 1,000,000 up name variables: the count comes from one.
constexpr int32_t kCount = 2000001;
// Slot 1 of the common event list holds the loop; BM_LinkedCommonEvent grows the list when there
// is no slot 1.
constexpr size_t kCommon = 1;

InterpreterHarness& Harness() {
  // Built once and never deleted, so the harness outlives every benchmark. main removes its folder
  // by the same pid-based name.
  static InterpreterHarness* harness = [] {
    // The hook answers IDOK to every message box, so no dialog can stop a run.
    platform::SetMessageBoxHook([](const platform::MessageBoxRecord&) { return platform::IDOK; });
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("event-loop-bench-" + std::to_string(::getpid()));
    return new InterpreterHarness(folder.string());
  }();
  return *harness;
}

// V0 = 0; V1 = 1,000,000; loop V1 times: V0 += 1.
std::vector<EventCommand> CountedLoop() {
  return ScriptBuilder()
      .Add(121, {kCounter, 0, 0, 0x0000})
      .Add(121, {kCount, kAdditions, 0, 0x0004})
      .Add(179, {kCount})
      .Add(121, {kCounter, 1, 0, 0x0100}, {}, 1)
      .Add(498)
      .Build();
}

void RunToEnd(benchmark::State& state, const std::vector<EventCommand>& list, int32_t commonId) {
  InterpreterHarness& harness = Harness();
  harness.StartMain(list, -1, commonId);
  // At most ten frames are stepped, stopping early once the main interpreter has no command list.
  for (int frame = 0; frame < 10 && gScreenState.mainInterpreter.commandList != nullptr; ++frame) {
    harness.StepFrame();
  }
  // Each iteration checks that the counter reached 1,000,000, so a loop that stops early shows as
  // an error and not as a fast time.
  if (InterpreterHarness::Number(kCounter) != kAdditions) state.SkipWithError("the loop fell short");
}

void SetRate(benchmark::State& state) {
  // kIsIterationInvariantRate multiplies the count by the iterations and divides by the time,
  // giving additions per second.
  state.counters["additions/s"] =
      benchmark::Counter(static_cast<double>(kAdditions), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LinkedCommonEvent(benchmark::State& state) {
  if (!Harness().loaded) state.SkipWithError("the game did not load");
  if (gCommonEvents.size() <= kCommon) gCommonEvents.ResizeCommonEventList(kCommon + 1);
  gCommonEvents[kCommon].commands = CountedLoop();
  // Variables are reset before linking and the runs, so the loop starts from a known store.
  gVariables.ResetVariableStore();
  PrelinkCommonEvents();
  // The copy is taken after PrelinkCommonEvents, so every run uses the same linked commands.
  const std::vector<EventCommand> linked = gCommonEvents[kCommon].commands;
  for (auto _ : state) RunToEnd(state, linked, static_cast<int32_t>(kCommon));
  SetRate(state);
}
BENCHMARK(BM_LinkedCommonEvent)->Unit(benchmark::kMillisecond);

void BM_MapEvent(benchmark::State& state) {
  if (!Harness().loaded) state.SkipWithError("the game did not load");
  gVariables.ResetVariableStore();
  // This list is never passed to PrelinkCommonEvents, so it runs unlinked.
  const std::vector<EventCommand> list = CountedLoop();
  for (auto _ : state) RunToEnd(state, list, -1);
  SetRate(state);
}
BENCHMARK(BM_MapEvent)->Unit(benchmark::kMillisecond);

void BM_Lua(benchmark::State& state) {
  // One Lua state serves every iteration. The chunk is compiled again in each iteration, so
  // compiling counts in Lua's time.
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  const std::string chunk = "local v = 0 for i = 1, " + std::to_string(kAdditions) +
                            " do v = v + 1 end return v";
  for (auto _ : state) {
    // Any of the three checks failing ends the run; the result must be the integer kAdditions.
    if (luaL_loadstring(lua, chunk.c_str()) != LUA_OK || lua_pcall(lua, 0, 1, 0) != LUA_OK ||
        lua_tointeger(lua, -1) != kAdditions) {
      state.SkipWithError("the Lua loop failed");
      break;
    }
    // Pops the result, so the stack does not grow over the iterations.
    lua_pop(lua, 1);
  }
  lua_close(lua);
  SetRate(state);
}
BENCHMARK(BM_Lua)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("linked common event / Lua", "BM_LinkedCommonEvent", "BM_Lua");
  reporter.PrintRatio("map event / Lua", "BM_MapEvent", "BM_Lua");
  reporter.PrintRatio("map event / linked common event", "BM_MapEvent", "BM_LinkedCommonEvent");
  benchmark::Shutdown();
  // The error_code form keeps a missing folder from throwing at exit.
  std::error_code ignored;
  std::filesystem::remove_all(
      std::filesystem::temp_directory_path() / ("event-loop-bench-" + std::to_string(::getpid())), ignored);
  return 0;
}
