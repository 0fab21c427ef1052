// The drawing record of one map character: which images its graphic, shadow
// and overlay chips were loaded from, how they are cut into cells, and the
// cell, place, opacity and blend it was last drawn with. The map scene owns
// one for the player, one per follower and one per map event; the character
// points back to its sprite. Graph handles belong to the image cache: the
// sprite deletes only the strips it derives for a split draw. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Game_Character;

class CharacterSprite {
 public:
  // Links the character (may be null) to the new sprite and draws it once,
  // so that its images, cell and the character's cell size are set at once.
  explicit CharacterSprite(Game_Character* character);
  // Takes the name and the lists (the source keeps them empty) and copies
  // the rest, the character pointer included; the character's own pointer
  // is left alone: the next draw sets it.
  CharacterSprite(CharacterSprite&& source) noexcept;
  CharacterSprite& operator=(CharacterSprite&& source) noexcept;
  CharacterSprite(const CharacterSprite&) = delete;
  CharacterSprite& operator=(const CharacterSprite&) = delete;
  ~CharacterSprite() = default;

  // Brings the images up to date with the character. When nothing changed
  // and the graphic-change flag is clear it only compares. A failed load
  // stays failed for the sprite's life.
  void LoadCharacterSpriteGraphics();
  // Loads, chooses the cell, places the character with shake, zoom and its
  // effects, and draws its shadow, its cell and its overlays.
  void DrawCharacterSprite();

  // Image cache entry of the base image; -1 none.
  int32_t baseImage = -1;
  // Entry of the base image's handle list drawn: 0 the whole image, then the
  // cells row by row.
  int32_t baseCell = 0;
  int32_t shadowCell = 0;
  int32_t shadowImage = -1;
  Game_Character* character = nullptr;  // not owned
  // Centre, feet line (jump and height included) and shadow line, in game
  // pixels with the shake.
  int32_t screenX = 0;
  int32_t screenY = 0;
  int32_t groundY = 0;
  int32_t opacity = 0;
  // 0 normal, 1 add, 2 subtract, 3 multiply.
  int32_t blendKind = 0;
  // Tile number shown instead of a chip; -1 a chip.
  int32_t tileGraphic = -1;
  int32_t halfCellWidth = 0;
  int32_t cellHeight = 0;
  int32_t halfShadowWidth = 0;
  int32_t shadowHeight = 0;
  std::string graphicName;
  bool loadFailed = false;
  int32_t cellWidth = 0;
  int32_t sourceCellHeight = 0;
  // 0 plain, 1 "T.png", 2 "TX.png", -1 "$.png".
  int32_t chipLayout = 0;
  int32_t columns = 6;
  int32_t shadowColumns = 0;
  // Per overlay slot; an image of -1 is an empty slot.
  std::vector<int32_t> overlayImages;
  std::vector<std::string> overlayNames;
  std::vector<int32_t> overlayHalfWidths;
  std::vector<int32_t> overlayHeights;
  std::vector<int32_t> overlayCellWidths;
  std::vector<int32_t> overlayCellHeights;

 private:
  // The loader's stages; false fails the load.
  bool LoadBaseImage(bool& chipReloaded);
  bool LoadShadowImage(bool chipReloaded);
  bool LoadOverlayImages(bool graphicsChanged);
  void ChooseCell();
};
