// The Direct3D 11 device: modules, factory, adapters, the device on the
// adapter that shows the window, capabilities and formats.
#include "Direct3D11/D3D11Adapter.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "CodeString.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11Screen.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Log.h"
#include "SoftRender/ClipRect.h"
#include "Window/Window.h"
#include "Window/WindowCursor.h"
#include "Window/WindowSettings.h"
#include "platform/Modules.h"

using namespace platform;

D3D11AdapterTable D3D11Adapters{};
D3D11TextureFormatTable D3D11Formats{};

namespace {

// Ends a log line that was opened with a trailing "....", writing the success text when success is
// true and the failure text otherwise, each followed by a newline.
void LogResult(bool success) { LogAddUtf16(success ? u"成功\n" : u"失敗\n"); }

// Writes the text only when the flag is non-zero, so the library and factory steps can run without
// logging.
void LogIf(int flag, const char16_t* text) {
  if (flag != 0) LogAddUtf16(text);
}

// Flag-gated LogResult: it closes a "...." line only when the matching LogIf call also wrote one.
void LogResultIf(int flag, bool success) {
  if (flag != 0) LogResult(success);
}

struct FormatNameEntry {
  DXGI_FORMAT format;
  const char16_t* name;
};

// Looked up by D3D11FormatName for every logged format choice; a format that is not listed here
// gets no name in the log.
constexpr FormatNameEntry kFormatNames[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, u"DXGI_FORMAT_R32G32B32A32_FLOAT"},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, u"DXGI_FORMAT_R16G16B16A16_FLOAT"},
    {DXGI_FORMAT_R16G16B16A16_UNORM, u"DXGI_FORMAT_R16G16B16A16_UNORM"},
    {DXGI_FORMAT_R32G32_FLOAT, u"DXGI_FORMAT_R32G32_FLOAT"},
    {DXGI_FORMAT_R8G8B8A8_UNORM, u"DXGI_FORMAT_R8G8B8A8_UNORM"},
    {DXGI_FORMAT_R16G16_FLOAT, u"DXGI_FORMAT_R16G16_FLOAT"},
    {DXGI_FORMAT_R16G16_UNORM, u"DXGI_FORMAT_R16G16_UNORM"},
    {DXGI_FORMAT_R32_TYPELESS, u"DXGI_FORMAT_R32_TYPELESS"},
    {DXGI_FORMAT_D32_FLOAT, u"DXGI_FORMAT_D32_FLOAT"},
    {DXGI_FORMAT_R32_FLOAT, u"DXGI_FORMAT_R32_FLOAT"},
    {DXGI_FORMAT_R24G8_TYPELESS, u"DXGI_FORMAT_R24G8_TYPELESS"},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, u"DXGI_FORMAT_D24_UNORM_S8_UINT"},
    {DXGI_FORMAT_R24_UNORM_X8_TYPELESS, u"DXGI_FORMAT_R24_UNORM_X8_TYPELESS"},
    {DXGI_FORMAT_R8G8_UNORM, u"DXGI_FORMAT_R8G8_UNORM"},
    {DXGI_FORMAT_R16_FLOAT, u"DXGI_FORMAT_R16_FLOAT"},
    {DXGI_FORMAT_D16_UNORM, u"DXGI_FORMAT_D16_UNORM"},
    {DXGI_FORMAT_R16_UNORM, u"DXGI_FORMAT_R16_UNORM"},
    {DXGI_FORMAT_R8_UNORM, u"DXGI_FORMAT_R8_UNORM"},
    {DXGI_FORMAT_BC1_UNORM, u"DXGI_FORMAT_BC1_UNORM"},
    {DXGI_FORMAT_BC2_UNORM, u"DXGI_FORMAT_BC2_UNORM"},
    {DXGI_FORMAT_BC3_UNORM, u"DXGI_FORMAT_BC3_UNORM"},
    {DXGI_FORMAT_B5G6R5_UNORM, u"DXGI_FORMAT_B5G6R5_UNORM"},
    {DXGI_FORMAT_B5G5R5A1_UNORM, u"DXGI_FORMAT_B5G5R5A1_UNORM"},
    {DXGI_FORMAT_B8G8R8A8_UNORM, u"DXGI_FORMAT_B8G8R8A8_UNORM"},
    {DXGI_FORMAT_B8G8R8X8_UNORM, u"DXGI_FORMAT_B8G8R8X8_UNORM"},
    {DXGI_FORMAT_BC7_UNORM, u"DXGI_FORMAT_BC7_UNORM"},
    {DXGI_FORMAT_BC7_UNORM_SRGB, u"DXGI_FORMAT_BC7_UNORM_SRGB"},
    {DXGI_FORMAT_B4G4R4A4_UNORM, u"DXGI_FORMAT_B4G4R4A4_UNORM"},
};

// --- Format choice ---

enum class Need { None, Texture, Drawable, Depth };

// Selects the line that ChooseKind logs after it stores a kind's format.
enum class Message {
  Silent,
  Named,  // "... %s です" with the format taken, fall-back included
  NamedOrMissing,  // the name when a candidate wins, else the second message
  Block,  // "...は%s" with " <name> です" or "使えません"
  Unusable,  // always cannot be used; takes kind 9's format
};

// Fall-backs: a format, another kind's format, or the screen depth's choice.
constexpr int kFallbackNone = -1;
// The fall-back is R8G8B8A8_UNORM itself, with no support check.
constexpr int kFallbackRgba = -2;
// The fall-back is kind 36's format when GraphicsScreen.colorDepth is 32, and kind 35's otherwise;
// both must already be chosen.
constexpr int kFallbackByDepth = -3;

// One row of the table that ChooseKind walks: which support the device must report, the formats to
// try in order, what to store when none passes, and how to log the result.
struct KindRow {
  Need need;
  // Tried from the first entry; a zero entry ends the list, so shorter lists are zero-padded by
  // aggregate initialisation.
  DXGI_FORMAT candidates[4];
  int fallback;  // kind index or one of the constants above
  Message message;
  // A format string; for Named, NamedOrMissing and Block its %s takes the chosen format's name or
  // the Block suffix.
  const char16_t* text;
  // Used only by NamedOrMissing, when no candidate passes.
  const char16_t* missing;
};

constexpr DXGI_FORMAT kRgba = DXGI_FORMAT_R8G8B8A8_UNORM;
constexpr DXGI_FORMAT kR16G16B16A16 = DXGI_FORMAT_R16G16B16A16_UNORM;
constexpr DXGI_FORMAT kR16G16B16A16F = DXGI_FORMAT_R16G16B16A16_FLOAT;
constexpr DXGI_FORMAT kR32G32B32A32F = DXGI_FORMAT_R32G32B32A32_FLOAT;

// Need::None makes Usable pass without asking the device, so these kinds always get R8G8B8A8_UNORM
// and log nothing.
constexpr KindRow kRgbaRow{Need::None, {kRgba}, kFallbackNone, Message::Silent, nullptr, nullptr};
// No candidates and no fall-back, so these kinds always store 0.
constexpr KindRow kNoneRow{Need::None, {}, kFallbackNone, Message::Silent, nullptr, nullptr};

// By image format kind, in the order of the choice.
constexpr KindRow kKindRows[D3D11ImageFormatKinds] = {
    kRgbaRow, kRgbaRow, kRgbaRow, kRgbaRow, kRgbaRow, kRgbaRow,
    /* 6 */ {Need::Texture, {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM}, kFallbackRgba,
             Message::Named, u"16bit カラーフォーマットは %s です", nullptr},
    /* 7 */ {Need::Texture, {DXGI_FORMAT_B8G8R8X8_UNORM}, 6, Message::Named,
             u"32bit カラーフォーマットは %s です", nullptr},
    /* 8 */ {Need::Texture, {DXGI_FORMAT_B4G4R4A4_UNORM}, kFallbackRgba, Message::Named,
             u"アルファ付き 16bit カラーフォーマットは %s です", nullptr},
    /* 9 */ {Need::None, {kRgba}, kFallbackNone, Message::Named,
             u"アルファ付き 32bit カラーフォーマットは %s です", nullptr},
    /* 10 */ {Need::Texture, {DXGI_FORMAT_B5G5R5A1_UNORM}, kFallbackRgba, Message::Named,
              u"アルファテスト用 16bit カラーフォーマットは %s です", nullptr},
    /* 11 */ {Need::None, {kRgba}, kFallbackNone, Message::Named,
              u"アルファテスト用 32bit カラーフォーマットは %s です", nullptr},
    /* 12 */ {Need::Texture, {DXGI_FORMAT_BC1_UNORM}, 10, Message::Block,
              u"ＤＸＴ１テクスチャフォーマットは%s", nullptr},
    /* 13 */ {Need::None, {}, 9, Message::Unusable, u"ＤＸＴ２テクスチャフォーマットは使えません",
              nullptr},
    /* 14 */ {Need::Texture, {DXGI_FORMAT_BC2_UNORM}, 9, Message::Block,
              u"ＤＸＴ３テクスチャフォーマットは%s", nullptr},
    /* 15 */ {Need::None, {}, 9, Message::Unusable, u"ＤＸＴ４テクスチャフォーマットは使えません",
              nullptr},
    /* 16 */ {Need::Texture, {DXGI_FORMAT_BC3_UNORM}, 9, Message::Block,
              u"ＤＸＴ５テクスチャフォーマットは%s", nullptr},
    /* 17 */ {Need::Texture, {DXGI_FORMAT_BC7_UNORM}, 9, Message::Block,
              u"BC7_UNORM テクスチャフォーマットは%s", nullptr},
    /* 18 */ {Need::Texture, {DXGI_FORMAT_BC7_UNORM_SRGB}, 9, Message::Block,
              u"BC7_UNORM_SRGB テクスチャフォーマットは%s", nullptr},
    kNoneRow, kNoneRow, kNoneRow, kNoneRow, kNoneRow,
    /* 24 */ {Need::Texture, {kR16G16B16A16}, kFallbackNone, Message::NamedOrMissing,
              u"ABGR 整数 16 ビット型カラーフォーマットは %s です",
              u"使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした"},
    /* 25 */ {Need::Texture, {kR16G16B16A16F}, kFallbackNone, Message::NamedOrMissing,
              u"ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
              u"使用できるABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした"},
    /* 26 */ {Need::Texture, {kR32G32B32A32F, kR16G16B16A16F}, kFallbackNone,
              Message::NamedOrMissing, u"ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
              u"使用できるABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした"},
    /* 27 */ {Need::Texture, {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM, kRgba}, kFallbackNone,
              Message::NamedOrMissing, u"１チャンネル整数 8 ビット型カラーフォーマットは %s です",
              u"使用できる１チャンネル整数 8 ビット型カラーフォーマットがありませんでした"},
    /* 28 */ {Need::Texture, {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM, kR16G16B16A16},
              kFallbackNone, Message::NamedOrMissing,
              u"１チャンネル整数 16 ビット型カラーフォーマットは %s です",
              u"使用できる１チャンネル整数 16 ビット型カラーフォーマットがありませんでした"},
    /* 29 */ {Need::Texture,
              {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, kR16G16B16A16F, kR32G32B32A32F},
              kFallbackNone, Message::NamedOrMissing,
              u"１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
              u"使用できる１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした"},
    /* 30 */ {Need::Texture,
              {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, kR32G32B32A32F, kR16G16B16A16F},
              kFallbackNone, Message::NamedOrMissing,
              u"１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
              u"使用できる１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした"},
    /* 31 */ {Need::Texture, {DXGI_FORMAT_R8G8_UNORM, kRgba}, kFallbackNone,
              Message::NamedOrMissing, u"２チャンネル整数 8 ビット型カラーフォーマットは %s です",
              u"使用できる２チャンネル整数 8 ビット型カラーフォーマットがありませんでした"},
    /* 32 */ {Need::Texture, {DXGI_FORMAT_R16G16_UNORM, kR16G16B16A16}, kFallbackNone,
              Message::NamedOrMissing, u"２チャンネル整数 16 ビット型カラーフォーマットは %s です",
              u"使用できる２チャンネル整数 16 ビット型カラーフォーマットがありませんでした"},
    /* 33 */ {Need::Texture, {DXGI_FORMAT_R16G16_FLOAT, kR16G16B16A16F, kR32G32B32A32F},
              kFallbackNone, Message::NamedOrMissing,
              u"２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
              u"使用できる２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした"},
    /* 34 */ {Need::Texture, {DXGI_FORMAT_R32G32_FLOAT, kR32G32B32A32F, kR16G16B16A16F},
              kFallbackNone, Message::NamedOrMissing,
              u"２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
              u"使用できる２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした"},
    /* 35 */ {Need::Drawable, {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, kRgba},
              kFallbackNone, Message::NamedOrMissing, u"描画用 16bit カラーフォーマットは %s です",
              u"使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした"},
    /* 36 */ {Need::Drawable, {DXGI_FORMAT_B8G8R8X8_UNORM, kRgba}, kFallbackNone,
              Message::NamedOrMissing, u"描画用 32bit カラーフォーマットは %s です",
              u"使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした"},
    /* 37 */ {Need::Drawable, {kRgba}, kFallbackNone, Message::NamedOrMissing,
              u"描画用アルファ付き 32bit カラーフォーマットは %s です",
              u"使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした"},
    /* 38 */ {Need::Drawable, {kR16G16B16A16}, kFallbackNone, Message::NamedOrMissing,
              u"描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です",
              u"使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした"},
    /* 39 */ {Need::Drawable, {kR16G16B16A16F}, kFallbackNone, Message::NamedOrMissing,
              u"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
              u"使用できる描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした"},
    /* 40 */ {Need::Drawable, {kR32G32B32A32F, kR16G16B16A16F}, kFallbackNone,
              Message::NamedOrMissing,
              u"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
              u"使用できる描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした"},
    /* 41 */ {Need::Drawable, {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM, kRgba},
              kFallbackNone, Message::NamedOrMissing,
              u"描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です",
              u"使用できる描画用１チャンネル整数 8 ビット型カラーフォーマットがありませんでした"},
    /* 42 */ {Need::Drawable, {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM, kR16G16B16A16},
              kFallbackNone, Message::NamedOrMissing,
              u"描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です",
              u"使用できる描画用１チャンネル整数 16 ビット型カラーフォーマットがありませんでした"},
    /* 43 */ {Need::Drawable,
              {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, kR16G16B16A16F, kR32G32B32A32F},
              kFallbackNone, Message::NamedOrMissing,
              u"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
              u"使用できる描画用１チャンネル浮動小数点 16 "
              u"ビット型カラーフォーマットがありませんでした"},
    /* 44 */ {Need::Drawable,
              {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, kR32G32B32A32F, kR16G16B16A16F},
              kFallbackNone, Message::NamedOrMissing,
              u"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
              u"使用できる描画用１チャンネル浮動小数点 32 "
              u"ビット型カラーフォーマットがありませんでした"},
    /* 45 */ {Need::Drawable, {DXGI_FORMAT_R8G8_UNORM, kRgba}, kFallbackNone,
              Message::NamedOrMissing,
              u"描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です",
              u"使用できる描画用２チャンネル整数 8 ビット型カラーフォーマットがありませんでした"},
    /* 46 */ {Need::Drawable, {DXGI_FORMAT_R16G16_UNORM, kR16G16B16A16}, kFallbackNone,
              Message::NamedOrMissing,
              u"描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です",
              u"使用できる描画用２チャンネル整数 16 ビット型カラーフォーマットがありませんでした"},
    /* 47 */ {Need::Drawable, {DXGI_FORMAT_R16G16_FLOAT, kR16G16B16A16F, kR32G32B32A32F},
              kFallbackNone, Message::NamedOrMissing,
              u"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
              u"使用できる描画用２チャンネル浮動小数点 16 "
              u"ビット型カラーフォーマットがありませんでした"},
    /* 48 */ {Need::Drawable, {DXGI_FORMAT_R32G32_FLOAT, kR32G32B32A32F, kR16G16B16A16F},
              kFallbackNone, Message::NamedOrMissing,
              u"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
              u"使用できる描画用２チャンネル浮動小数点 32 "
              u"ビット型カラーフォーマットがありませんでした"},
    /* 49 */ {Need::None, {}, kFallbackByDepth, Message::Silent, nullptr, nullptr},
    /* 50 */ {Need::None, {DXGI_FORMAT_R8_UNORM}, kFallbackNone, Message::Silent, nullptr, nullptr},
};

// Need::None answers true without a device query; otherwise a failed CheckFormatSupport call
// counts as unusable. For Drawable, the format must report both 2D texture and render-target
// support, not just one of them.
bool Usable(DXGI_FORMAT format, Need need) {
  if (need == Need::None) return true;
  UINT support = 0;
  // Only S_OK is accepted; any other HRESULT, even a success code, makes the format unusable.
  if (D3D11Dev_CheckFormatSupport(format, &support) != S_OK) return false;
  switch (need) {
    case Need::Texture: return (support & D3D11_FORMAT_SUPPORT_TEXTURE2D) != 0;
    case Need::Drawable: {
      const UINT both = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET;
      return (support & both) == both;
    }
    case Need::Depth: return (support & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL) != 0;
    default: return true;
  }
}

// Stores one kind's format into D3D11Formats.kinds and logs it. The first candidate that passes
// Usable wins. Otherwise the row's fall-back decides: R8G8B8A8, an earlier kind's stored format,
// the depth-based choice, or 0. For example, kind 12 tries BC1_UNORM as a texture. If that fails,
// it copies kinds[10], logs the Block text with the failure wording, and still stores the copied
// format.
void ChooseKind(int kind) {
  const KindRow& row = kKindRows[kind];
  // Stays 0 when nothing passes and the fall-back is kFallbackNone, meaning textures of this kind
  // cannot be made.
  DXGI_FORMAT chosen = 0;
  bool found = false;
  for (DXGI_FORMAT candidate : row.candidates) {
    // A zero entry is the end of the padded list; it is never passed to Usable.
    if (candidate == 0) break;
    if (Usable(candidate, row.need)) {
      chosen = candidate;
      found = true;
      break;
    }
  }
  // A fall-back index reads a slot that must already be filled in this pass; every row's fall-back
  // index is lower than its own kind, so ascending order keeps this true.
  if (!found) {
    if (row.fallback == kFallbackRgba) {
      chosen = kRgba;
    } else if (row.fallback == kFallbackByDepth) {
      // Example: a 16-bit screen takes kinds[35], which is B5G6R5, B8G8R8X8 or R8G8B8A8, whichever
      // was drawable.
      chosen = D3D11Formats.kinds[GraphicsScreen.colorDepth == 32 ? 36 : 35];
    } else if (row.fallback >= 0) {
      chosen = D3D11Formats.kinds[row.fallback];
    }
  }
  // Written before logging, so a later kind whose fall-back names this one sees the value just
  // chosen.
  D3D11Formats.kinds[kind] = chosen;
  switch (row.message) {
    case Message::Silent: break;
    case Message::Named: LogFormatUtf16(row.text, D3D11FormatName(chosen)); break;
    case Message::NamedOrMissing:
      if (found) {
        LogFormatUtf16(row.text, D3D11FormatName(chosen));
      } else {
        LogFormatUtf16(row.missing);
      }
      break;
    case Message::Block: {
      // Built even when it goes unused; when nothing was found, only the fixed "cannot be used"
      // text replaces %s.
      const std::u16string usable = std::u16string(u" ") + D3D11FormatName(chosen) + u" です";
      LogFormatUtf16(row.text, found ? usable.c_str() : u"使えません");
      break;
    }
    case Message::Unusable: LogFormatUtf16(row.text); break;
  }
}

// --- Adapters ---

bool OutputHolds(const RECT& output, const RECT& window) {
  // Inclusive on every edge, so a window exactly the size of an output counts as held. A window
  // one pixel past any edge does not.
  return output.left <= window.left && window.right <= output.right && output.top <= window.top &&
         window.bottom <= output.bottom;
}

// Looks at every output of the adapter, attached to the desktop or not, and stops at the first
// output that holds the whole window.
bool AdapterHolds(const D3D11AdapterInfo& adapter, const RECT& window) {
  for (int output = 0; output < adapter.outputCount; ++output) {
    if (OutputHolds(adapter.outputs[output].DesktopCoordinates, window)) return true;
  }
  return false;
}

// The adapter for a window rectangle in desktop coordinates.
int ChooseAdapter(const RECT& window) {
  // D3D11Adapters starts zero-filled, so chosen is 0 before the first device is made.
  const D3D11AdapterTable& table = D3D11Adapters;
  // The earlier choice wins while it still holds the window, so re-creating the device stays on
  // the same adapter even when another adapter's output also holds it.
  if (table.chosen >= 0 && table.chosen < table.count &&
      AdapterHolds(table.adapters[table.chosen], window)) {
    return table.chosen;
  }
  // Otherwise the first adapter in table order that holds the window wins.
  for (int index = 0; index < table.count; ++index) {
    if (AdapterHolds(table.adapters[index], window)) return index;
  }
  // Straddling or off every output: the largest overlap with each adapter's
  // last attached output wins, the first on a tie.
  int best = table.chosen;
  // Starts at zero, so an adapter needs a positive overlap to replace the earlier choice; with no
  // overlap anywhere, the result stays table.chosen.
  int64_t bestArea = 0;
  for (int index = 0; index < table.count; ++index) {
    const D3D11AdapterInfo& adapter = table.adapters[index];
    // Stays an empty rectangle when the adapter has no output attached to the desktop.
    RECT last{};
    for (int output = 0; output < adapter.outputCount; ++output) {
      const DXGI_OUTPUT_DESC& desc = adapter.outputs[output];
      // Overwritten on each attached output, so only the last attached one is measured; earlier
      // outputs of the same adapter add nothing.
      if (desc.AttachedToDesktop) last = desc.DesktopCoordinates;
    }
    RECT clipped = window;
    ClipRectInPlace(clipped, last);
    // Computed in 64 bits so that large desktop rectangles cannot overflow the product. Example: a
    // window spanning x 1000 to 3000 and y 0 to 1080, over outputs at x 0 to 1920 and 1920 to 3840
    // on two adapters, overlaps 920×1080 and 1080×1080. The second adapter wins.
    const int64_t area =
        int64_t{clipped.right - clipped.left} * int64_t{clipped.bottom - clipped.top};
    // Strictly greater, so on equal areas the adapter earlier in the table keeps the choice.
    if (area > bestArea) {
      bestArea = area;
      best = index;
    }
  }
  return best;
}

// The adapter at a table index, in the table's order.
HRESULT GetAdapter(UINT index, IDXGIAdapter** adapter) {
  // With factory 6, adapters are listed in high-performance order; otherwise they come in the
  // factory's default order. Enumeration and device creation both come through here, so a table
  // index names the same adapter as long as the same kind of factory is present both times.
  if (DXGI_HasFactory6() != 0) {
    return DXGIFactory6_EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE,
                                                   IID_IDXGIAdapter,
                                                   reinterpret_cast<void**>(adapter));
  }
  return DXGIFactory_EnumAdapters(index, adapter);
}

// Ends a device step that failed: it closes the open log line with the failure text, calls
// D3D11_ReleaseDevice, and returns -1 for the caller to pass on.
int FailDevice() {
  LogAddUtf16(u"失敗\n");
  D3D11_ReleaseDevice();
  return -1;
}

// Asks the previous adapter interface for the next, with its log line.
template <typename Next, typename Previous>
void AskAdapter(Previous* previous, const IID& iid, const char16_t* line, Next** next) {
  // A missing earlier interface ends the chain: later queries are skipped without logging, and
  // their pointers are left as they are.
  if (previous == nullptr) return;
  LogAddUtf16(line);
  // COM's QueryInterface sets the out pointer to null on failure, which is what the next line logs
  // and what the next AskAdapter call checks.
  previous->QueryInterface(iid, reinterpret_cast<void**>(next));
  LogResult(*next != nullptr);
}

// Fills GraphicsCaps with fixed values instead of asking the device, and marks the device state as
// changed so that it is sent again.
void RecordCapabilities() {
  GraphicsDeviceCaps& caps = GraphicsCaps;
  caps.maxTextureWidth = 16384;
  caps.maxTextureHeight = 16384;
  // Both limits are 16384, so the square limit is 16384 too.
  caps.maxTextureSize = std::min(caps.maxTextureWidth, caps.maxTextureHeight);
  caps.renderTargetCount = 8;
  caps.maxPrimitiveCount = 0x7FFFFFFF;
  // 65535 is the largest index that a 16-bit index buffer can hold.
  caps.maxVertexIndex = 65535;
  caps.separateAlphaBlend = 1;
  caps.nativeSubtractBlend = 1;
  caps.powerOfTwoTextures = 0;
  caps.squareTexturesOnly = 0;
  caps.nonPowerOfTwoConditional = 1;
  // The draw colour goes to the device as B8G8R8A8: 0xAARRGGBB.
  caps.vertexColorArgb = 1;
  caps.floatCoordConvention = 1;
  // Raised because the capabilities may differ from what the state was last built with.
  D3D11State.settingsChanged = 1;
}

}  // namespace

// Linear scan of kFormatNames; the first entry with an equal format supplies the name.
const char16_t* D3D11FormatName(DXGI_FORMAT format) {
  for (const FormatNameEntry& entry : kFormatNames) {
    if (entry.format == format) return entry.name;
  }
  return u"";
}

// Does nothing and returns 0 when the module is already loaded, so repeated calls take no extra
// references.
int D3D11_LoadLibrary() {
  if (D3D11Interfaces.d3d11Module != nullptr) return 0;
  LogAddUtf16(u"d3d11.dll の読み込み.... ");
  // Loaded by its plain name, so the system's DLL search order finds it.
  D3D11Interfaces.d3d11Module = LoadLibraryA("d3d11.dll");
  LogResult(D3D11Interfaces.d3d11Module != nullptr);
  return D3D11Interfaces.d3d11Module != nullptr ? 0 : -1;
}

// Like D3D11_LoadLibrary, but logging depends on logFlag, and a failure leaves neither module
// loaded.
int DXGI_LoadLibrary(int logFlag) {
  if (D3D11Interfaces.dxgiModule != nullptr) return 0;
  LogIf(logFlag, u"dxgi.dll の読み込み.... ");
  D3D11Interfaces.dxgiModule = LoadLibraryA("dxgi.dll");
  const bool loaded = D3D11Interfaces.dxgiModule != nullptr;
  LogResultIf(logFlag, loaded);
  if (loaded) return 0;
  if (D3D11Interfaces.d3d11Module != nullptr) FreeLibrary(D3D11Interfaces.d3d11Module);
  D3D11Interfaces.d3d11Module = nullptr;
  return -1;
}

// Returns 0 whether or not anything was loaded, and clears the handle so a later load starts
// afresh.
int D3D11_FreeLibrary() {
  if (D3D11Interfaces.d3d11Module == nullptr) return 0;
  LogAddUtf16(u"d3d11.dll の解放 1\n");
  FreeLibrary(D3D11Interfaces.d3d11Module);
  D3D11Interfaces.d3d11Module = nullptr;
  return 0;
}

// Returns 0 in every case; the handle is cleared so DXGI_LoadLibrary will load again.
int DXGI_FreeLibrary(int logFlag) {
  if (D3D11Interfaces.dxgiModule == nullptr) return 0;
  LogIf(logFlag, u"dxgi.dll の解放 1\n");
  FreeLibrary(D3D11Interfaces.dxgiModule);
  D3D11Interfaces.dxgiModule = nullptr;
  return 0;
}

// Releases any earlier factory, then tries CreateDXGIFactory2, CreateDXGIFactory1 and
// CreateDXGIFactory in turn, each looked up by name in the DXGI module. An export missing from the
// module or a failed call moves on to the next one. The factory that succeeds is stored in every
// slot its interface covers, and factory 6 is then queried from it.
int DXGIFactory_Create(int logFlag) {
  using CreateFactory = HRESULT (*)(REFIID, void**);
  using CreateFactory2 = HRESULT (*)(UINT, REFIID, void**);
  // Done first so that a repeated call does not keep the previous factory's reference.
  DXGIFactory_Release();
  D3D11InterfaceSet& set = D3D11Interfaces;
  HMODULE module = set.dxgiModule;

  LogIf(logFlag, u"API CreateDXGIFactory2 のアドレスを取得します.... ");
  auto create2 = reinterpret_cast<CreateFactory2>(GetProcAddress(module, "CreateDXGIFactory2"));
  LogResultIf(logFlag, create2 != nullptr);
  if (create2 != nullptr) {
    LogIf(logFlag, u"IDXGIFactory2 を作成します.... ");
    IDXGIFactory2* factory = nullptr;
    // Flags 0 makes an ordinary factory, without any creation options.
    const HRESULT result = create2(0, IID_IDXGIFactory2, reinterpret_cast<void**>(&factory));
    const bool made = SUCCEEDED(result) && factory != nullptr;
    LogResultIf(logFlag, made);
    if (made) {
      // One object and one reference fill three slots, which is why DXGIFactory_Release releases
      // only set.factory.
      set.factory = factory;
      set.factory1 = factory;
      set.factory2 = factory;
    }
  }

  // Reached only when factory 2 could not be made.
  if (set.factory == nullptr) {
    LogIf(logFlag, u"API CreateDXGIFactory1 のアドレスを取得します.... ");
    auto create1 = reinterpret_cast<CreateFactory>(GetProcAddress(module, "CreateDXGIFactory1"));
    LogResultIf(logFlag, create1 != nullptr);
    if (create1 != nullptr) {
      LogIf(logFlag, u"IDXGIFactory1 を作成します.... ");
      IDXGIFactory1* factory = nullptr;
      const HRESULT result = create1(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory));
      const bool made = SUCCEEDED(result) && factory != nullptr;
      LogResultIf(logFlag, made);
      if (made) {
        set.factory = factory;
        set.factory1 = factory;
      }
    }
  }

  if (set.factory == nullptr) {
    LogIf(logFlag, u"API CreateDXGIFactory のアドレスを取得します.... ");
    auto create = reinterpret_cast<CreateFactory>(GetProcAddress(module, "CreateDXGIFactory"));
    LogResultIf(logFlag, create != nullptr);
    // The oldest entry point is the last resort; without it there is no factory, so the call
    // fails.
    if (create == nullptr) return -1;
    LogIf(logFlag, u"IDXGIFactory を作成します.... ");
    IDXGIFactory* factory = nullptr;
    const HRESULT result = create(IID_IDXGIFactory, reinterpret_cast<void**>(&factory));
    // Success is judged by the HRESULT alone here, unlike the two newer paths, which also require
    // a non-null pointer.
    LogResultIf(logFlag, SUCCEEDED(result));
    if (FAILED(result)) return -1;
    set.factory = factory;
    // A successful call that still gives no pointer returns 0 without a factory and skips the
    // factory 6 query.
    if (factory == nullptr) return 0;
  }

  LogIf(logFlag, u"API CreateDXGIFactory6 のアドレスを取得します.... ");
  // Factory 6 is what lets GetAdapter order adapters by GPU preference; when the query fails, the
  // slot is null and the default order is used.
  set.factory->QueryInterface(IID_IDXGIFactory6, reinterpret_cast<void**>(&set.factory6));
  LogResultIf(logFlag, set.factory6 != nullptr);
  return 0;
}

// The factory 1 and 2 slots hold the same object as set.factory, so they are only cleared;
// releasing them as well would drop the one reference more than once.
int DXGIFactory_Release() {
  D3D11InterfaceSet& set = D3D11Interfaces;
  D3DReleaseAndClear(set.factory);
  set.factory1 = nullptr;
  set.factory2 = nullptr;
  D3DReleaseAndClear(set.factory6);
  return 0;
}

// Runs once per process. When no factory exists, it loads the DXGI module and makes a factory just
// for this pass, then releases only what it made itself. Adapters are taken from index 0 up to the
// first failure or D3D11AdapterMax. Each adapter's outputs are taken the same way, up to
// D3D11AdapterOutputMax.
int Graphics_D3D11_EnumerateAdapters() {
  D3D11AdapterTable& table = D3D11Adapters;
  // Later calls reuse the table, including after the device is re-created.
  if (table.enumerated != 0) return 0;
  bool madeFactory = false;
  bool loadedModule = false;
  if (DXGI_HasFactory() == 0) {
    if (D3D11Interfaces.dxgiModule == nullptr) {
      // Loads the module only when it is absent, and remembers doing so, so that the module is
      // freed only if this call loaded it.
      if (DXGI_LoadLibrary(1) != 0) return -1;
      loadedModule = true;
    }
    if (DXGIFactory_Create(1) != 0) {
      // Undoes this call's own module load, so a failure leaves the module state as it was found.
      if (loadedModule) DXGI_FreeLibrary(1);
      return -1;
    }
    madeFactory = true;
  }

  LogAddUtf16(u"IDXGIAdapter を列挙\n");
  // Cleared only once enumeration is certain to run, so a failure above leaves the previous count
  // alone.
  table.count = 0;
  for (UINT index = 0; table.count < D3D11AdapterMax; ++index) {
    IDXGIAdapter* adapter = nullptr;
    // The first index that yields no adapter ends the list; indexes above it are not tried.
    if (GetAdapter(index, &adapter) != S_OK || adapter == nullptr) break;
    D3D11AdapterInfo& info = table.adapters[table.count];
    // Zero-filled so outputCount starts at 0 and outputs beyond the last one found stay zero.
    info = D3D11AdapterInfo{};
    DXGIAdapter_GetDesc(adapter, &info.desc);
    // The shift turns bytes into mebibytes; for example, 8589934592 bytes becomes 8192.
    LogFormatUtf16(u"\tAdapter No.%d Desc:%s  VRAM:%dMB", static_cast<int>(index),
                   info.desc.Description, static_cast<int>(info.desc.DedicatedVideoMemory >> 20));
    for (UINT outputIndex = 0; outputIndex < D3D11AdapterOutputMax; ++outputIndex) {
      IDXGIOutput* output = nullptr;
      if (DXGIAdapter_EnumOutputs(adapter, outputIndex, &output) != S_OK || output == nullptr) {
        break;
      }
      // The description is written straight into the table slot, so the table keeps it after the
      // output is released.
      DXGI_OUTPUT_DESC& desc = info.outputs[outputIndex];
      DXGIOutput_GetDesc(output, &desc);
      const RECT& rect = desc.DesktopCoordinates;
      LogFormatUtf16(u"\t\tOutput Device No.%d Name:%s ( %d, %d )-( %d, %d )",
                     static_cast<int>(outputIndex), desc.DeviceName, rect.left, rect.top,
                     rect.right, rect.bottom);
      output->Release();
      // Raised only after an output has been read, so it ends up equal to the number of outputs
      // found.
      info.outputCount = static_cast<int>(outputIndex) + 1;
    }
    adapter->Release();
    ++table.count;
  }

  // A factory that existed before this call is left in place; SetupDevice relies on that, since it
  // makes the factory just before enumerating.
  if (madeFactory) DXGIFactory_Release();
  if (loadedModule) DXGI_FreeLibrary(1);
  // Set on success even with no adapters found, so an empty table is not enumerated again.
  table.enumerated = 1;
  return 0;
}

// Needs d3d11.dll already loaded. It chooses the adapter that shows the window's client rectangle,
// gets its newer adapter interfaces as far as the chain goes, and creates a single-threaded device
// and context at feature level 11_1 or 11_0. It then sets the DXGI device's frame latency. Each
// failure after the adapter step goes through FailDevice.
int D3D11_CreateDevice() {
  D3D11InterfaceSet& set = D3D11Interfaces;
  if (set.d3d11Module == nullptr) return -1;
  // Desktop composition is switched on in every case except real full-screen mode.
  if (GetWindowedModeFlag() != 0 || GraphicsScreen.fullScreenMode == 0) {
    SetDesktopCompositionEnable(1);
  }

  LogAddUtf16(u"API D3D11CreateDevice のアドレスを取得します.... ");
  auto create = reinterpret_cast<decltype(&platform::D3D11CreateDevice)>(
      GetProcAddress(set.d3d11Module, "D3D11CreateDevice"));
  LogResult(create != nullptr);
  if (create == nullptr) return -1;

  LogAddUtf16(u"IDXGIAdapter を取得します.... ");
  // Stored before the adapter is fetched, so the next ChooseAdapter call prefers this adapter.
  D3D11Adapters.chosen = ChooseAdapter(WindowSettings.clientRect);
  if (GetAdapter(static_cast<UINT>(D3D11Adapters.chosen), &set.adapter) != S_OK ||
      set.adapter == nullptr) {
    return FailDevice();
  }
  LogAddUtf16(u"成功\n");
  // Each query runs only when the one before it succeeded, so adapter4 is set only when adapters 1
  // to 3 are all set.
  AskAdapter(set.adapter, IID_IDXGIAdapter1, u"IDXGIAdapter1 を取得します.... ", &set.adapter1);
  AskAdapter(set.adapter1, IID_IDXGIAdapter2, u"IDXGIAdapter2 を取得します.... ", &set.adapter2);
  AskAdapter(set.adapter2, IID_IDXGIAdapter3, u"IDXGIAdapter3 を取得します.... ", &set.adapter3);
  AskAdapter(set.adapter3, IID_IDXGIAdapter4, u"IDXGIAdapter4 を取得します.... ", &set.adapter4);

  LogAddUtf16(u"Direct3D 11 FeatureLevel 11_0 以上を対象とします\n");
  // Tried in this order, so 11_1 is used when the driver supports it; anything below 11_0 fails.
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  LogAddUtf16(u"ID3D11Device オブジェクトを取得します.... ");
  D3D_FEATURE_LEVEL level = 0;
  const HRESULT result =
      create(set.adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED,
             levels, 2, D3D11_SDK_VERSION, &set.device, &level, &set.context);
  // Both the device and its immediate context must exist for the device to count as made.
  if (result != S_OK || set.device == nullptr || set.context == nullptr) return FailDevice();
  // Kept so that SetupDevice can log which of the two levels was used.
  set.featureLevel = static_cast<int>(level);
  LogAddUtf16(u"成功\n");

  LogAddUtf16(u"IDXGIDevice1 を取得します.... ");
  set.device->QueryInterface(IID_IDXGIDevice1, reinterpret_cast<void**>(&set.dxgiDevice));
  LogResult(set.dxgiDevice != nullptr);
  if (set.dxgiDevice != nullptr) {
    // Limits the frames that DXGI may queue ahead of presentation to one.
    set.dxgiDevice->SetMaximumFrameLatency(1);
    LogAddUtf16(u"IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\n");
  }
  return 0;
}

// Order matters: the factory is made first, so enumeration reuses it and leaves it in place for
// device creation. The main output window is added once the device exists. Capabilities and
// formats are filled last. Any failing step returns -1 and skips the steps after it.
int Graphics_D3D11_SetupDevice() {
  // Starts from nothing, so set-up can run again after a device is lost or re-created.
  D3D11_ReleaseInterfaces();
  if (DXGIFactory_Create(1) != 0 || Graphics_D3D11_EnumerateAdapters() != 0 ||
      D3D11_CreateDevice() != 0) {
    return -1;
  }
  // The window returned for the display target becomes the main output window; a negative index
  // means it could not be made.
  const int mainIndex = Graphics_D3D11_AddOutputWindow(GetDisplayTargetHwnd(), 1);
  if (mainIndex < 0) return -1;
  D3D11OutputWindows.mainIndex = mainIndex;

  if (GetWindowedModeFlag() == 0 && GraphicsScreen.fullScreenMode != 0) {
    // Without a current display record, the monitor rectangle keeps its earlier value.
    if (const DisplayInfoRecord* display = Graphics_Platform_GetCurrentDisplay()) {
      GraphicsScreen.monitorRect = RECT{display->left, display->top, display->right,
                                        display->bottom};
    }
  }

  RecordCapabilities();
  const D3D11AdapterTable& table = D3D11Adapters;
  // Checked again so that an out-of-range choice logs an empty device name instead of reading
  // outside the table.
  const bool chosen = table.chosen >= 0 && table.chosen < table.count;
  const char16_t* deviceName = chosen ? table.adapters[table.chosen].desc.Description : u"";
  LogFormatUtf16(u"Graphics Device:%s", deviceName);
  // The copy is bounded by the size of the destination buffer.
  CodeStrCpyS(CharCodeUtf16LE, GraphicsCaps.deviceName, sizeof(GraphicsCaps.deviceName),
              deviceName);

  Graphics_D3D11_ChooseFormats();

  // Only 11_1 and 11_0 were offered at creation, so any level other than 11_1 is logged as 11_0.
  LogFormatUtf16(u"使用する機能レベル:%s",
                 D3D11Interfaces.featureLevel == static_cast<int>(D3D_FEATURE_LEVEL_11_1)
                     ? u"D3D_FEATURE_LEVEL_11_1"
                     : u"D3D_FEATURE_LEVEL_11_0");
  LogFormatUtf16(u"同時にレンダリングできるバッファの数:%d", GraphicsCaps.renderTargetCount);
  LogFormatUtf16(u"最大テクスチャサイズ　幅:%d 高さ:%d", GraphicsCaps.maxTextureWidth,
                 GraphicsCaps.maxTextureHeight);
  return 0;
}

// The screen format is fixed. The three depth slots degrade step by step: the 32-bit slot falls
// back to the 24-bit slot, which falls back to 16-bit. After that, every image format kind is
// chosen in ascending order.
int Graphics_D3D11_ChooseFormats() {
  D3D11TextureFormatTable& formats = D3D11Formats;
  formats.screen = DXGI_FORMAT_R8G8B8A8_UNORM;
  LogFormatUtf16(u"画面のフォーマットは %s です", D3D11FormatName(formats.screen));

  const D3D11DepthFormatTriple depth16{DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM,
                                       DXGI_FORMAT_D16_UNORM};
  // Taken without a support check: the 16-bit depth format is the floor that the other depth slots
  // fall back to.
  formats.depth[0] = depth16;
  LogFormatUtf16(u"16bit Zバッファフォーマットは %s です", D3D11FormatName(depth16.depthView));
  // Uses the typeless texture and the two views that D24_UNORM_S8_UINT needs, so the depth texture
  // can also be read by shaders.
  formats.depth[1] = Usable(DXGI_FORMAT_D24_UNORM_S8_UINT, Need::Depth)
                         ? D3D11DepthFormatTriple{DXGI_FORMAT_R24G8_TYPELESS,
                                                  DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
                                                  DXGI_FORMAT_D24_UNORM_S8_UINT}
                         : depth16;
  LogFormatUtf16(u"24bit Zバッファフォーマットは %s です",
                 D3D11FormatName(formats.depth[1].depthView));
  // Copies whatever slot 1 holds, so on a device without D32 or D24 support all three slots end up
  // 16-bit.
  formats.depth[2] = Usable(DXGI_FORMAT_D32_FLOAT, Need::Depth)
                         ? D3D11DepthFormatTriple{DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT,
                                                  DXGI_FORMAT_D32_FLOAT}
                         : formats.depth[1];
  LogFormatUtf16(u"32bit Zバッファフォーマットは %s です",
                 D3D11FormatName(formats.depth[2].depthView));

  // Ascending order is required: a fall-back index and the depth-based fall-back read slots that a
  // lower kind has already filled.
  for (int kind = 0; kind < D3D11ImageFormatKinds; ++kind) ChooseKind(kind);
  return 0;
}
