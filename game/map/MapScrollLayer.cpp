// Loading, scrolling and drawing of the panorama and fog layers. The two are
// twins: a kind picks the selection, the messages and the few rules in which
// the fog differs (speeds divided by the frame step, its own blend and
// opacity, transparency in its draws).
#include "game/map/MapScrollLayer.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "game/data/Database.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

// Database type read for numbered layers: field 0 the image name, 1 and 2 the speeds, 3 the follow
// divisor.
constexpr int32_t kLayerImageType = 13;
// The divisor is read only from a type with at least four fields; otherwise the selection keeps
// its divisor.
constexpr int32_t kDivisorFieldCount = 4;
constexpr int32_t kMostDivisor = 999;
// Selection numbers: -1 shows nothing; -2 takes the image from the selection's file name.
constexpr int32_t kNoSelection = -1;
constexpr int32_t kByName = -2;
// The size a change leaves when it loads nothing.
constexpr int32_t kEmptySize = 2;

enum class LayerKind { kPanorama, kFog };

// The fields of gScreenState and gSystemState that choose what a layer shows.
struct Selection {
  // References into the global state, so every write through a Selection changes the screen or
  // system state directly.
  int32_t& number;
  int32_t& speedX;
  int32_t& speedY;
  int32_t& divisor;
  std::string& fileName;
  uint8_t& byName;
};

// The divisor is the screen state's panorama or fog value; the speeds are entries 0 to 2 of the
// layer's settings.
Selection SelectionOf(LayerKind kind) {
  if (kind == LayerKind::kPanorama) {
    return {gScreenState.panoramaSettings[0], gScreenState.panoramaSettings[1],
            gScreenState.panoramaSettings[2], gScreenState.panoramaValue,
            gScreenState.panoramaImage,       gSystemState.panoramaByName};
  }
  return {gScreenState.fogSettings[0], gScreenState.fogSettings[1], gScreenState.fogSettings[2],
          gScreenState.fogValue,       gScreenState.fogImage,       gSystemState.fogByName};
}

// Clamps to the int32 range: 3000000000 becomes 2147483647.
int32_t Saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Remainder in 0 .. divisor - 1 for a positive divisor.
int64_t FloorMod(int64_t value, int64_t divisor) {
  // FloorMod(-5, 256) is 251, where % alone gives -5.
  const int64_t rest = value % divisor;
  return rest < 0 ? rest + divisor : rest;
}

void TakeImageSize(MapScrollLayer& layer) {
  // Without handles the size stays 0 x 0, which ScrollStep treats as nothing to scroll.
  int width = 0;
  int height = 0;
  const std::vector<int32_t>& handles = gImageCache.HandlesOf(layer.image);
  if (!handles.empty()) Graphics().GetGraphDimensions(handles[0], &width, &height);
  layer.width = width;
  layer.height = height;
}

// Loads the name into the cache; true with the layer's image and size set.
bool LoadLayerImage(MapScrollLayer& layer, const std::string& name) {
  if (!LoadGraphic(1, 1, 0, name)) return false;
  layer.image = gImageCache.IndexOf(name);
  TakeImageSize(layer);
  return true;
}

// Offsets are kept in eighth pixels: the image counts as width x 8 wide, and DrawLayer divides
// offsets by 8.
void ScrollStep(MapScrollLayer& layer, LayerKind kind) {
  const Selection s = SelectionOf(kind);
  if (s.number == kNoSelection || layer.image == -1) return;
  const int64_t wd = int64_t{layer.width} * 8;
  const int64_t hd = int64_t{layer.height} * 8;
  // An image without size has nothing to wrap.
  if (wd <= 0 || hd <= 0) return;
  const int64_t step = std::max(1, RuntimeSettings.FramesPerTick);
  const bool fog = kind == LayerKind::kFog;
  // The fog divides its speed by the frame step and the panorama multiplies by it: speed 6 with
  // step 2 gives 3 and 12.
  const int64_t vx = fog ? s.speedX / step : int64_t{s.speedX} * step;
  const int64_t vy = fog ? s.speedY / step : int64_t{s.speedY} * step;
  int64_t scrollX = int64_t{layer.scrollX} + vx + wd;
  int64_t scrollY = int64_t{layer.scrollY} + vy + hd;
  int64_t fx = 0;
  int64_t fy = 0;
  // Divisor 0 keeps the layer fixed to the screen; otherwise it moves against the map scroll by
  // 1/divisor of it. Divisor 2 with the map scrolled 100 pixels (400 quarters) gives fx -400
  // eighths, 50 pixels.
  if (s.divisor != 0) {
    fx = -2 * int64_t{gMapState.scrollX} / s.divisor;
    fy = -2 * int64_t{gMapState.scrollY} / s.divisor;
  }
  const int64_t px = scrollX + fx + gMapState.shakeOffsetX;
  const int64_t py = scrollY + fy + gMapState.shakeOffsetY;
  // Non-negative remainders: a position far above the map (a long transfer,
  // a small divisor) still gives offsets inside the image.
  const int64_t offsetX = FloorMod(px, wd);
  const int64_t offsetY = FloorMod(py, hd);
  // Rebases the stored scroll to offset - wd - fx - shake, so with fx and shake unchanged the next
  // step sums back to this offset plus the speed and the value stays bounded. Width 320 (wd 2560),
  // speed 8, from 0: sum 2568, offset 8, scroll -2552; next step offset 16, scroll -2544.
  if (px > 0) scrollX -= px + wd - offsetX;
  if (py > 0) scrollY -= py + hd - offsetY;
  layer.offsetX = static_cast<int32_t>(offsetX);
  layer.offsetY = static_cast<int32_t>(offsetY);
  layer.scrollX = Saturate(scrollX);
  layer.scrollY = Saturate(scrollY);
}

void ChangeByNumber(MapScrollLayer& layer, LayerKind kind) {
  const Selection s = SelectionOf(kind);
  // Reset before anything else, so a failed or empty load leaves no image and a 2 x 2 size.
  layer.offsetX = layer.offsetY = layer.scrollX = layer.scrollY = 0;
  layer.image = -1;
  layer.width = layer.height = kEmptySize;
  const int32_t n = s.number;
  // Number -1 also forgets the file name.
  if (n == kNoSelection) {
    s.fileName.clear();
    layer.number = kNoSelection;
    return;
  }
  std::string name;
  if (n == kByName) {
    name = ControlSequencesToEscapes(s.fileName);
  } else {
    // A numbered image overwrites the speeds, and the divisor too where the type has that field.
    name = gSystemDatabase.ReadDBString(kLayerImageType, n, 0);
    s.speedX = gSystemDatabase.ReadDBInt(kLayerImageType, n, 1);
    s.speedY = gSystemDatabase.ReadDBInt(kLayerImageType, n, 2);
    if (gSystemDatabase.GetDBFieldCount(kLayerImageType) >= kDivisorFieldCount) {
      s.divisor = gSystemDatabase.ReadDBInt(kLayerImageType, n, 3);
    }
  }
  // An empty name loads nothing: the number is recorded with no image, so nothing is drawn.
  if (!name.empty()) {
    // On failure the number is still recorded, so DrawLayer, which calls this whenever the layer's
    // and the selection's numbers differ, does not try again every frame.
    if (!LoadLayerImage(layer, name)) {
      const char16_t* text = kind == LayerKind::kPanorama
                                 ? u"遠景画像%d番に変更されましたが、画像がありません！"
                                 : u"フォグ画像%d番に変更されましたが、画像がありません！";
      ShowErrorWindow(true, FormatText(LookupMessage(text), n), name, "");
      s.fileName.clear();
      layer.number = n;
      return;
    }
    s.fileName = name;
  }
  layer.number = n;
  // A first scroll step sets the offsets at once, before the first draw.
  if (layer.image != -1) ScrollStep(layer, kind);
}

// Line `index` of the text and, for the last one asked, everything after it;
// empty when the text has fewer lines.
bool LineFrom(std::string_view text, int index, std::string_view& line) {
  // Index 1 of "a\n3\n4" gives "3\n4"; index 3 of it gives false.
  for (int i = 0; i < index; ++i) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;
    text.remove_prefix(end + 1);
  }
  line = text;
  return true;
}

void ChangeByName(MapScrollLayer& layer, LayerKind kind) {
  const Selection s = SelectionOf(kind);
  // Cleared first, so the request is handled once even when it fails.
  s.byName = 0;
  std::string text = s.fileName;
  std::string name;
  // A file name with line breaks holds the image name on its first line and the speeds and divisor
  // on the next three; carriage returns are dropped so lines split on line feeds alone.
  if (text.find('\n') != std::string::npos) {
    std::erase(text, '\r');
    const std::string_view all = text;
    name = ControlSequencesToEscapes(all.substr(0, all.find('\n')));
    // The selection's file name keeps only the image name.
    s.fileName = name;
    std::string_view line;
    // Each number reads only its line's leading digits, so the last line
    // present may run to the end of the text.
    if (LineFrom(all, 1, line)) s.speedX = ParsePanoramaNumber(line);
    if (LineFrom(all, 2, line)) s.speedY = ParsePanoramaNumber(line);
    if (LineFrom(all, 3, line)) {
      s.divisor = std::clamp(ParsePanoramaNumber(line), -kMostDivisor, kMostDivisor);
    }
  } else {
    name = ControlSequencesToEscapes(text);
  }
  // An empty name clears the selection; the layer's own number then differs from it, so the next
  // DrawLayer resets the layer through ChangeByNumber.
  if (name.empty()) {
    s.number = kNoSelection;
    return;
  }
  // On failure the image is dropped and the selection number is left as it was.
  if (!LoadLayerImage(layer, name)) {
    const char16_t* text16 = kind == LayerKind::kPanorama
                                 ? u"遠景画像が変更されましたが、以下の画像はありません！"
                                 : u"フォグ画像が変更されましたが、以下の画像はありません！";
    ShowErrorWindow(true, LookupMessage(text16), name, "");
    layer.image = -1;
    return;
  }
  const int32_t screenWidth = RuntimeSettings.WindowWidth / std::max(1, RuntimeSettings.ScreenScale);
  const int32_t screenHeight =
      RuntimeSettings.WindowHeight / std::max(1, RuntimeSettings.ScreenScale);
  // An image smaller than one screen on either side is reported but still used.
  if (screenWidth > layer.width || screenHeight > layer.height) {
    const char16_t* size =
        kind == LayerKind::kPanorama
            ? u"変更された遠景画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)"
            : u"変更されたフォグ画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)";
    ShowErrorWindow(true,
                    FormatText(LookupMessage(size), layer.width, layer.height, screenWidth,
                               screenHeight),
                    name,
                    LookupMessage(u"このままでは正常に表示されません、画像のサイズを１画面分に増やしてください"));
  }
  layer.offsetX = layer.offsetY = layer.scrollX = layer.scrollY = 0;
  // Both numbers become -2 so DrawLayer does not follow up with ChangeByNumber; offsets restart at
  // 0, with no scroll step here.
  s.number = kByName;
  layer.number = kByName;
}

void SetLayerBlend(LayerKind kind) {
  GraphicsPort& port = Graphics();
  if (kind == LayerKind::kPanorama) {
    // SoftModeFlag values other than 0 and 1 leave the blend mode as it was.
    if (SoftModeFlag == 0) port.SetBlendMode(0, 255);
    if (SoftModeFlag == 1) port.SetBlendMode(1, 254);
    return;
  }
  // Fog opacity is held in 0 .. 255 - SoftModeFlag; a blend setting of 0 or less gives mode 1, 1
  // to 3 give 2 to 4, and anything higher gives 4.
  const int32_t opacity = std::clamp(gScreenState.fogSettings[4], 0, std::max(0, 255 - SoftModeFlag));
  const int32_t blend = gScreenState.fogSettings[3];
  const int mode = blend <= 0 ? 1 : std::min(blend, 3) + 1;
  port.SetBlendMode(mode, opacity);
}

void DrawLayer(MapScrollLayer& layer, LayerKind kind) {
  const Selection s = SelectionOf(kind);
  // Pending changes are applied at draw time: a new number first, then a by-name request.
  if (layer.number != s.number) ChangeByNumber(layer, kind);
  if (s.byName != 0) ChangeByName(layer, kind);
  if (s.number == kNoSelection || layer.image == -1) return;
  const std::vector<int32_t>& handles = gImageCache.HandlesOf(layer.image);
  if (handles.empty()) return;
  const int graph = handles[0];
  SetLayerBlend(kind);
  GraphicsPort& port = Graphics();
  // The fog draws with transparency, the panorama without.
  const int transparent = kind == LayerKind::kFog ? 1 : 0;
  const int32_t scale = std::max(1, RuntimeSettings.ScreenScale);
  const int32_t zoom = gMapState.zoom[kZoomCurrent];
  const int32_t w = layer.width;
  const int32_t h = layer.height;

  // Unscaled when zoom x scale is 100, e.g. zoom 100 at scale 1 or zoom 50 at scale 2.
  if (int64_t{zoom} * scale == 100) {
    const int32_t ox = layer.offsetX / 8;
    const int32_t oy = layer.offsetY / 8;
    // Pieces without area (offset 0) are left out: the library refuses them.
    auto piece = [&](int x, int y, int srcX, int srcY, int width, int height) {
      if (width > 0 && height > 0) {
        port.DrawGraphPart(x, y, srcX, srcY, width, height, graph, transparent, 0, 0);
      }
    };
    // Four pieces wrap the image: its top-left part drawn at the offset, and its right and bottom
    // edges filling the strips before it. Width 320, ox 100: source x 0 width 220 goes at x 100,
    // source x 220 width 100 at x 0.
    piece(ox, oy, 0, 0, w - ox, h - oy);
    piece(0, 0, w - ox, h - oy, ox, oy);
    piece(0, oy, w - ox, 0, ox, h - oy);
    piece(ox, 0, 0, h - oy, w - ox, oy);
    return;
  }
  // Scaled, a part-pixel offset would leave a seam: round it up to a pixel.
  if (layer.offsetX >= 4 && layer.offsetX <= 7) layer.offsetX = 8;
  if (layer.offsetY >= 4 && layer.offsetY <= 7) layer.offsetY = 8;
  const int64_t ox = layer.offsetX / 8;
  const int64_t oy = layer.offsetY / 8;
  // e is the zoom beyond 100 percent; each edge moves away from the zoom centre by e percent of
  // its distance from it, times the screen scale.
  const int64_t e = int64_t{zoom} - 100;
  const int64_t zx = gMapState.zoom[kZoomCentreX];
  const int64_t zy = gMapState.zoom[kZoomCentreY];
  // Targets hold left, top, right and bottom edges: x0 the image's left edge, xo the split at the
  // offset, xw the right edge. At zoom 100, scale 2, width 320 and offsetX 800: x0 0, xo 200, xw
  // 640.
  const int x0 = Saturate(-(e * zx * scale / 100));
  const int xo = Saturate((ox - zx) * e * scale / 100 + int64_t{layer.offsetX} * scale / 8);
  const int xw = Saturate((w - zx) * e * scale / 100 + int64_t{w} * scale);
  const int y0 = Saturate(-(e * zy * scale / 100));
  const int yo = Saturate((oy - zy) * e * scale / 100 + int64_t{layer.offsetY} * scale / 8);
  const int yh = Saturate((h - zy) * e * scale / 100 + int64_t{h} * scale);
  const int iox = static_cast<int>(ox);
  const int ioy = static_cast<int>(oy);
  struct Piece {
    std::array<int, 4> source;
    std::array<int, 4> target;
  };
  const std::array<Piece, 4> pieces = {{
      {{0, 0, w - iox, h - ioy}, {xo, yo, xw, yh}},
      {{w - iox, h - ioy, iox, ioy}, {x0, y0, xo, yo}},
      {{w - iox, 0, iox, h - ioy}, {x0, yo, xo, yh}},
      {{0, h - ioy, w - iox, ioy}, {xo, y0, xw, yo}},
  }};
  // -1 marks a piece left out for having no area; every region made is deleted after all four
  // pieces are drawn.
  std::array<int, 4> derived{-1, -1, -1, -1};
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    if (p.source[2] <= 0 || p.source[3] <= 0) continue;
    derived[i] = port.DeriveGraphRegion(p.source[0], p.source[1], p.source[2], p.source[3], graph);
    port.DrawGraphStretched(p.target[0], p.target[1], p.target[2], p.target[3], derived[i],
                            transparent);
  }
  for (const int piece : derived) {
    if (piece != -1) port.DeleteGraphHandle(piece);
  }
}

}  // namespace

void ChangePanoramaImage(MapScrollLayer& layer) { ChangeByNumber(layer, LayerKind::kPanorama); }
void ChangeFogImage(MapScrollLayer& layer) { ChangeByNumber(layer, LayerKind::kFog); }
void ChangePanoramaImageByName(MapScrollLayer& layer) { ChangeByName(layer, LayerKind::kPanorama); }
void ChangeFogImageByName(MapScrollLayer& layer) { ChangeByName(layer, LayerKind::kFog); }
// The map scene's per-root UpdatePanoramaScroll and UpdateFogScroll forward to these.
void UpdatePanoramaScroll(MapScrollLayer& layer) { ScrollStep(layer, LayerKind::kPanorama); }
void UpdateFogScroll(MapScrollLayer& layer) { ScrollStep(layer, LayerKind::kFog); }
void DrawPanorama(MapScrollLayer& layer) { DrawLayer(layer, LayerKind::kPanorama); }
void DrawFog(MapScrollLayer& layer) { DrawLayer(layer, LayerKind::kFog); }
