// The player's part of a save: its record, the followers' records, the lock,
// the step trail and, from save version 138, the shift trails.
#include <algorithm>
#include <cstdint>

#include "game/data/SaveDataCursor.h"
#include "game/map/Game_Player.h"
#include "game/map/SaveCounts.h"

namespace {

// Saves before this version hold no shift trails.
constexpr int kShiftTrailVersion = 138;

bool ReadTrail(SaveDataCursor& cursor, std::vector<int32_t>& trail) {
  int32_t count = 0;
  if (!ReadSaveListCount(cursor, count, 4)) return false;
  trail.assign(static_cast<size_t>(count), 0);
  for (int32_t& entry : trail) {
    if (!cursor.ReadInt32(entry)) return false;
  }
  return true;
}

}  // namespace

bool Game_Player::WriteToSave() const {
  SaveDataCursor& cursor = gSaveDataCursor;
  Game_Character::WriteToSave();
  cursor.WriteInt32(static_cast<int32_t>(Followers.size()));
  for (const Game_Character& follower : Followers) follower.WriteToSave();
  cursor.WriteByte(FollowersLocked);
  cursor.WriteByte(SteppedThisFrame);
  cursor.WriteInt32(static_cast<int32_t>(StepTrail.size()));
  for (int32_t entry : StepTrail) cursor.WriteInt32(entry);
  cursor.WriteInt32(static_cast<int32_t>(ShiftTrailX.size()));
  for (size_t k = 0; k < ShiftTrailX.size(); ++k) {
    cursor.WriteInt32(ShiftTrailX[k]);
    cursor.WriteInt32(k < ShiftTrailY.size() ? ShiftTrailY[k] : 0);
  }
  return true;
}

bool Game_Player::ReadFromSave() {
  SaveDataCursor& cursor = gSaveDataCursor;
  if (!Game_Character::ReadFromSave()) return false;

  int32_t followerCount = 0;
  if (!ReadSaveListCount(cursor, followerCount, kSmallestCharacterRecord)) return false;
  // Everything else counts on five followers: missing records keep a new
  // follower, records past the fifth are read and dropped.
  Followers.resize(kFollowerCount);
  for (int i = followerCount; i < kFollowerCount; ++i) Followers[i] = MakeFollower(i);
  for (int32_t i = 0; i < followerCount; ++i) {
    if (i < kFollowerCount) {
      if (!Followers[i].ReadFromSave()) return false;
    } else {
      Game_Character dropped;
      if (!dropped.ReadFromSave()) return false;
    }
  }

  if (!cursor.ReadByte(FollowersLocked) || !cursor.ReadByte(SteppedThisFrame)) return false;
  if (!ReadTrail(cursor, StepTrail)) return false;
  if (cursor.saveVersion < kShiftTrailVersion) return true;

  int32_t shiftCount = 0;
  if (!ReadSaveListCount(cursor, shiftCount, 8)) return false;
  ShiftTrailX.assign(static_cast<size_t>(shiftCount), 0);
  ShiftTrailY.assign(static_cast<size_t>(shiftCount), 0);
  for (int32_t k = 0; k < shiftCount; ++k) {
    if (!cursor.ReadInt32(ShiftTrailX[k]) || !cursor.ReadInt32(ShiftTrailY[k])) return false;
  }
  return true;
}
