/*
 * Draws two modal test-play windows over a frozen copy of the current screen. ListScreen captures
 * that screen and sets the list's font when it is built, and frees the capture when it goes out of
 * scope. The picture list draws one page of entries with DrawPicturePage and DrawPictureEntry,
 * then polls until a key pages or closes. The variable list hands each line to VariablePages,
 * which lays lines out in columns and waits for a go-on input whenever the columns fill the
 * window. Both loops stop early, with scene mode -1, when PumpAndPoll reports that the program is
 * ending.
 */
#include "game/shell/ListWindows.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "game/data/Database.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/VariableStore.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/FrameLoop.h"
#include "game/shell/GameRecords.h"
#include "game/shell/InputPoll.h"
#include "game/shell/InputState.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

// Saved when the list is left by Ctrl, cancel or the right button, reset to 0 when confirm is
// pressed on the last page, and clamped to the pages that exist when the list opens.
int PictureListPage = 0;
// Set to 0 here only when the variable list opens fresh.
int VariableListOffsetX = 0;

namespace {

struct Rgb {
  int red, green, blue;
};
constexpr Rgb kHeadingColour{255, 255, 111};
constexpr Rgb kLineColour{255, 255, 255};
constexpr Rgb kDetailColour{220, 220, 220};
constexpr Rgb kSeparatorColour{127, 127, 255};
constexpr Rgb kBarFrameColour{225, 225, 255};
constexpr Rgb kBarColour{125, 125, 255};
constexpr Rgb kThumbnailFrameColour{155, 155, 155};
constexpr Rgb kAreaFillColour{205, 105, 105};
constexpr Rgb kAreaOutlineColour{255, 105, 105};
constexpr Rgb kFreeTransformColour{105, 55, 55};

// Blend values used with blend mode 1: the overlay that darkens the frozen screen, and the
// translucent fill of a picture's area in its thumbnail.
constexpr int kOverlayAlpha = 190;
constexpr int kAreaAlpha = 120;
constexpr int kFontSize = 11;
constexpr int kFontType = 2;
constexpr int kFontThickness = 5;
constexpr int kWaitMs = 16;
// A confirm, mouse or direction input counts as a press once it has been held for more than this
// many polls in a row.
constexpr int kPageHoldPasses = 12;
constexpr int kVariableHoldPasses = 30;
// Room kept free at the bottom of the window for the picture list's footer line and the variable
// list's bar.
constexpr int kBottomMargin = 28;
constexpr int kColumnWidth = 320;
constexpr int kVariableLineHeight = 10;

// Kinds passed to GetPictureProperty. The free-transform corners are the eight kinds from
// kFirstCorner (13 to 20), each an x followed by its y.
enum PictureKind : int32_t {
  kX = 0,
  kY = 1,
  kWidth = 2,
  kHeight = 3,
  kOpacity = 5,
  kAngle = 6,
  kMouseOver = 8,
  kZoomX = 11,
  kZoomY = 12,
  kFirstCorner = 13,
};

uint32_t Colour(Rgb rgb) { return Graphics().MakeColorCode(rgb.red, rgb.green, rgb.blue); }

void Text(int x, int y, const std::string& text, Rgb rgb) {
  Graphics().DrawTextWithDefaultFont(x, y, text, Colour(rgb));
}

// The frozen screen the list draws over, with the list's text style; undone
// when the list closes.
class ListScreen {
 public:
  // The capture is taken before anything is drawn, so every page can put the untouched game screen
  // back under its text.
  ListScreen() {
    GraphicsPort& port = Graphics();
    capture_ = port.CreateDrawableGraph(Width(), Height(), 0);
    port.CaptureDrawTargetToGraph(0, 0, Width(), Height(), capture_, 1);
    port.SetDefaultFontName(LookupMessage(u"Meiryo"), -1);
    port.SetDefaultFontSize(kFontSize);
    port.SetDefaultFontType(kFontType);
    port.SetDefaultFontThickness(kFontThickness);
    port.SetDrawColorScale(255, 255, 255);
  }
  // Only the font size is put back from gScreenState; the font name, type and thickness keep the
  // list's values.
  ~ListScreen() {
    Graphics().DeleteGraphHandle(capture_);
    Graphics().SetDefaultFontSize(gScreenState.fontSize);
  }
  // A copy would free the same graph handle a second time.
  ListScreen(const ListScreen&) = delete;
  ListScreen& operator=(const ListScreen&) = delete;

  static int Width() { return RuntimeSettings.WindowWidth; }
  static int Height() { return RuntimeSettings.WindowHeight; }
  // Never below 1, because the thumbnail divisor and the variable list's width both divide by it.
  static int Scale() { return std::max(1, RuntimeSettings.ScreenScale); }

  void DrawCapture() const {
    Graphics().SetBlendMode(0, 255);
    Graphics().DrawGraphAt(0, 0, capture_, 0);
  }
  static void DrawOverlay() {
    GraphicsPort& port = Graphics();
    port.SetBlendMode(1, kOverlayAlpha);
    port.DrawRectangle(0, 0, Width(), Height(), port.MakeColorCode(0, 0, 0), 1);
    port.SetBlendMode(0, 255);
  }

 private:
  int capture_ = -1;
};

// One pass of a list's loop: the pump, then the poll. False when the program
// is to end: the scene mode becomes -1.
bool PumpAndPoll() {
  // When the pump returns nonzero, input is not polled and the scene mode is set to -1 so that the
  // caller's loop ends.
  if (gFrameLoopCalls.pump() != 0) {
    gSystemState.SceneMode = -1;
    return false;
  }
  PollInput(gInputState);
  return true;
}

// ---- picture list ----

const char16_t* AnchorName(int anchor) {
  // Anchors 0 to 6 have a catalogue key. Any other anchor gives nullptr, which Lookup turns into
  // an empty string.
  static constexpr std::array<const char16_t*, 7> kNames = {
      u"左上", u"中心", u"左下", u"右上", u"右下", u"中央上", u"中央下"};
  return anchor >= 0 && anchor < 7 ? kNames[static_cast<size_t>(anchor)] : nullptr;
}

std::string Lookup(const char16_t* key) { return key != nullptr ? LookupMessage(key) : ""; }

// A string picture's text on one line: plain, with the sequences that are
// left (inside a ruby's base) written as their escape text, at most 150
// bytes, line feeds shown as "\n".
std::string OneLineText(const std::string& text) {
  // The cut to 150 bytes happens before line feeds grow to two bytes each, so the result can be
  // longer. For example, "ab\ncd" becomes "ab\ncd" with a literal backslash and n in place of the
  // line feed.
  constexpr size_t kMaxBytes = 150;
  std::string plain = Utf8Prefix(ControlSequencesToEscapes(StripControlCodes(text)), kMaxBytes);
  std::string out;
  int from = 0;
  for (int at = FindSkippingCodes(plain, "\n", 0); at >= 0; at = FindSkippingCodes(plain, "\n", from)) {
    out.append(plain, static_cast<size_t>(from), static_cast<size_t>(at - from));
    out += "\\n";
    from = at + 1;
  }
  out.append(plain, static_cast<size_t>(from));
  return out;
}

// origin holds map, event, common event and line, with -1 marking a part that is absent. The map
// is shown only together with the event. For example, {3, 5, -1, 12} gives " Map3 Ev5 / 12"
// followed by the catalogue line suffix.
std::string OriginText(const std::array<int32_t, 4>& origin) {
  std::string text;
  if (origin[1] != -1) {
    text += std::string(" Map") + IntToText(origin[0]) + " Ev" + IntToText(origin[1]);
  }
  if (origin[2] != -1) text += Lookup(u" コモン") + IntToText(origin[2]);
  if (origin[3] != -1) text += std::string(" / ") + IntToText(origin[3]) + Lookup(u"行 ");
  return text;
}

// Each entry takes four line heights: the main line, the details, the origins, and a separator
// drawn at 3 lines plus 4 pixels. The position thumbnail is drawn at the right.
void DrawPictureEntry(int32_t index, int y, int lineHeight) {
  GraphicsPort& port = Graphics();
  const PictureSlot& slot = gPictures.slots[static_cast<size_t>(index)];
  auto property = [index](int32_t kind) { return GetPictureProperty(index, kind); };
  const int W = ListScreen::Width();
  const int H = ListScreen::Height();
  const bool freeTransform = slot.freeTransform != 0;

  // Stays all zero unless the picture is free-transformed, and is read only in that case.
  std::array<int32_t, 8> corners{};
  if (freeTransform) {
    for (int32_t i = 0; i < 8; ++i) corners[static_cast<size_t>(i)] = property(kFirstCorner + i);
    const std::string kind = Lookup(u"自由変形:");
    Text(0, y,
         FormatText(LookupMessage(u"■ID: %d / 左上[%d,%d] 右上[%d,%d] 左下[%d,%d] 右下[%d,%d] / %s%s"),
                    slot.number, corners[0], corners[1], corners[2], corners[3], corners[4],
                    corners[5], corners[6], corners[7], kind.c_str(), slot.fileName.c_str()),
         kLineColour);
  } else {
    std::string kind;
    std::string name;
    // A string picture is checked first, then a shape whose shapeKind is -1. Anything else is
    // listed by file name.
    if (slot.stringPicture != 0) {
      kind = Lookup(u"文字列:");
      name = OneLineText(slot.textObject.sourceText);
    } else if (slot.shape != 0 && slot.shapeKind == -1) {
      kind = Lookup(u"ウィンドウ:");
      name = slot.fileName;
    } else {
      kind = Lookup(u"ファイル:");
      name = slot.fileName;
    }
    const std::string anchor = Lookup(AnchorName(slot.anchor));
    Text(0, y,
         FormatText(LookupMessage(u"■ID: %d / X:%d Y:%d [%s] サイズ=X:%d Y:%d / %s%s"), slot.number,
                    property(kX), property(kY), anchor.c_str(), property(kWidth),
                    property(kHeight), kind.c_str(), name.c_str()),
         kLineColour);
  }

  // The first value of the first delay list, used only when there is more than one list; otherwise
  // 0.
  const int32_t delay =
      slot.delayInts.size() > 1 && !slot.delayInts[0].empty() ? slot.delayInts[0][0] : 0;
  Text(0, y + lineHeight,
       FormatText(LookupMessage(u"　不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)"),
                  property(kOpacity), property(kAngle), property(kZoomX), property(kZoomY),
                  std::max(0, slot.framesLeft), delay),
       kDetailColour);
  const std::string shown = OriginText(slot.showOrigin);
  const std::string moved = OriginText(slot.secondOrigin);
  Text(0, y + 2 * lineHeight,
       FormatText(LookupMessage(u"　最後に[表示]したEv 【%s】 /  最後に[移動]したEv 【%s】"),
                  shown.c_str(), moved.c_str()),
       kDetailColour);
  // The separator ends 30 pixels before the right edge, and never further right than x 770.
  const int separatorY = y + 3 * lineHeight + 4;
  port.DrawLineSegment(0, separatorY, std::min(W - 30, 770), separatorY, Colour(kSeparatorColour),
                       1);

  // The position thumbnail: the screen shrunk to 30 pixels high.
  const int divisor = std::max(1, H / 30 / ListScreen::Scale());
  // The divisor scales the screen down to a 30-pixel-high thumbnail. For example, a height of 480
  // at scale 1 gives 480 / 30 = 16. It is at least 1. A free-transform thumbnail sits in a fixed
  // frame from x 549 to 591, whatever the window width.
  if (freeTransform) {
    port.DrawRectangle(549, y - 1, 591, y + 31, Colour(kThumbnailFrameColour), 0);
    std::array<int, 4> px{};
    std::array<int, 4> py{};
    for (size_t i = 0; i < 4; ++i) {
      // The points run 0, 1, 3, 2 around the shape, as the edges below show, so point 3 is
      // diagonal from point 0.
      px[i] = 550 + corners[2 * i] / divisor;
      py[i] = y + corners[2 * i + 1] / divisor;
    }
    const uint32_t fill = Colour(kFreeTransformColour);
    port.DrawTriangleShape(px[0], py[0], px[1], py[1], px[2], py[2], fill, 1);
    port.DrawTriangleShape(px[1], py[1], px[3], py[3], px[2], py[2], fill, 1);
    const uint32_t edge = Colour(kAreaOutlineColour);
    port.DrawLineSegment(px[0], py[0], px[1], py[1], edge, 1);
    port.DrawLineSegment(px[1], py[1], px[3], py[3], edge, 1);
    port.DrawLineSegment(px[3], py[3], px[2], py[2], edge, 1);
    port.DrawLineSegment(px[2], py[2], px[0], py[0], edge, 1);
    return;
  }
  // The frame is 30 * W / H pixels wide; a 640 by 480 window gives 40.
  const int x0 = W > 800 ? 630 : 500;
  port.DrawRectangle(x0 - 1, y - 1, x0 + 1 + 30 * W / std::max(1, H), y + 31,
                     Colour(kThumbnailFrameColour), 0);
  const auto& area = slot.anchorReference;  // left, right, top, bottom
  const int left = x0 + static_cast<int>(area[0]) / divisor;
  const int top = y + static_cast<int>(area[2]) / divisor;
  // Right and bottom get one extra pixel beyond the scaled edge, matching the frame's own
  // one-pixel margin.
  const int right = x0 + 1 + static_cast<int>(area[1]) / divisor;
  const int bottom = y + 1 + static_cast<int>(area[3]) / divisor;
  // The area is filled translucently first, then given an opaque outline.
  port.SetBlendMode(1, kAreaAlpha);
  port.DrawRectangle(left, top, right, bottom, Colour(kAreaFillColour), 1);
  port.SetBlendMode(0, 255);
  port.DrawRectangle(left, top, right, bottom, Colour(kAreaOutlineColour), 0);
}

struct PictureListLayout {
  int lineHeight = 10;
  int perPage = 1;
};

// Draws the page; the index after the last picture shown.
int DrawPicturePage(const ListScreen& screen, const std::vector<int32_t>& listed, int page,
                    const PictureListLayout& layout) {
  GraphicsPort& port = Graphics();
  const int W = ListScreen::Width();
  const int H = ListScreen::Height();
  const int count = static_cast<int>(listed.size());
  screen.DrawCapture();
  ListScreen::DrawOverlay();
  Text(0, 0,
       Lookup(u"■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける）"),
       kHeadingColour);
  int y = 2 * layout.lineHeight;
  int next = page * layout.perPage;
  const int first = next;
  // A page shows at least one picture, however small the window.
  while (next < count && (y < H - kBottomMargin || next == first)) {
    DrawPictureEntry(listed[static_cast<size_t>(next)], y, layout.lineHeight);
    y += 4 * layout.lineHeight;
    ++next;
  }
  // The footer counts perPage times the page number, capped at count. For example, 7 pictures with
  // 3 a page show "7 / 7" on page 2.
  Text(0, y,
       FormatText(LookupMessage(u"■■■■  %d / %d ■■■■"), std::min((page + 1) * layout.perPage, count),
                  count),
       kHeadingColour);

  const int shown = next - first;
  // At least 1, so an empty list does not divide by zero.
  const int64_t total = std::max(count, 1);
  port.SetBlendMode(1, kOverlayAlpha);
  // Scroll bars are drawn only for widths up to 640 or from 800 up; widths in between get none.
  if (W <= 640) {
    port.DrawRectangle(620, 5, 636, 475, Colour(kBarFrameColour), 0);
    // The bar covers the shown range of the 470-pixel track. For example, count 10 with pictures 3
    // to 5 shown (next 6) fills from 5 + 141 = 146 to 5 + 282 = 287.
    port.DrawRectangle(620, 5 + static_cast<int>(470 * int64_t{next - shown} / total), 636,
                       5 + static_cast<int>(470 * int64_t{next} / total), Colour(kBarColour), 1);
  } else if (W >= 800) {
    const int64_t span = H - 10;
    port.DrawRectangle(780, 5, 796, H - 5, Colour(kBarFrameColour), 0);
    port.DrawRectangle(780, 5 + static_cast<int>(span * (next - shown) / total), 796,
                       5 + static_cast<int>(span * next / total), Colour(kBarColour), 1);
  }
  port.SetBlendMode(0, 255);
  port.FlipScreen();
  return next;
}

// ---- variable list ----

class VariablePages {
 public:
  // The window width is first rounded down to a multiple of the scale, then given 20 pixels more
  // and rounded down to whole 320-pixel columns, with at least one column. For example, widths
  // 630, 640 and 800 all give 640, which is two columns.
  VariablePages(const ListScreen& screen, int total)
      : screen_(screen), total_(total),
        visibleWidth_(std::max(kColumnWidth, (ListScreen::Width() / ListScreen::Scale() *
                                                  ListScreen::Scale() + 20) /
                                                 kColumnWidth * kColumnWidth)) {}

  // The section's lines go over the captured screen on a new page, except
  // the normal variables', which go over the previous page.
  void BeginSection(bool overPreviousPage) { overPreviousPage_ = overPreviousPage; }

  // Headings may reach 8 pixels from the bottom, lower than entries can. A heading never starts a
  // new page.
  bool Heading(const std::string& text) {
    Place(ListScreen::Height() - 8);
    Text(x_ - VariableListOffsetX, y_, text, kHeadingColour);
    return true;
  }

  // False when the program is to end.
  bool Entry(const std::string& text) {
    // Once placing moves the column past the visible width, the page is finished and the entry
    // starts a new page at 0, 0. shownBefore_ marks where the new page's share of the bar begins.
    Place(ListScreen::Height() - kBottomMargin);
    if (x_ >= visibleWidth_) {
      if (!FinishPage()) return false;
      // When drawing over the previous page, the capture is not redrawn; only another overlay is
      // drawn.
      if (!overPreviousPage_) screen_.DrawCapture();
      ListScreen::DrawOverlay();
      x_ = 0;
      y_ = 0;
      shownBefore_ = shown_;
    }
    Text(x_ - VariableListOffsetX, y_, text, kLineColour);
    ++shown_;
    return true;
  }

  // The bar, the flip and the wait for the author to go on.
  bool FinishPage() {
    GraphicsPort& port = Graphics();
    const int W = ListScreen::Width();
    const int H = ListScreen::Height();
    port.SetBlendMode(1, kOverlayAlpha);
    port.DrawRectangle(5, H - 10, W - 5, H, Colour(kBarFrameColour), 0);
    // Skipped when there are no variables, which avoids dividing by zero.
    if (total_ > 0) {
      const int64_t span = W - 10;
      port.DrawRectangle(static_cast<int>(span * shownBefore_ / total_) + 5, H - 10,
                         static_cast<int>(span * shown_ / total_) + 5, H, Colour(kBarColour), 1);
    }
    port.SetBlendMode(0, 255);
    port.FlipScreen();
    for (;;) {
      if (!PumpAndPoll()) return false;
      const InputState& input = gInputState;
      holdPasses_ = input.confirmHeld != 0 || input.mouseHeld[0] != 0 ? holdPasses_ + 1 : 0;
      const bool goOn = input.confirmPressed != 0 || input.mousePressed[0] != 0 ||
                        holdPasses_ > kVariableHoldPasses;
      gFrameLoopCalls.wait(kWaitMs);
      if (goOn) return true;
    }
  }

 private:
  // The first call puts y one line down, below the header at 0. Later calls step down one line
  // while it stays above limit, otherwise they start the next column at y 0. For example, a height
  // of 480 gives an entry limit of 452, so entries fall at y 10 to 450 before the column changes.
  void Place(int limit) {
    if (first_) {
      first_ = false;
      y_ = kVariableLineHeight;
      return;
    }
    if (y_ + kVariableLineHeight < limit) {
      y_ += kVariableLineHeight;
      return;
    }
    x_ += kColumnWidth;
    y_ = 0;
  }

  const ListScreen& screen_;
  const int total_;
  const int visibleWidth_;
  // Starts true, so the normal variables' section continues over the page that holds the
  // interpreter header.
  bool overPreviousPage_ = true;
  bool first_ = true;
  int x_ = 0;
  int y_ = 0;
  int64_t shownBefore_ = 0;
  int64_t shown_ = 0;
  // Not reset when the list goes on: a held button pages on every pass.
  int holdPasses_ = 0;
};

// Database types: the normal variables take kVariableBlockCount consecutive types starting at 14.
constexpr int32_t kNormalVariableType = 14;
constexpr int32_t kStringVariableType = 4;
constexpr int32_t kSystemStringType = 5;
constexpr int32_t kSystemVariableType = 6;

// A negative count is treated as 0, so the entry loops do not run.
int32_t EntryCount(int32_t type) { return std::max(0, gSystemDatabase.GetDBDataCount(type)); }

std::string Name(int32_t type, int32_t entry) {
  return gSystemDatabase.GetDBDataName(type, entry, 0);
}

// The value is cut to 32 bytes, followed by the database name in parentheses, and the whole text
// is cut to display width 40.
std::string StringWithName(int32_t id, int32_t type, int32_t entry) {
  std::string value;
  gVariables.GetStringVariable(value, id, 0, nullptr);
  constexpr size_t kValueBytes = 32;
  constexpr unsigned kWidth = 40;
  return TruncateToDisplayWidth(Utf8Prefix(value, kValueBytes) + "(" + Name(type, entry) + ")",
                                kWidth, true);
}

}  // namespace

// Steps back from maxBytes over UTF-8 continuation bytes (10xxxxxx), so the cut falls before the
// lead byte of a split character. For example, "aé" (61 C3 A9) with maxBytes 2 gives "a".
std::string Utf8Prefix(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void ShowPictureListWindow() {
  if (TestPlayFlag == 0) return;
  PictureListLayout layout;
  // Lines are 9 pixels high for a tile size of 16 at scale 1, and 10 otherwise. For example, a
  // height of 480 with 10-pixel lines gives (480 - 28) / 40 = 11 pictures a page.
  layout.lineHeight = RuntimeSettings.TileSize == 16 && ListScreen::Scale() == 1 ? 9 : 10;
  // Small windows still show one picture a page.
  layout.perPage = std::max(1, (ListScreen::Height() - kBottomMargin) / (4 * layout.lineHeight));

  // Decided once, when the list opens; the same pictures stay listed while it is paged.
  const bool underMouse = gInputState.shiftHeld != 0 || gInputState.mouseHeld[2] != 0;
  std::vector<int32_t> listed;
  for (int32_t index = 0; index < PictureCount(); ++index) {
    if (!underMouse || GetPictureProperty(index, kMouseOver) >= 1) listed.push_back(index);
  }
  const int count = static_cast<int>(listed.size());
  const int lastPage = count == 0 ? 0 : (count - 1) / layout.perPage;
  // The saved page is clamped, so it stays valid when fewer pictures exist than when it was saved.
  int page = std::clamp(PictureListPage, 0, lastPage);

  // Built after the pictures are gathered. Every return below destroys it, which frees the capture
  // and restores the font size.
  ListScreen screen;
  for (;;) {
    const int next = DrawPicturePage(screen, listed, page, layout);
    // The hold counters restart after each redraw, so a held input pages once every 13 polls
    // rather than on every poll.
    int downHeld = 0;
    int confirmHeld = 0;
    int leftHeld = 0;
    int upHeld = 0;
    bool redraw = false;
    while (!redraw) {
      if (!PumpAndPoll()) return;
      const InputState& input = gInputState;
      downHeld = input.direction4 == 2 ? downHeld + 1 : 0;
      upHeld = input.direction4 == 8 ? upHeld + 1 : 0;
      confirmHeld = input.confirmHeld != 0 ? confirmHeld + 1 : 0;
      leftHeld = input.mouseHeld[0] != 0 ? leftHeld + 1 : 0;
      const bool byConfirm = input.confirmPressed != 0 || input.mousePressed[0] != 0 ||
                             confirmHeld > kPageHoldPasses || leftHeld > kPageHoldPasses;
      const bool byDown =
          input.direction4Edge == 2 || input.mouseWheel < 0 || downHeld > kPageHoldPasses;
      const bool back =
          input.direction4Edge == 8 || input.mouseWheel > 0 || upHeld > kPageHoldPasses;
      // Confirm or down moves forward while pictures remain after this page. Confirm on the last
      // page closes the list and resets the saved page to 0. Back redraws even when already on
      // page 0. Ctrl, cancel or the right button closes the list and keeps the page.
      if ((byConfirm || byDown) && next < count) {
        ++page;
        redraw = true;
      } else if (byConfirm) {
        PictureListPage = 0;
        return;
      } else if (back) {
        page = std::max(0, page - 1);
        redraw = true;
      } else if (input.ctrlPressed != 0 || input.cancelHeld != 0 || input.mouseHeld[1] != 0) {
        PictureListPage = page;
        return;
      } else {
        // Waits only on polls that neither redraw nor close.
        gFrameLoopCalls.wait(kWaitMs);
      }
    }
  }
}

void ShowVariableListWindow(bool fresh) {
  if (TestPlayFlag == 0) return;
  if (fresh) VariableListOffsetX = 0;
  ListScreen screen;
  screen.DrawCapture();
  ListScreen::DrawOverlay();
  const EventInterpreter& main = gScreenState.mainInterpreter;
  // The header line at y 0 gives the main interpreter's event, common event and line.
  Text(-VariableListOffsetX, 0,
       FormatText(LookupMessage(u"Ev%d CommonEv%d %d行"), main.eventId, main.commonId, main.line),
       kHeadingColour);

  // The total of all sections sizes each page's share of the bar.
  int total = 0;
  for (int32_t block = 0; block < kVariableBlockCount; ++block) {
    total += gSystemDatabase.GetDBDataCount(kNormalVariableType + block);
  }
  for (int32_t type : {kStringVariableType, kSystemVariableType, kSystemStringType}) {
    total += gSystemDatabase.GetDBDataCount(type);
  }

  VariablePages pages(screen, total);
  constexpr unsigned kNameWidth = 36;
  pages.BeginSection(true);
  pages.Heading(Lookup(u"■通常変数-----"));
  for (int32_t block = 0; block < kVariableBlockCount; ++block) {
    const int32_t type = kNormalVariableType + block;
    for (int32_t entry = 0; entry < EntryCount(type); ++entry) {
      // Normal variable ids are 2000000 + 100000 * block + entry; for example, block 1, entry 5 is
      // 2100005. Strings use 3000000, system variables 9000000 and system strings 9900000, each
      // plus the entry.
      const int32_t value = gVariables.GetNumberVariable(2000000 + 100000 * block + entry, 0, nullptr);
      const std::string name = TruncateToDisplayWidth(Name(type, entry), kNameWidth, true);
      if (!pages.Entry(FormatText(LookupMessage(u"■V%d-%.2i:%5d(%s)"), block, entry, value,
                                  name.c_str()))) {
        return;
      }
    }
  }
  // From here on, every new page redraws the frozen screen before its overlay.
  pages.BeginSection(false);
  pages.Heading(Lookup(u"■文字列変数---"));
  for (int32_t entry = 0; entry < EntryCount(kStringVariableType); ++entry) {
    const std::string text = StringWithName(3000000 + entry, kStringVariableType, entry);
    if (!pages.Entry(FormatText(LookupMessage(u"●S%.2i:%s"), entry, text.c_str()))) return;
  }
  pages.Heading(Lookup(u"■ｼｽﾃﾑ変数-----"));
  for (int32_t entry = 0; entry < EntryCount(kSystemVariableType); ++entry) {
    const int32_t value = gVariables.GetNumberVariable(9000000 + entry, 0, nullptr);
    const std::string name =
        TruncateToDisplayWidth(Name(kSystemVariableType, entry), kNameWidth, true);
    if (!pages.Entry(FormatText(LookupMessage(u"★Sys%.2i:%5d(%s)"), entry, value, name.c_str()))) {
      return;
    }
  }
  pages.Heading(Lookup(u"■ｼｽﾃﾑ文字列(読み取り専用)---"));
  for (int32_t entry = 0; entry < EntryCount(kSystemStringType); ++entry) {
    const std::string text = StringWithName(9900000 + entry, kSystemStringType, entry);
    if (!pages.Entry(FormatText(LookupMessage(u"※SysS%.2i:%s"), entry, text.c_str()))) return;
  }
  // Going on after the last page closes the list.
  pages.FinishPage();
}
