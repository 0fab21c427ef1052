// A headless game for interpreter tests, fuzz targets and benchmarks: the
// fixture game written to a folder and read by the game's loaders, scripts
// built command by command, and frames stepped in the frame loop's order
// (frame start, map events, the main interpreter, the parallel common
// events) with scripted input, a settable frame step and hooks at the frame's
// end and draw pass. It uses only declared interfaces, so it runs unchanged as
// real modules replace the doubles. The program defines the live records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Main/Windows/System.h"
#include "game/data/BasicInfo.h"
#include "game/data/CommonEvent.h"
#include "game/data/DataFile.h"
#include "game/data/Database.h"
#include "game/data/EventCommand.h"
#include "game/data/SaveDataStore.h"
#include "game/interpreter/CommonCalls.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/RunLoop.h"
#include "game/interpreter/TextInputBox.h"
#include "game/interpreter/VariableStore.h"
#include "game/map/Game_Player.h"
#include "game/map/MapScene.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/ScreenEffects.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/InputState.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SceneRoot.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/RecordingGraphics.h"
#include "tests/fixtures/FixtureGame.h"
#include "tests/support/ShownReports.h"

// Builds a command list; Build closes it with the end command.
class ScriptBuilder {
 public:
  ScriptBuilder& Add(int32_t code, std::vector<int32_t> ints = {},
                     std::vector<std::string> strings = {}, uint8_t indent = 0) {
    EventCommand command;
    command.arguments = {code};
    command.arguments.insert(command.arguments.end(), ints.begin(), ints.end());
    command.strings = std::move(strings);
    command.indent = indent;
    commands_.push_back(std::move(command));
    return *this;
  }
  // Gives the last command a route.
  ScriptBuilder& Route(MoveRoute route) {
    if (!commands_.empty()) commands_.back().routes = {std::move(route)};
    return *this;
  }
  std::vector<EventCommand> Build() const {
    std::vector<EventCommand> list = commands_;
    EventCommand end;
    end.arguments = {kCommandListEnd};
    list.push_back(std::move(end));
    return list;
  }

 private:
  std::vector<EventCommand> commands_;
};

// The fixture game with a game number whose common-event file the writer's
// version suits (numbers 20,000 to 24,399 ask for a newer file).
inline FixtureGameOptions HarnessGameOptions() {
  FixtureGameOptions options;
  options.gameNumber = 41200;
  return options;
}

class InterpreterHarness {
 public:
  // Writes the game into folder and loads it; loaded tells whether it did.
  explicit InterpreterHarness(const std::string& folder,
                              FixtureGameOptions options = HarnessGameOptions()) {
    savedDataFolder_ = DataFolder;
    savedDataFolderPath_ = DataFolderPath;
    savedLanguage_ = MessageLanguage;
    MessageLanguage = 0;
    FixtureGame game;
    loaded = WriteFixtureGame(folder, options, &game);
    DataFolder = game.folder + game.dataFolder;
    DataFolderPath = DataFolder;
    gBasicInfo = BasicInfo();
    gSystemDatabase = Database();
    gSystemDatabase.kind = kSystemDBKind;
    gUserDatabase = Database();
    gUserDatabase.kind = kUserDBKind;
    gVariableDatabase = Database();
    gVariableDatabase.kind = kVariableDBKind;
    gCommonEvents = CommonEventList();
    gMapState = MapState();
    gPlayer = Game_Player();
    gSystemState.SceneMode = 1;
    gSystemState.StopFrameFlag = 0;
    gSystemState.FrameCommandCounter = 0;
    gSystemState.nextEvent = -1;
    gSystemState.transferPending = 0;
    gSystemState.transitionActive = 0;
    gSystemState.windowFlag = 0;
    SaveJustLoaded = false;
    ReloadPending = false;
    loaded = loaded && LoadRecords(game.folder);
    gVariables = VariableStore();
    gVariables.ResetVariableStore();
    gScreenState = ScreenState();
    // Images an earlier game loaded are not this game's.
    gImageCache = ImageCache();
    InitMainInterpreter(gScreenState.mainInterpreter, 1);
    if (loaded) gMapState.SetupMapEvents(0);
    RunningInterpreter = ProcessingPoint();
    DBReadErrorFlag = 0;
    gSceneRoot = &scene;
    ClearRecordedCalls();
  }
  ~InterpreterHarness() {
    gSceneRoot = nullptr;
    // The records outlive the harness: nothing may point into it.
    gScreenState = ScreenState();
    gMapState = MapState();
    DataFolder = savedDataFolder_;
    DataFolderPath = savedDataFolderPath_;
    MessageLanguage = savedLanguage_;
    SaveJustLoaded = false;
    ReloadPending = false;
  }
  InterpreterHarness(const InterpreterHarness&) = delete;
  InterpreterHarness& operator=(const InterpreterHarness&) = delete;

  bool loaded = false;
  // The port every call of the game goes through, and the frame's timing.
  RecordingGraphics graphics;
  SceneRoot scene;
  // Frames stepped so far; input is scripted by this number.
  int frame = 0;
  std::map<int, InputState> input;
  // Run after the update pass (the draw pass) and at the frame's very end.
  std::function<void()> drawHook;
  std::function<void()> frameEndHook;

  void SetFrameStep(int32_t step) { scene.timing.frameStep = step; }

  // Gives the frame the map scene's duties (off by default, so that the
  // interpreter suites' logs hold only their own calls): transfers through the
  // scene, the map and the player updated on the scripted input, the layers
  // scrolled, and a draw pass that clears the screen and draws the map scene
  // through the fog. Builds the scene's sprites for the loaded map.
  void UseMapScene() {
    mapSceneDuties = true;
    scene.mapScene.ResetMapSprites();
  }
  bool mapSceneDuties = false;

  // The main interpreter runs the list as a started event would.
  void StartMain(std::vector<EventCommand> commands, int32_t eventId = -1,
                 int32_t commonId = -1) {
    EventInterpreter& main = gScreenState.mainInterpreter;
    main.ownCommands = std::move(commands);
    ResetEventInterpreter(main);
    main.mapId = gMapState.mapId;
    main.commandList = &main.ownCommands;
    main.eventId = eventId;
    main.commonId = commonId;
    main.line = 0;
  }

  // Common event index runs the list; the list grows to hold it.
  static void GiveCommon(size_t index, std::vector<EventCommand> commands, uint8_t trigger = 0x20) {
    if (gCommonEvents.size() <= index) gCommonEvents.ResizeCommonEventList(index + 1);
    gCommonEvents[index].commands = std::move(commands);
    gCommonEvents[index].trigger = trigger;
  }

  // A map event of the map (by index) with a page of this trigger and list.
  Game_Event& GiveEvent(size_t index, std::vector<EventCommand> commands, int32_t trigger = 0) {
    Game_Event& event = gMapState.events.at(index);
    event.Commands = std::move(commands);
    event.Trigger = trigger;
    return event;
  }

  void StepFrame() {
    FrameStart();
    const auto scripted = input.find(frame);
    gInputState = scripted != input.end() ? scripted->second : InputState();
    if (mapSceneDuties) {
      SceneUpdateBeforeInterpreters();
    } else {
      for (size_t i = 0; i < gMapState.events.size(); ++i) gMapState.events[i].UpdateFrame();
    }
    RunEventInterpreter(gScreenState.mainInterpreter);
    for (size_t i = 0; i < gMapState.parallelCommonEvents.size(); ++i) {
      CommonEventRunner& runner = gMapState.parallelCommonEvents[i];
      if (runner.interpreters.empty()) continue;
      EventInterpreter& interpreter = runner.interpreters.front();
      if (interpreter.commandList == nullptr) RestartRunner(runner, interpreter);
      if (interpreter.commandList != nullptr) RunEventInterpreter(interpreter);
    }
    if (mapSceneDuties) SceneUpdateAfterInterpreters();
    if (mapSceneDuties) SceneDraw();
    DrawTextInputBoxes();
    if (drawHook) drawHook();
    FlushPendingSaves();
    if (frameEndHook) frameEndHook();
    if (mapSceneDuties) gSystemState.CharacterGraphicsChangedFlag = 0;
    ++frame;
  }
  void RunFrames(int count) {
    for (int i = 0; i < count; ++i) StepFrame();
  }

  // What tests read.
  static int32_t Number(int32_t id) { return gVariables.GetNumberVariable(id, 0, nullptr); }
  static std::string Text(int32_t id) {
    std::string out;
    return gVariables.GetStringVariable(out, id, 0, nullptr);
  }
  static std::vector<LoggedCall> Reports() { return LoggedCallsNamed("ShowErrorWindow"); }

 private:
  // What the loaders make of the game's files, and the globals they set.
  struct LoadedRecords {
    std::string files;
    BasicInfo basicInfo;
    Database system, user, variable;
    CommonEventList commonEvents;
    TileSetList tileSets;
    int language = 0;
    int charsetIndex = 1;
    int32_t gameNumber = 0;
    uint8_t dbFileVersion = 0;
    int32_t dbFileUtf8 = 0;
  };

  // Every file under the folder, by path and contents, in one string.
  static std::string FolderContents(const std::string& folder) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    std::string contents;
    for (const std::filesystem::path& path : paths) {
      contents += std::filesystem::relative(path, folder).string();
      contents += '\0';
      std::ifstream in(path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      contents += std::to_string(bytes.size());
      contents += '\0';
      contents += bytes;
    }
    return contents;
  }

  // Loads the game's records. Most suites build the same game test after
  // test, and each of its opens costs a walk of the folders above it (the
  // archive probes): a game whose files equal the last one loaded gets that
  // load's records again.
  static bool LoadRecords(const std::string& folder) {
    static LoadedRecords last;
    std::string files = FolderContents(folder);
    if (!last.files.empty() && files == last.files) {
      gBasicInfo = last.basicInfo;
      gSystemDatabase = last.system;
      gUserDatabase = last.user;
      gVariableDatabase = last.variable;
      gCommonEvents = last.commonEvents;
      gMapState.tileSetList = last.tileSets;
      MessageLanguage = last.language;
      RuntimeSettings.CharsetIndex = last.charsetIndex;
      gGameNumber = last.gameNumber;
      DBFileVersion = last.dbFileVersion;
      DBFileUtf8 = last.dbFileUtf8;
      return true;
    }
    last = LoadedRecords();
    const bool read = gBasicInfo.LoadGameDat(DataFolder + "BasicData/Game.dat", true) == 1 &&
                      gSystemDatabase.LoadDatabase("BasicData/SysDataBase") == 1 &&
                      gUserDatabase.LoadDatabase("BasicData/DataBase") == 1 &&
                      gVariableDatabase.LoadDatabase("BasicData/CDataBase") == 1 &&
                      gCommonEvents.LoadCommonEvents("BasicData/CommonEvent.dat") == 1 &&
                      gMapState.tileSetList.LoadTileSets() == 1;
    if (read) {
      last = {std::move(files), gBasicInfo,    gSystemDatabase, gUserDatabase,    gVariableDatabase,
              gCommonEvents,    gMapState.tileSetList, MessageLanguage, RuntimeSettings.CharsetIndex,
              gGameNumber,      DBFileVersion,   DBFileUtf8};
    }
    return read;
  }

  void FrameStart() {
    if (gSystemState.SceneMode != -1 && gSystemState.StopFrameFlag != 0) {
      gSystemState.interpreterValue = 0;  // no text entry is open
      gScreenState.interpreterValue = -1;
      gSystemState.StopFrameFlag = 0;
      SaveJustLoaded = false;
      ReloadPending = false;
      gCommonEvents.LoadCommonEvents("BasicData/CommonEvent.dat");
      PrelinkCommonEvents();
      InitMainInterpreter(gScreenState.mainInterpreter, 1);
      gMapState.RefreshAllMapEvents();
    }
    if (gSystemState.transferPending != 0) {
      if (mapSceneDuties) {
        scene.mapScene.ApplyMapTransfer();
      } else {
        gSystemState.transferPending = 0;
        gMapState.SetupMapEvents(gSystemState.transferTarget[0]);
      }
    }
    gSystemState.FrameCommandCounter = 0;
    scene.timing.frameStartTime = static_cast<int64_t>(GetTimeUs());
  }
  // Data of version 231 and later move the player and scroll the layers
  // before the interpreters; older data after them.
  static bool NewUpdateOrder() { return gBasicInfo.DataVersion() >= 231; }
  void ScrollLayers() {
    UpdatePanoramaScroll(scene.mapScene.panorama);
    UpdateFogScroll(scene.mapScene.fog);
  }
  void SceneUpdateBeforeInterpreters() {
    gMapState.UpdateMapState();
    if (!NewUpdateOrder()) return;
    gPlayer.UpdateFromInput(0, 1);
    ScrollLayers();
  }
  void SceneUpdateAfterInterpreters() {
    gPlayer.UpdateFromInput(1, NewUpdateOrder() ? 0 : 1);
    if (gSystemState.transferPending != 0) scene.mapScene.ApplyMapTransfer();
    if (!NewUpdateOrder()) ScrollLayers();
  }
  void SceneDraw() {
    MapScene& map = scene.mapScene;
    FollowMapScroll(scene);
    if (RendererRefreshRequest != 0) {
      map.renderer.RefreshRendererTileset();
      RendererRefreshRequest = 0;
    }
    if (gSystemState.CharacterGraphicsChangedFlag != 0) {
      for (CharacterSprite& sprite : map.eventSprites) sprite.LoadCharacterSpriteGraphics();
    }
    RunScreenFilterPass(gScreenState, 0);
    Graphics().ClearDrawTarget();
    ApplyScreenTone(gScreenState, false);
    map.DrawMapScene();
  }
  static void RestartRunner(CommonEventRunner& runner, EventInterpreter& interpreter) {
    if (runner.commonEventId < 0 ||
        static_cast<size_t>(runner.commonEventId) >= gCommonEvents.size()) {
      return;
    }
    ResetEventInterpreter(interpreter);
    interpreter.mapId = gMapState.mapId;
    interpreter.eventId = -1;
    interpreter.commonId = runner.commonEventId;
    interpreter.commandList = &gCommonEvents[static_cast<size_t>(runner.commonEventId)].commands;
    interpreter.line = 0;
  }

  std::string savedDataFolder_;
  std::string savedDataFolderPath_;
  int savedLanguage_ = 0;
};
