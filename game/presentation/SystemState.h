// The run-time state that saves do not carry: the scene mode, message and
// choice bookkeeping, the pending map transfer, the screen transition, frame
// timing, the system's version, sounds played by file name, the cursor lock
// and the small flags of the other modules. One live record (gSystemState);
// the restart point moves a fresh one in. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/VersionInfo.h"

class EventInterpreter;
class MapRenderer;

class SystemState {
 public:
  // The defaults, and the system's version read from the platform.
  SystemState();
  ~SystemState();
  SystemState(SystemState&&) = default;
  // The restart point's move: the fresh record replaces every field.
  SystemState& operator=(SystemState&&) = default;
  SystemState(const SystemState&) = delete;
  SystemState& operator=(const SystemState&) = delete;

  // 1 play, 0 back to the restart point, -1 quit.
  int32_t SceneMode = 0;
  std::string string1;
  std::array<std::string, 2> messageStrings;
  std::string transitionImageName;  // path of the transition image
  std::string choiceString;
  std::array<int32_t, 5> messageWindowState{-1, 99, 0, 0, 0};
  std::array<int32_t, 5> choiceWindowState{-1, -1, 99, 0, 0};
  int32_t nextEvent = -1;
  uint8_t windowFlag = 0;
  std::array<uint8_t, 4> flags1{};
  uint8_t transferPending = 0;
  uint8_t transitionActive = 0;  // DrawTransition draws a transition
  std::array<uint8_t, 2> flags2{};
  // Map id, x, y (half tiles) and one more value of the pending transfer.
  std::array<int32_t, 4> transferTarget{};
  std::array<int32_t, 3> values1{};
  std::array<int32_t, 3> closeState{};
  std::array<uint8_t, 2> windowBytes{};
  // 1 while a screen captured ahead of a transition waits for it to start;
  // the frame draws nothing meanwhile.
  uint8_t screenHeld = 0;
  uint8_t transitionOption = 0;
  // 1: the transition fades; 0: it runs through the transition image.
  uint8_t fadeTransition = 1;
  int32_t transitionCounter = 20;   // frames still to run, counted down by the frame
  int32_t transitionTime = 20;      // frames a transition lasts
  int32_t transitionImage = 0;      // blend graph; 0 none
  int32_t captureGraph = 0;         // the screen captured for a transition
  uint8_t captureRequest = 0;       // DrawTransition captures and starts
  // Set when a command replaced the game state in this frame; the frame
  // clears it.
  uint8_t StopFrameFlag = 0;
  // Captured by the screen-freeze command; drawn in place of the map scene
  // while the map display flag of ScreenState is 0.
  int32_t frozenScreen = 0;
  int32_t values2a = 0;
  std::array<uint8_t, 2> values2b{};
  int32_t values2c = 0;
  int32_t values2d = -1;
  int16_t values2e = 0;
  int32_t values3a = 0;
  uint8_t values3b = 0;

  // Frame timing.
  int32_t waitBalance = 0;                      // ms
  int32_t secondStart = 0;                      // ms
  std::array<int64_t, 5> updateTimeHistory{};   // µs, newest first
  int64_t lastDrawTime = 0;                     // µs

  platform::OSVERSIONINFOA osVersion{};
  std::array<std::string, 3> strings2;
  uint8_t CharacterGraphicsChangedFlag = 0;
  std::array<std::string, 10> stringTable;
  int32_t interpreterValue = 0;
  int32_t soundValue = -1;
  uint8_t soundFlag = 0;
  std::array<int32_t, 2> systemValues{};
  // First entry of system-database types 1, 2 and 3 used for sounds played
  // by file name, and the next of each.
  std::array<int32_t, 3> byNameLimits{};
  std::array<int32_t, 3> byNameCounters{};
  uint8_t panoramaByName = 0;
  uint8_t fogByName = 0;
  std::array<int32_t, 2> soundValues2{};
  // Commands run in this frame; the interpreter stops a frame at 5,000,000.
  int32_t FrameCommandCounter = 0;
  std::array<int32_t, 2> oldDataValues{};
  int32_t value5 = 0;
  int32_t cursorLock = 1;         // keep the pointer inside the window
  int32_t cursorLockAllowed = 0;  // must be non-zero for the lock to act
  // HTTP status of the download job's last answer; -1 until one arrives and
  // when the job got none.
  int32_t value6 = -1;
  uint8_t ReloadMapTilesFlag = 0;
  std::string errorString;
  uint8_t tileFlag = 1;
  int32_t value7 = 0;
  std::string string3;
  std::array<int32_t, 2> values8{};
  std::array<int32_t, 6> tileWindow{-99999, -99999, -99999, -99999, -99999, -99999};
  // The tile drawer that drew last; it answers the autotile query command.
  MapRenderer* lastTileRenderer = nullptr;
  int32_t value9 = 0;
  // Of the running transition: the fade flag at its start (-1 none), its
  // blend graph, frames left and duration.
  int32_t transitionKind = -1;
  int32_t transitionMask = -1;
  int32_t transitionFramesLeft = -1;
  int32_t transitionDuration = -1;
  std::array<int32_t, 4> values10{};
  // The interpreters that wait for the message and for the choice; null for
  // none. The windows clear their wait flags when they close.
  EventInterpreter* messageWaiter = nullptr;
  EventInterpreter* choiceWaiter = nullptr;
};

// Frees the strings and the string table.
void FreeSystemState(SystemState& state);

// Deletes the transition's capture graph and the frozen screen and makes both
// anew at the screen size; next event -1.
void CreateTransitionBuffers(SystemState& state);
// Entry >= 0: the image of system-database type 11; -2: the current image
// loaded again; other negatives: fades.
void SetTransitionImage(SystemState& state, int entry, int time, int option);
// Once per drawn frame, after the flash.
void DrawTransition(SystemState& state);
// A transition that holds the interpreters and the player: one that asked to
// (its option) or one running its second phase over a fresh scene (the
// capture request). A plain fade holds neither.
bool TransitionHolds(const SystemState& state);
// The first by-name entry of each sound type, counters 0.
void SetDatabaseLimits(SystemState& state);
// -1 keeps the lock setting, else sets it (0 or 1); then confines the pointer
// to the client area or releases it.
void ClipMouseCursor(SystemState& state, int option);
