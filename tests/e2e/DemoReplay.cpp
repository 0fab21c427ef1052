#include "tests/e2e/DemoReplay.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>

#include "demo/DemoCommands.h"
#include "demo/DemoEvents.h"
#include "demo/DemoGame.h"
#include "tests/fixtures/CommonEventWriter.h"
#include "tests/fixtures/DataFileWriter.h"

namespace demo_replay {

namespace {

using namespace demo_commands;

// How the game last came back to the title: a runtime value that outlives
// the restart a replay starts with, so the start runs only once. 1 while the
// playback runs before the load, 2 after it.
constexpr int32_t kStartedFlag = SystemVariable(120);
constexpr int32_t kGateText = 3000000 + 1;
constexpr int32_t kGateCommon = 10;
constexpr uint8_t kParallelAlways = 0x03;
constexpr int32_t kStringRead = 0x500;

CommandContent Command(std::vector<int32_t> arguments, uint8_t indent, std::vector<std::string> strings = {}) {
  CommandContent command;
  command.arguments = std::move(arguments);
  command.indent = indent;
  command.strings = std::move(strings);
  return command;
}

CommandContent ReadTextFile(const std::string& path, uint8_t indent) {
  return Command({122, kGateText, kStringRead, 0}, indent, {path});
}

// The mark tells the test the game is here; the pipe holds it until the test
// has read the window.
void AddGate(Commands& commands, const std::string& name, uint8_t indent) {
  const std::string path = std::string(kGateFolder) + "/" + name;
  commands.push_back(ReadTextFile(path + ".mark", indent));
  commands.push_back(ReadTextFile(path, indent));
}

CommandContent LoadForReplay(int32_t slot, uint8_t indent) { return Command({220, 2, slot}, indent); }

// Ahead of the title: saves the tour's slot and the replay's slot from the
// fresh game, lets the test write the inputs into the second, and plays it.
Commands Start() {
  Commands c = {IfEqual(kStartedFlag, 0), Case(1, 0), Assign(kStartedFlag, 1, 1), Save(kTourSlot, 1),
                Save(kReplaySlot, 1)};
  AddGate(c, kStartGate, 1);
  c.push_back(LoadForReplay(kReplaySlot, 1));
  c.push_back(Wait(5, 1));
  c.push_back(BranchEnd(0));
  return c;
}

void AddTimeline(Commands& c, const std::vector<Gate>& gates, uint8_t indent) {
  int frame = 0;
  for (const Gate& gate : gates) {
    if (gate.frame > frame) c.push_back(Wait(gate.frame - frame, indent));
    frame = gate.frame;
    AddGate(c, gate.name, indent);
  }
}

CommonEventContent GateScript() {
  Commands c = {IfEqual(kStartedFlag, 1), Case(1, 0)};
  AddTimeline(c, GatesBeforeLoad(), 1);
  c.push_back(Assign(kStartedFlag, 2, 1));
  c.push_back(BranchEnd(0));
  c.push_back(IfEqual(kStartedFlag, 2));
  c.push_back(Case(1, 0));
  AddTimeline(c, GatesAfterLoad(), 1);
  c.push_back(Wait(100000, 1));
  c.push_back(BranchEnd(0));
  c.push_back(Wait(1));
  c.push_back(End());
  CommonEventContent event;
  event.id = kGateCommon;
  event.name = "Gates";
  event.trigger = kParallelAlways;
  event.conditionVariable = Variable(0);
  event.commands = std::move(c);
  return event;
}

std::vector<Gate> Every(int step, int last, const char* prefix) {
  std::vector<Gate> gates;
  for (int frame = step; frame <= last; frame += step) gates.push_back({frame, prefix + std::to_string(frame)});
  return gates;
}

}  // namespace

const std::vector<Gate>& GatesBeforeLoad() {
  static const std::vector<Gate> gates = Every(30, 3000, "a");
  return gates;
}

const std::vector<Gate>& GatesAfterLoad() {
  static const std::vector<Gate> gates = Every(30, 600, "b");
  return gates;
}

std::vector<ReplayRun> ReplayInputs() {
  std::vector<ReplayRun> runs;
  for (int pulse = 0; pulse < 400; ++pulse) {
    runs.push_back({kReplayConfirm, 1});
    runs.push_back({0, 19});
  }
  return runs;
}

bool WriteReplayDemo(const std::string& folder) {
  if (!WriteDemoGame(folder)) return false;
  std::vector<CommonEventContent> commons = DemoCommonEvents(false);
  Commands start = Start();
  Commands& title = commons.front().commands;
  title.insert(title.begin(), start.begin(), start.end());
  commons.push_back(GateScript());
  CommonEventFileContent file;
  file.events = std::move(commons);
  if (!WriteFixtureBytes(folder + "/Data/BasicData/CommonEvent.dat", WriteCommonEventFile(file))) return false;

  const std::filesystem::path gates = std::filesystem::path(folder) / kGateFolder;
  std::error_code error;
  std::filesystem::create_directories(gates, error);
  std::vector<std::string> names = {kStartGate};
  for (const auto* list : {&GatesBeforeLoad(), &GatesAfterLoad()}) {
    for (const Gate& gate : *list) names.push_back(gate.name);
  }
  for (const std::string& name : names) {
    const std::string path = (gates / name).string();
    if (!WriteFixtureBytes(path + ".mark", std::span<const uint8_t>())) return false;
    if (mkfifo(path.c_str(), 0600) != 0) return false;
  }
  return true;
}

}  // namespace demo_replay
