// The save parts other modules own (map state, screen state, player and the
// pictures), reached through one table so that a test can put empty parts in
// their place. The table is real by default. Main thread only.
#pragma once

class MapState;
class ScreenState;
class Game_Player;
class PictureList;

struct SavePartTable {
  bool (*writeMapState)(const MapState& state);
  bool (*readMapState)(MapState& state, bool live);
  bool (*writeScreenState)(const ScreenState& state);
  bool (*readScreenState)(ScreenState& state);
  bool (*writePlayer)(const Game_Player& player);
  bool (*readPlayer)(Game_Player& player);
  // The picture count (int16), then every slot in list order.
  bool (*writePictures)(const PictureList& pictures);
  bool (*readPictures)(PictureList& pictures, bool live);
};

SavePartTable RealSaveParts();
extern SavePartTable gSaveParts;
