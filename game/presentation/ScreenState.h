// The game-wide state that save data carries beside the map and the variables
// ("part B" of a save): the main interpreter, tone and flash, window, text,
// sound, panorama and fog settings, keys, screen filters and captures and the
// input enable flags. One live record (gScreenState); snapshots and the save
// store hold copies. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/interpreter/EventInterpreter.h"

class SaveDataCursor;

class ScreenState {
 public:
  // Builds and resets the main interpreter, sets the defaults and runs
  // ResetScreenStateDefaults.
  ScreenState();
  // FreeScreenState.
  ~ScreenState();
  // CopyAssignScreenState: every field in declaration order, except the two
  // capture soft images, which stay with the record that made them.
  ScreenState(const ScreenState& other);
  ScreenState& operator=(const ScreenState& other);

  float DrawRate = 1.0f;
  EventInterpreter mainInterpreter;
  uint8_t flagA = 0;
  uint8_t flagB = 0;
  int16_t shortA = 0;
  int32_t valueA = 0;  // downloader and frame-rate counter
  int32_t valueB = 0;
  int32_t frameRateValue = 0;
  // Entries of system-database types 1 and 2 now playing; -1 none.
  int32_t currentBgm = -1;
  int32_t currentBgs = -1;
  int32_t frameLoopValue = 0;
  int32_t infoLineValue = 0;
  int32_t valueC = 0;
  std::array<int32_t, 2> messageWindowSettings{-1, -1};
  std::array<int32_t, 5> choiceWindowSettings{-1, -1, -1, -1, -1};
  int32_t choiceWindowValue = 0;
  // R, G, B, each -255 to 255.
  std::array<int16_t, 3> tone{};
  std::array<int16_t, 3> toneTarget{};
  std::array<int16_t, 3> toneStart{};
  int16_t toneFramesLeft = -1;  // -1: no change running
  int16_t toneDuration = -1;
  // R, G, B, each 0 to 510.
  std::array<int16_t, 3> flashColour{};
  int16_t flashFramesLeft = -1;
  int16_t flashDuration = -1;
  int32_t speedMode = 0;
  int32_t fontSize = 22;
  std::array<int32_t, 3> panoramaSettings{-1, 0, 0};
  std::array<int32_t, 5> fogSettings{-1, 0, 0, 0, 255};
  int16_t PlayerImageIndex = 0;
  std::array<int32_t, 2> inputTiming{16, 5};
  int32_t saveValue = -1;
  uint8_t MoveDuringEvents = 0;
  std::array<int16_t, 2> messageWindowSize{};
  // 1: the frame draws the map scene; 0: the frozen screen of SystemState.
  uint8_t mapDisplay = 1;
  int16_t FollowerSpacing = 2;
  int32_t interpreterValue = 0;
  std::array<int16_t, 2> textInputBoxSize{};
  int32_t messageValue = 120;
  int32_t defaultTextSpeed = 1000000;
  int32_t messageFlag = 1;
  uint8_t choiceFlag = 1;
  int32_t CameraLocked = 0;
  int32_t textValue = 0;
  int32_t windowValue = 0;
  // The last transition image set by command: system-database type 11 entry,
  // time in frames and option bit; the save applier passes them on.
  int32_t transitionEntry = -1;
  int32_t transitionTime = 20;
  uint8_t transitionOption = 0;
  std::vector<std::string> stringList;
  std::vector<int32_t> FollowerImageIndexes = std::vector<int32_t>(5, -1);
  int32_t choiceValue = 0;
  int32_t panoramaValue = 0;
  int32_t fogValue = 0;
  std::array<int32_t, 2> interpreterValues{};
  // Key 1, key 2, key 3, pad 1, pad 2, pad 3.
  std::array<int32_t, 6> extraKeys{144, 145, 146, 16, 32, 64};
  int32_t textFrameValue = 0;
  std::string stringA;
  std::string stringB;
  // Percent; the BGM volume also sets the movie volume.
  int32_t bgmVolume = 100;
  int32_t bgsVolume = 100;
  int32_t seVolume = 100;
  std::string bgmName;
  std::string bgsName;
  std::array<int32_t, 3> bgmParameters{};
  std::array<int32_t, 3> bgsParameters{};
  std::string panoramaImage;
  std::string fogImage;
  std::string stringC;
  std::string stringD;
  std::string stringE;
  uint8_t mouseCursorShown = 1;
  uint8_t FormationOn = 1;
  int32_t spriteValue = 0;
  int32_t inputBoxValue = 1;
  int32_t RouteNoWait = 0;
  int32_t rubySize = 10;
  int32_t tileValue = 0;
  // The map-setting lists by slot (value group): image names; x offsets, y
  // offsets and pattern counts; frames per pattern in tileListsB[0].
  std::vector<std::string> tileNames;
  std::array<std::vector<int32_t>, 3> tileLists;
  int32_t textOption = 0;
  int32_t tileLayerValue = 0;
  int32_t textValueB = 5;
  int32_t mapValue = 0;
  std::array<int32_t, 2> DiagonalSpeedPercent{100, 100};
  std::array<int32_t, 2> CameraOffset{};
  std::array<uint8_t, 2> inputFlags{1, 1};
  std::array<std::vector<int32_t>, 2> tileListsB;
  int32_t screenYOffset = 0;

  // The screen filters: hue, saturation and brightness, and a Gauss blur (in
  // steps of 100), once over the map picture and once over the whole screen.
  struct FilterBlock {
    std::array<int32_t, 3> hsbTarget{};
    std::array<int32_t, 3> hsbStart{};
    int32_t blurTarget = 0;
    int32_t blurStart = 0;
    int32_t hsbFramesLeft = 0;
    int32_t hsbDuration = 0;
    int32_t blurFramesLeft = 0;
    int32_t blurDuration = 0;
  };
  int32_t effectScreen = -1;  // graph the filters work in; -1 none
  int32_t effectsOn = 0;
  int32_t mapHueMode = 0;
  int32_t screenHueMode = 0;
  FilterBlock mapFilter;
  FilterBlock screenFilter;

  // Captures behind "<MAP_SCREENSHOT>" and "<SCREENSHOT>".
  int32_t mapCaptureImage = -1;     // soft images, kept for reuse
  int32_t screenCaptureImage = -1;
  int32_t mapScreenshot = -1;       // graphs made from them
  int32_t screenshot = -1;
  int32_t mapCaptureRequest = 0;
  int32_t screenCaptureRequest = 0;
  int32_t screenCaptured = 0;       // in this frame
  int32_t mapCaptured = 0;

  int32_t TileMaskSetting = 0;
  std::array<int32_t, 2> choiceOffsets{14, 14};
  std::string textString;
  std::vector<std::string> fontFaces = std::vector<std::string>(5);
  std::string fontFace;
  std::vector<int32_t> fontValues = std::vector<int32_t>(5, 0);
  int32_t valueD = -1;
  std::array<uint8_t, 14> buttonEnableFlags;
  std::array<uint8_t, 256> keyEnableFlags;
  std::array<uint8_t, 2> furtherEnableFlags;
  int32_t inputValue = 1;

 private:
  void CopyFields(const ScreenState& other);
};

// The defaults that depend on the game's screen and tile size, and the speed
// mode (clamped into the setting and the live record).
void ResetScreenStateDefaults(ScreenState& state);
// Deletes the capture soft images and releases the main interpreter.
void FreeScreenState(ScreenState& state);
void CopyAssignScreenState(ScreenState& target, const ScreenState& source);

// Part B of a save at the cursor (both passes). True.
bool WriteScreenStateToSave(const ScreenState& state, SaveDataCursor& cursor);
// Part B from the cursor onto the record, by the save's version. False, with
// the cursor's overflow flag set, when the data ends early or is damaged.
bool ReadScreenStateFromSave(ScreenState& state, SaveDataCursor& cursor);

// Save versions: the one written, and the first that holds each item.
constexpr uint16_t kScreenStateSaveVersion = 142;
