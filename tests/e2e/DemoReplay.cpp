#include "tests/e2e/DemoReplay.h"

#include <filesystem>
#include <string>
#include <utility>

#include "demo/DemoCommands.h"
#include "demo/DemoEvents.h"
#include "tests/e2e/GameProgress.h"
#include "tests/fixtures/CommonEventWriter.h"
#include "tests/fixtures/DataFileWriter.h"

namespace demo_replay {

namespace {

using namespace demo_commands;

// How the game last came back to the title: a runtime value that outlives
// the restart a replay starts with, so the start runs only once. 1 while the
// playback runs, 2 once its gates are passed.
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

// The mark tells the test the game is here; the gate holds it until the test
// has read the window.
void AddGate(Commands& commands, const std::string& name, uint8_t indent) {
  const std::string path = std::string(kGateFolder) + "/" + name;
  commands.push_back(ReadTextFile(path + ".mark", indent));
  commands.push_back(ReadTextFile(path, indent));
}

CommandContent LoadForReplay(int32_t slot, uint8_t indent) { return Command({220, 2, slot}, indent); }

// Before the playback, while the game still records, in the parallel script:
// saves the tour's slot and the replay's slot from the fresh game, lets the
// test write the inputs into the second, and plays it. The playback saves
// nothing, so the tour's load reads the slot saved here: it is saved as a
// game past its tour and its gates that plays itself, so that once loaded
// the game ends as the demo's autopilot ends it.
Commands Start() {
  using demo_scenes::kPiloted;
  using demo_scenes::kStage;
  // The saves wait until the player stands on the map; nothing runs between
  // the assignments and the saves.
  Commands c = {IfEqual(kStartedFlag, 0),
                Case(1, 0),
                Assign(kStartedFlag, 1, 1),
                Wait(5, 1),
                Assign(Variable(kStage), 2, 1),
                Assign(Variable(kPiloted), 1, 1),
                Assign(kStartedFlag, 2, 1),
                Save(kTourSlot, 1),
                Assign(kStartedFlag, 1, 1),
                Assign(Variable(kPiloted), 0, 1),
                Assign(Variable(kStage), 1, 1),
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
  Commands c = Start();
  c.push_back(IfEqual(kStartedFlag, 1));
  c.push_back(Case(1, 0));
  // The demo's own ending: the tour, once over, ends the game.
  c.push_back(Assign(Variable(demo_scenes::kPiloted), 1, 1));
  AddTimeline(c, Gates(), 1);
  c.push_back(Assign(kStartedFlag, 2, 1));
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

}  // namespace

const std::vector<Checkpoint>& Checkpoints() {
  // Frames of the playback: the title's question, typed out, and its
  // choice; the pictures moved, turned and recoloured, at rest before their
  // message (a picture that turns changes a great deal in a frame, and a run
  // under load may show its checkpoint a few frames late); the evening tone;
  // the choice to load the save beside its message, standing until the next
  // confirm (a choice shown with a message takes the first confirm after the
  // message is typed out).
  static const std::vector<Checkpoint> checkpoints = {
      {57, "title"}, {447, "pictures"}, {560, "tone"}, {1168, "save"}};
  return checkpoints;
}

std::string EarlierGate(const std::string& checkpoint, int framesBefore) {
  return checkpoint + "-" + std::to_string(framesBefore);
}

std::vector<Gate> Gates() {
  std::vector<Gate> gates;
  for (const Checkpoint& checkpoint : Checkpoints()) {
    for (int before = kEarlierGates; before >= 1; --before) {
      gates.push_back({checkpoint.frame - before, EarlierGate(checkpoint.name, before)});
    }
    gates.push_back({checkpoint.frame, checkpoint.name});
  }
  return gates;
}

// Pulses held back, and by how many frames: the one that takes the message
// before the save, at frame 60 + 20 × 53 + 10 = 1130, and the one that
// answers the choice to load, at 60 + 20 × 54 + 10 + 30 = 1180.
struct HeldPulse {
  int pulse;
  int frames;
};
constexpr HeldPulse kHeldPulses[] = {{53, 10}, {54, 30}};

std::vector<ReplayRun> ReplayInputs() {
  // The title's question is typed out in full first; then a confirm every
  // 20 frames: every message goes on and every choice takes its first answer
  // (new game, the pictures, loading the save). The tour then ends the game;
  // the runs after it are never reached.
  // The choice to load is typed out about 20 frames after its message
  // shows, as long as a pulse takes: the confirm that answers it comes 30
  // frames late, so it neither races the typing nor comes before the
  // checkpoint when a loaded machine lets the gates' timeline fall a frame or
  // two behind the inputs.
  std::vector<ReplayRun> runs = {{0, 60}};
  for (int pulse = 0; pulse < 90; ++pulse) {
    for (const HeldPulse& held : kHeldPulses) {
      if (pulse == held.pulse) runs.push_back({0, held.frames});
    }
    runs.push_back({kReplayConfirm, 1});
    runs.push_back({0, 19});
  }
  runs.push_back({0, 600});
  return runs;
}

bool WriteReplayDemo(const std::string& folder) {
  if (!WriteDemoWithTicks(folder, false, kGateFolder, {GateScript()})) return false;
  const std::filesystem::path gates = std::filesystem::path(folder) / kGateFolder;
  std::vector<std::string> names = {kStartGate};
  for (const Gate& gate : Gates()) names.push_back(gate.name);
  for (const std::string& name : names) {
    const std::string path = (gates / name).string();
    if (!WriteFixtureBytes(path + ".mark", std::span<const uint8_t>())) return false;
    if (!WriteFixtureBytes(path, std::span<const uint8_t>())) return false;
  }
  return true;
}

}  // namespace demo_replay
