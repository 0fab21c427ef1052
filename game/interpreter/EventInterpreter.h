// The state of one running command list: the main interpreter (inside
// ScreenState), a parallel common event's, a parallel map event's, or a child
// running a called common event. It also reads and writes command operands
// through the live variable store and runs the comment command. Main thread
// only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/data/EventCommand.h"

class Game_Character;

constexpr int kBranchStateCount = 500;
// A branch that is closed: no further case of it runs.
constexpr int32_t kBranchClosed = -100;
// waitCharacter while no character is waited for.
constexpr int32_t kNoWaitCharacter = -1000;

// A label that a jump (213) searched its list for and did not find, kept so
// that the same jump in the same list does not search it again. The label
// is the jump's text as written.
struct LabelMiss {
  const std::vector<EventCommand>* list = nullptr;
  const EventCommand* commands = nullptr;
  size_t size = 0;
  int32_t line = -1;
  std::string label;
};

class EventInterpreter {
 public:
  EventInterpreter() = default;
  // Closes an open text entry this interpreter opened, as on a forced end.
  ~EventInterpreter();
  // Copies are CopyAssignEventInterpreter: a copy never owns the text entry
  // whose handle it carries.
  EventInterpreter(const EventInterpreter& other);
  EventInterpreter& operator=(const EventInterpreter& other);
  // Moves hand the text entry over; the children follow their new parent.
  EventInterpreter(EventInterpreter&& other) noexcept;
  EventInterpreter& operator=(EventInterpreter&& other) noexcept;

  uint8_t isMain = 0;
  int32_t callDepth = 0;
  int32_t line = 0;
  uint8_t waitWindow = 0;
  uint8_t waitMoves = 0;
  uint8_t waitKey = 0;
  int32_t mapId = 0;
  int32_t eventId = -1;
  int32_t commonId = -1;
  int32_t waitFrames = 0;
  // At most one: the called common event now running.
  std::vector<EventInterpreter> children;
  EventInterpreter* parent = nullptr;  // not owned
  // Per indent; see CommandIndent.
  std::array<int32_t, kBranchStateCount> branchStates{};
  // The list being run (not owned); null while idle.
  std::vector<EventCommand>* commandList = nullptr;
  // The main interpreter's private copy of the list it started.
  std::vector<EventCommand> ownCommands;
  // Main interpreter only: the auto-start common events.
  std::vector<CommonEvent> autoStartCommons;
  int32_t lastCalledCommon = 0;
  std::vector<int32_t> loopIndents;
  std::vector<int32_t> loopCounters;
  int32_t lastKeyCode = 0;
  int32_t lastPadCode = 0;
  int32_t textEntryHandle = 0;
  int32_t textEntryTarget = 0;
  int32_t textEntryMaxLength = 0;
  std::string textEntryText;
  int32_t escapeIgnored = 0;
  int32_t keyInputArg = 0;
  // The download ticket waited for (0: none); copies hold it negated, unowned.
  int32_t downloadWait = 0;
  int32_t waitCharacter = kNoWaitCharacter;
  int32_t isParallel = 0;
  EventCommand* currentCommand = nullptr;  // not owned
  int32_t returnTarget = 0;
  int32_t returnSource = 0;
  uint8_t waitScroll = 0;
  // Forgotten whenever the interpreter starts a list.
  LabelMiss labelMiss;
  // Set by whoever opens the text entry; copies never own one, so releasing
  // a snapshot's copy leaves the live entry alone.
  bool ownsTextEntry = false;

  // The character an operand names: -2 the player, -3 to -7 the followers,
  // -1 this interpreter's map event, 0 and up a map event by id; else null.
  Game_Character* GetTargetCharacter(int32_t operand);
  // The route with its step operands fixed for the character the current
  // command's first operand names.
  MoveRoute ResolveMoveRouteArgs(MoveRoute route);

  // Command operands through the live store: literals, this event's and this
  // common event's relative ids rebased, then the place's value.
  int32_t ReadNumberArg(int32_t argument);
  std::string& ReadStringArg(std::string& out, int32_t argument);
  // Stores a command's result, logging watched variables.
  void WriteNumberArg(int32_t argument, int32_t value);
  void WriteStringArg(int32_t argument, std::string text);

  // Code 106: message box, picture and value watches, or a plain comment
  // copied into the debug log. Always true.
  bool ExecCommentCommand();

  // The run loop and the dispatcher.
  // Executes commands from line on until a handler stops for the frame
  // (false) or a batch ends (true).
  bool ExecuteEventCommands();
  // Main interpreter at depth 0: starts the reserved common event, a map
  // event whose start flag is set or an auto-start common event; else idle.
  void StartNextEvent();
  // Ends the list; the main interpreter gives a started map event its
  // direction back. Always true.
  bool EndEventProcessing();

  // Commands the dispatcher carries out itself. The result tells the run
  // loop whether the command is done (true) or is tried again next frame.
  bool ClearDebugLogCommand();            // 107
  bool ObsoleteVoiceCommand();            // 141
  bool SetTransitionCommand();            // 160
  bool PrepareTransitionCommand();        // 161
  bool ReturnToTitleCommand();            // 174
  bool FreezeMapDisplayCommand();         // 177
  bool UnfreezeMapDisplayCommand();       // 178
  bool WaitFramesCommand();               // 180
  bool WaitForMoveRoutesCommand();        // 202
  bool ReserveEventCommand();             // 211
  bool SetCharacterUpdateCommand();       // 230
  bool ClearCharacterUpdateCommand();     // 231
  bool ChangeChipFlagsCommand();          // 240
  bool ChangeTileSetCommand();            // 241
  bool ShakeScreenCommand();              // 280
  bool StopBatchCommand();                // 1002

  // Handlers of the other command modules.
  // Branches and loops, calls and the variable operation.
  bool ExecNumberConditionCommand();      // 111
  bool ExecStringConditionCommand();      // 112
  bool ExecVariableOperationCommand();    // 121
  bool ExecLoopStartCommand();            // 170
  bool BreakLoop();                       // 171
  bool ExecLoopContinueCommand();         // 176
  bool ExecCountedLoopStartCommand();     // 179
  bool ExecCallCommonEventCommand();      // 210
  bool ExecCaseCommand();                 // 401, 420: may carry a jump
  bool ExecUnlinkedCaseCommand();         // 402, 421
  bool ExecLoopEndCommand();              // 498
  bool ExecBranchEndCommand();            // 499
  bool ExecFastOpcode();                  // 103000 and above
  // Messages, choices and key input.
  bool ExecMessageCommand();              // 101
  bool ExecShowChoicesCommand();          // 102: false while a window is pending
  // The choice of a command (by value: the message command passes the one
  // after it): true when the window will show, false when every choice text
  // was empty and the choice was answered at once with the cancel setting.
  bool ExecChoiceCommand(EventCommand command);
  bool CloseChoiceWindowCommand();        // 104
  bool CloseMessageWindowCommand();       // 105
  bool ExecKeyInputCommand();             // 123
  // One frame of the key-input command's wait.
  void PollKeyInput();
  // Saves.
  bool ExecSaveLoadCommand();             // 220
  bool ExecReadSaveVariableCommand();     // 221
  bool ExecWriteSaveVariableCommand();    // 222
  // Strings.
  bool ExecStringOperationCommand();      // 122
  // Databases.
  bool ExecDatabaseCommand();             // 250
  bool ExecDBCsvCommand();                // 251
  bool ExecDBInsertCommand();             // 252
  // Extended variables, pictures, effects and tiles.
  bool ExecExtendedVariableCommand();     // 124
  bool ExecPictureCommand();              // 150
  bool ExecSetTilesCommand();             // 242
  bool ExecEffectCommand();               // 290
  // Input, transfer, sound, screen, party, scroll, routes and labels.
  bool ExecSimulateInputCommand();        // 125
  bool ExecInputEnableCommand();          // 126
  bool ExecTransferCommand();             // 130
  bool ExecSoundCommand();                // 140
  bool ExecScreenToneCommand();           // 151
  bool ExecRunTransitionCommand();        // 162
  bool ExecEraseEventCommand();           // 173
  bool ExecEndGameCommand();              // 175
  bool ExecMoveRouteCommand();            // 201
  bool ExecJumpToLabelCommand();          // 213
  bool ExecPartyCommand();                // 270
  bool ExecScrollCommand();               // 281
  // Once per drawn frame: the text entry that the innermost child's string
  // command opened, if any, in the entry's colours and font at its place.
  void DrawTextInputBox();
  // Insertion, downloads and system operations.
  bool ExecDownloadCommand();             // 260
  bool ExecInsertCommonCommand();         // 300
  bool ExecSystemOperationCommand();      // 10001

  // Closes the text entry this interpreter opened, as on a forced end: the
  // open flag and the handle go, the result becomes -1 and the preset text
  // is stored into the entry's target.
  void CloseOwnTextEntry();

 private:
  template <typename Source>
  void AssignFields(Source&& other);
  void CopyFrom(const EventInterpreter& other);
  void MoveFrom(EventInterpreter& other) noexcept;
  // Rebases relative self-variable and event-data ids to their global form;
  // false after reporting a self-variable store without a map event.
  bool RebaseStoredId(int32_t& id);
  // Points the live store's next map-self-variable access at this
  // interpreter's map where the data asks for it.
  void UseOwnMapForNextAccess();
};

// Main flag 1: the main interpreter, with the auto-start common events taken
// from gCommonEvents. Then ResetEventInterpreter.
void InitMainInterpreter(EventInterpreter& interpreter, uint8_t mainFlag);
// Idle again: waits, ids, children, loops, branch states of indents 0 to 49.
// The line, the text entry, the own list and the auto-start copies stay.
void ResetEventInterpreter(EventInterpreter& interpreter);
// Lets go of a download wait (the job no longer holds it) and closes an open
// text entry as on a forced end (the preset text goes to its target), then
// frees the lists and the children.
void ReleaseEventInterpreter(EventInterpreter& interpreter);
// Every field; lists deeply, the list, parent and command as references.
void CopyAssignEventInterpreter(EventInterpreter& target, const EventInterpreter& source);

// The branch-state index of a command: its indent as a signed byte, a
// negative one counting as 0.
int CommandIndent(const EventCommand& command);

// Picture numbers whose changes go to the debug log (mapped to 1).
extern std::map<int32_t, int32_t> PictureWatchSet;
// Variable ids, in their global form, whose stores go to the debug log.
extern std::map<int32_t, int32_t> ValueWatchSet;
