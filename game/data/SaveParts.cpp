/*
 * Builds a SavePartTable whose entries forward each save part to the routine its owner provides.
 * Map state and the player go through their own methods, and screen state and pictures go through
 * gSaveDataCursor. gSaveParts starts out holding this table.
 */
#include "game/data/SaveParts.h"

#include "game/data/SaveDataCursor.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureSlot.h"
#include "game/presentation/ScreenState.h"

SavePartTable RealSaveParts() {
  SavePartTable table;
  // These lambdas capture nothing, which lets each one convert to the plain function pointer the
  // table holds.
  table.writeMapState = [](const MapState& state) { return state.WriteMapStateToSave(); };
  table.readMapState = [](MapState& state, bool live) { return state.ReadMapStateFromSave(live); };
  table.writeScreenState = [](const ScreenState& state) {
    return WriteScreenStateToSave(state, gSaveDataCursor);
  };
  table.readScreenState = [](ScreenState& state) {
    return ReadScreenStateFromSave(state, gSaveDataCursor);
  };
  table.writePlayer = [](const Game_Player& player) { return player.WriteToSave(); };
  table.readPlayer = [](Game_Player& player) { return player.ReadFromSave(); };
  table.writePictures = [](const PictureList& pictures) {
    // The count goes first so that a reader knows how many slots follow it.
    gSaveDataCursor.WriteInt16(static_cast<int16_t>(pictures.slots.size()));
    for (const PictureSlot& slot : pictures.slots) WritePictureToSave(slot, gSaveDataCursor);
    return true;
  };
  table.readPictures = [](PictureList& pictures, bool live) {
    return ReadPicturesFromSave(pictures, gSaveDataCursor, live ? 1 : 0);
  };
  return table;
}

SavePartTable gSaveParts = RealSaveParts();
