// The one record of everything that walks on the map: the player, its five
// followers and every map event. It holds the graphic, the position in
// half-tiles and in quarter pixels, facing and animation, the two routes, the
// movement settings, the per-frame counters and the drawing hints the sprite
// reads, and it reads and writes its record of a save. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/data/EventCommand.h"

class CharacterSprite;

// Id of the player; followers are -3 to -7.
constexpr int32_t kPlayerCharacterId = -2;
constexpr int kOverlaySlotCount = 5;

class Game_Character {
 public:
  // The defaults, an empty graphic, one image index 0 and the basic settings.
  Game_Character();
  // The map and the player hold the records by value; the destructor is
  // virtual only so that no compiler doubts that.
  virtual ~Game_Character() = default;
  Game_Character(const Game_Character&) = default;
  Game_Character(Game_Character&&) = default;
  Game_Character& operator=(const Game_Character&) = default;
  Game_Character& operator=(Game_Character&&) = default;

  // Chooses the active page again; only map events have pages.
  virtual void RefreshPage(int force);

  // Extended hitbox, step size and the walking cycle's centre from the basic
  // data.
  void ApplyBasicSettings();
  // Moving = the fine position is not the resting one.
  bool UpdateMovingFlag();
  // Refused for an erased map event. Takes the chip layout from the marks in
  // the name and makes the sprites reload.
  void SetGraphic(const std::string& name);
  // Slot 1 to 5 (clamped); the list ends at its last non-empty name.
  void SetOverlayGraphic(const std::string& name, int slot);
  // Moves by pixels with the passage checks; whole half-tiles go into the
  // position, the rest into the pixel offset.
  void ShiftByPixels(int32_t dx, int32_t dy);

  // The character's record at gSaveDataCursor (both passes).
  bool WriteToSave() const;
  // Reads the record of the cursor's save version. False when the data ran
  // out or a count cannot be there (the overflow flag is then set); what was
  // read stays.
  bool ReadFromSave();

  // Passage and motion on gMapState.
  // Can the character step from (x, y) toward the direction: map edges, the
  // tiles it leaves and enters, the map events and the player.
  bool CanStep(int32_t x, int32_t y, int32_t direction) const;
  // Places the character at once; unit 0 counts tiles, 1 half-tiles. A place
  // off the map is reported and held to the map.
  void TransferTo(int32_t x, int32_t y, int32_t unit);
  // Screen x of the centre and y of the feet, in game pixels; wrap when
  // drawing on a looping map. ScreenY adds the jump arc and the height.
  int32_t ScreenX(bool wrap) const;
  int32_t ScreenY(bool wrap) const;
  // Screen y of the feet alone, for the draw order.
  int32_t ScreenBaseY() const;
  // The per-frame update: jump, glide, counters, effects, the walking pattern,
  // the route wait and the histories.
  void UpdateMotion();
  // One frame of gliding the fine position toward the resting one.
  void AdvanceTowardTarget();
  // Runs Route for one frame.
  void UpdateMoveRoute();
  // Reports the route's operands that cannot work for this character.
  void AssignMoveRoute();

  // One move each; the position changes at once and the fine position
  // follows in UpdateMotion. A blocked step answers false.
  bool StepDown(bool turnFirst);
  bool StepLeft(bool turnFirst);
  bool StepRight(bool turnFirst);
  bool StepUp(bool turnFirst);
  // Diagonals slide along a wall with SlideAlongWalls or SlideOnce.
  bool StepDownLeft(bool turnFirst);
  bool StepDownRight(bool turnFirst);
  bool StepUpLeft(bool turnFirst);
  bool StepUpRight(bool turnFirst);
  void StepRandom();
  void StepTowardPlayer();
  // byCharacter: a is a map event id, -2 the player, -3 to -7 a follower;
  // otherwise the tile (a, b). False when there is no such target or the
  // character is already there.
  bool StepToward(bool byCharacter, int32_t a, int32_t b);
  void StepAwayFromPlayer();
  // Opposite to the facing, keeping it.
  void StepBackward();
  void Jump(int32_t dx, int32_t dy);
  void TurnRight();
  void TurnLeft();
  void TurnTowardPlayer();
  void TurnAwayFromPlayer();
  void FaceVector(int32_t vx, int32_t vy);
  // The player's trail of steps for its followers.
  void RecordStep(int32_t direction);
  // Shows nothing or passes through, and may stand where it is: the player
  // can walk over it.
  bool LiesUnderfoot() const;

  std::string GraphicName;
  int32_t Id = kPlayerCharacterId;
  int32_t X = 0, Y = 0;
  int32_t FineX = 0, FineY = 0;
  int32_t TileGraphic = -1;
  int16_t Opacity = 255;
  int16_t BlendMode = 0;
  int16_t Direction = 2;
  int16_t Pattern = 1;
  int16_t StandingPattern = 1;
  int16_t PageDirection = 2;
  // 0 normal, 1 "T.png", 2 "TX.png", -1 "$.png".
  int16_t ChipLayout = 0;
  uint8_t CustomRouteActive = 0;
  uint8_t PassThrough = 0;
  uint8_t IsPlayer = 0;
  uint8_t EightDirections = 1;
  uint8_t Hidden = 0;
  uint8_t StillCountStop = 0;
  int16_t MoveType = 0;
  int16_t MoveSpeed = 3;
  int16_t AnimFrequency = 2;
  int16_t MoveFrequency = 6;
  int16_t AnimStep = 0;
  int16_t AnimBase = 1;
  int32_t StillFrames = 0;
  int32_t JumpCounter = 0;
  int32_t JumpPeak = 0;
  int32_t WaitFrames = 0;
  int32_t FacingTimer = 0;
  MoveRoute Route = DefaultCharacterRoute();
  MoveRoute SavedRoute = DefaultCharacterRoute();
  int16_t RouteIndex = 0;
  int16_t SavedRouteIndex = 0;
  uint8_t WalkAnim = 1;
  uint8_t StepAnim = 0;
  uint8_t DirectionFix = 0;
  uint8_t TopPriority = 0;
  uint8_t StillCountForce = 0;
  int32_t StepSize = 1;
  uint8_t ExtendedHitbox = 0;
  uint8_t SlideAlongWalls = 0;
  uint8_t SlideOnce = 0;
  int16_t LoadedImageIndex = -1;
  uint8_t Erased = 0;
  uint8_t IsFollower = 0;
  uint8_t SteppedThisFrame = 0;
  uint8_t Moving = 0;
  uint8_t WasMoving = 0;
  int32_t Height = 0;
  std::vector<int32_t> ExtraValues;
  // Cell width, cell height, flash colour, flash duration.
  std::array<int32_t, 4> SpriteParams{0, 0, 0, 1};
  int32_t Countdown = 0;
  int32_t ShakeAmplitudeX = 0, ShakeAmplitudeY = 0;
  int32_t ShakeSwings = 0;
  int32_t ShakeHalfPeriod = 1;
  int32_t ShakeCounter = 0;
  int32_t ShiftX = 0, ShiftY = 0;
  int32_t CycleBase = 0;
  int32_t CycleLength = 0;
  int32_t CyclePhase = 0;
  int32_t CycleMode = 0;
  int32_t LastStepDirection = 0;
  uint8_t MovingTwoFramesAgo = 0;
  std::vector<uint8_t> ImageIndexList{0};
  std::vector<int32_t> StepTrail;
  int32_t EffectTarget = 0, EffectStart = 0;
  int32_t EffectFramesLeft = 0, EffectFrames = 0;
  std::vector<std::string> OverlayNames;
  int32_t EffectKind = 0;
  int32_t AnimMode = 0;
  int32_t OverlaysChanged = 0;
  uint8_t DrawFlags = 0;
  CharacterSprite* Sprite = nullptr;  // not owned
  int32_t PixelOffsetX = 0, PixelOffsetY = 0;
  int32_t Shifting = 0;
  int32_t ShiftCrossed = 0;
  int32_t ShiftRequestX = 0, ShiftRequestY = 0;
  int32_t ShiftDoneX = 0, ShiftDoneY = 0;
  std::array<int32_t, 2> ShiftDoneXHistory{};
  std::array<int32_t, 2> ShiftDoneYHistory{};
  std::vector<int32_t> ShiftTrailX, ShiftTrailY;
  uint8_t ShiftedThisFrame = 0;
  double AnimCounter = 0.0;

  // Route settings 0, 3, 3, 3, 3, 2 and no steps.
  static MoveRoute DefaultCharacterRoute();
};
