#include "game/map/Game_Player.h"

#include "game/presentation/ScreenState.h"
#include "game/shell/GameRecords.h"

Game_Player::Game_Player() {
  ApplyBasicSettings();
  GraphicName.clear();
  IsPlayer = 1;
  SlideAlongWalls = 1;
  ImageIndexList[0] = static_cast<uint8_t>(gScreenState.PlayerImageIndex);
  LoadedImageIndex = -1;
  SteppedThisFrame = 0;
  StepTrail.clear();
  Route.steps.clear();
  Followers.resize(kFollowerCount);
  for (int i = 0; i < kFollowerCount; ++i) {
    Followers[i].PassThrough = 1;
    Followers[i].IsFollower = 1;
    Followers[i].Id = -3 - i;
  }
  ShiftTrailX.clear();
  ShiftTrailY.clear();
}
