// The demo game's images, sounds, music and movie, all drawn or synthesised
// here, and the names the data files use for them (below the data folder).
#pragma once

#include <string>

namespace demo_assets {

inline constexpr const char* kBaseChips = "MapChip/Base.png";
inline constexpr const char* kWaterAutotile = "MapChip/Water.png";
inline constexpr const char* kFlowerAutotile = "MapChip/Flowers.png";
inline constexpr const char* kHero = "CharaChip/Hero.png";
inline constexpr const char* kGuide = "CharaChip/Guide.png";
inline constexpr const char* kWalker = "CharaChip/Walker.png";
inline constexpr const char* kCat = "CharaChip/Cat.png";
inline constexpr const char* kSky = "Picture/Sky.png";
inline constexpr const char* kMist = "Picture/Mist.png";
inline constexpr const char* kTitle = "Picture/Title.png";
inline constexpr const char* kEmblem = "Picture/Emblem.png";
inline constexpr const char* kCard = "Picture/Card.png";
inline constexpr const char* kWipe = "Picture/Wipe.png";
// The message panel behind the text, and the window images: the message
// window's wait cursor (two frames stacked), the choice window's nine-slice
// frame and its cursor (two frames of nine slices).
inline constexpr const char* kPanel = "Picture/Panel.png";
inline constexpr const char* kWaitCursor = "System/Wait.png";
inline constexpr const char* kChoiceFrame = "System/Frame.png";
inline constexpr const char* kChoiceCursor = "System/Select.png";
inline constexpr int kCursorFrames = 2;
inline constexpr const char* kFieldMusic = "BGM/Field.ogg";
inline constexpr const char* kMidiTune = "BGM/Tune.mid";
inline constexpr const char* kChime = "SE/Chime.wav";
inline constexpr const char* kCursor = "SE/Cursor.wav";
inline constexpr const char* kMovie = "Movie/Demo.ogv";
// Icon 1 of the text code for icons.
inline constexpr const char* kIcon = "BasicData/icon001.png";

// Base chips of kBaseChips, eight to a row.
inline constexpr int kGrass = 0;
inline constexpr int kFlowers = 1;
inline constexpr int kPath = 2;
inline constexpr int kTree = 3;
inline constexpr int kRock = 4;
inline constexpr int kFence = 5;
inline constexpr int kBridge = 6;
inline constexpr int kStone = 7;
inline constexpr int kBaseChipCount = 8;

}  // namespace demo_assets

// Writes every asset below the data folder (with its trailing "/"). False
// when a file cannot be written or an encoder refuses.
bool WriteDemoAssets(const std::string& dataFolder);
