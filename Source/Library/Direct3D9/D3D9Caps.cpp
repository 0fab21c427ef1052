// Device capabilities, the format tables and the read-back timing of the
// Direct3D 9 backend.
#include "Direct3D9/D3D9Caps.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "CharCode.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9RenderState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Image/ColorFormat.h"
#include "Log.h"
#include "Window/WindowSettings.h"
#include "Windows/System.h"

using namespace platform;

// Filled by Graphics_D3D9_ChooseFormats. Entry 0 is always D16. Entry 1 is the first usable of
// D24X8 and D32, with D16 taken unchecked when neither passes. Entry 2 is the first usable of D32,
// D24X8 and D16; when none passes it keeps whatever it held before, which is 0 on the first call.
D3DFORMAT D3D9DepthFormatTable[3]{};
// Indexed by format kind and filled by Graphics_D3D9_ChooseFormats. Some kinds are decided from
// candidate lists, and kinds 0 to 5, 17, 18, 49 and 50 are copied from other kinds. A 0 entry
// means no format was found for that kind.
D3DFORMAT D3D9TextureFormatTable[D3D9ImageFormatKinds]{};
// Graphics_D3D9_ReadDeviceCaps fills the caps fields, and Graphics_D3D9_ChooseFormats stores
// displayFormat. Offered, DepthUsable and the read-back timing all pass displayFormat to the
// device, so they only give meaningful answers after the back buffer's format has been stored.
D3D9DeviceCapsState D3D9DeviceCaps{};

namespace {

// Pairs a format with the text that the log lines print for it.
struct FormatName {
  D3DFORMAT format;
  const char16_t* name;
};

// Searched linearly by D3D9FormatName. A format that is not listed, such as D3DFMT_P8, gets an
// empty name.
constexpr FormatName kNames[] = {
    {D3DFMT_R8G8B8, u"D3DFMT_R8G8B8"},
    {D3DFMT_A8R8G8B8, u"D3DFMT_A8R8G8B8"},
    {D3DFMT_X8R8G8B8, u"D3DFMT_X8R8G8B8"},
    {D3DFMT_R5G6B5, u"D3DFMT_R5G6B5"},
    {D3DFMT_X1R5G5B5, u"D3DFMT_X1R5G5B5"},
    {D3DFMT_A1R5G5B5, u"D3DFMT_A1R5G5B5"},
    {D3DFMT_A4R4G4B4, u"D3DFMT_A4R4G4B4"},
    {D3DFMT_G16R16, u"D3DFMT_G16R16"},
    {D3DFMT_A16B16G16R16, u"D3DFMT_A16B16G16R16"},
    {D3DFMT_L8, u"D3DFMT_L8"},
    {D3DFMT_A8L8, u"D3DFMT_A8L8"},
    {D3DFMT_L16, u"D3DFMT_L16"},
    {D3DFMT_R16F, u"D3DFMT_R16F"},
    {D3DFMT_G16R16F, u"D3DFMT_G16R16F"},
    {D3DFMT_A16B16G16R16F, u"D3DFMT_A16B16G16R16F"},
    {D3DFMT_R32F, u"D3DFMT_R32F"},
    {D3DFMT_G32R32F, u"D3DFMT_G32R32F"},
    {D3DFMT_A32B32G32R32F, u"D3DFMT_A32B32G32R32F"},
    {D3DFMT_DXT1, u"D3DFMT_DXT1"},
    {D3DFMT_DXT2, u"D3DFMT_DXT2"},
    {D3DFMT_DXT3, u"D3DFMT_DXT3"},
    {D3DFMT_DXT4, u"D3DFMT_DXT4"},
    {D3DFMT_DXT5, u"D3DFMT_DXT5"},
    {D3DFMT_D16, u"D3DFMT_D16"},
    {D3DFMT_D24X8, u"D3DFMT_D24X8"},
    {D3DFMT_D32, u"D3DFMT_D32"},
};

// What a kind takes when no candidate passes.
constexpr int kFail = -1;  // device set-up fails
// Both markers are negative, so ChooseRow's `fallback >= 0` test tells them apart from a real kind
// index.
constexpr int kZero = -2;  // the entry stays 0

// Named rows print the chosen format's name into the row's text. Block rows print the first
// candidate's name followed by " です", or the unusable wording, and never fail.
enum class Line { Named, Block };

// A fallback kind must be decided earlier in kRows, because its table entry is copied at the
// moment this row is decided. For example, kind 7 falls back to 6, kind 12 to 10, and kinds 13 to
// 16 to 9.
struct KindRow {
  int kind;
  const char16_t* text;
  // Holds up to four candidates in order of preference. Unused trailing slots are zero, which ends
  // FirstOffered's scan.
  D3DFORMAT candidates[4];
  DWORD usage;  // 0: texture; D3DUSAGE_RENDERTARGET: drawable
  const char16_t* missing;  // logged when nothing passes; null: the named line
  int fallback;  // a kind, kFail or kZero
  Line line;
};

// Short names that keep the usage column of kRows narrow.
constexpr DWORD T = 0;
constexpr DWORD R = D3DUSAGE_RENDERTARGET;

// In the order they are decided; kinds 35 and 36 are decided apart.
const KindRow kRows[] = {
    {6, u"16bit カラーフォーマットは %s です", {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, T,
     u"使用できる 16bit カラーフォーマットが見つかりませんでした\n", kFail, Line::Named},
    {7, u"32bit カラーフォーマットは %s です", {D3DFMT_X8R8G8B8}, T, nullptr, 6, Line::Named},
    {8, u"アルファ付き 16bit カラーフォーマットは %s です", {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8}, T,
     u"使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n", kFail, Line::Named},
    {9, u"アルファ付き 32bit カラーフォーマットは %s です", {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, T,
     u"使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n", kFail, Line::Named},
    {10, u"アルファテスト用 16bit カラーフォーマットは %s です",
     {D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, T,
     u"使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n", kFail,
     Line::Named},
    {11, u"アルファテスト用 32bit カラーフォーマットは %s です",
     {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4}, T,
     u"使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n", kFail,
     Line::Named},
    {12, u"ＤＸＴ１テクスチャフォーマットは%s", {D3DFMT_DXT1}, T, nullptr, 10, Line::Block},
    {13, u"ＤＸＴ２テクスチャフォーマットは%s", {D3DFMT_DXT2}, T, nullptr, 9, Line::Block},
    {14, u"ＤＸＴ３テクスチャフォーマットは%s", {D3DFMT_DXT3}, T, nullptr, 9, Line::Block},
    {15, u"ＤＸＴ４テクスチャフォーマットは%s", {D3DFMT_DXT4}, T, nullptr, 9, Line::Block},
    {16, u"ＤＸＴ５テクスチャフォーマットは%s", {D3DFMT_DXT5}, T, nullptr, 9, Line::Block},
    {24, u"ABGR 整数 16 ビット型カラーフォーマットは %s です", {D3DFMT_A16B16G16R16}, T,
     u"使用できるABGR整数16ビット型カラーフォーマットがありませんでした\n", kZero, Line::Named},
    {25, u"ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です", {D3DFMT_A16B16G16R16F}, T,
     u"使用できるABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n", kZero,
     Line::Named},
    {26, u"ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, T,
     u"使用できるABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n", kZero,
     Line::Named},
    {27, u"１チャンネル整数 8 ビット型カラーフォーマットは %s です", {D3DFMT_A8R8G8B8}, T,
     u"使用できる１チャンネル整数8ビット型カラーフォーマットがありませんでした\n", kZero,
     Line::Named},
    {28, u"１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, T,
     u"使用できる１チャンネル整数16ビット型カラーフォーマットがありませんでした\n", kZero,
     Line::Named},
    {29, u"１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, T,
     u"使用できる１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", kZero,
     Line::Named},
    {30, u"１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, T,
     u"使用できる１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", kZero,
     Line::Named},
    {31, u"２チャンネル整数 8 ビット型カラーフォーマットは %s です", {D3DFMT_A8R8G8B8}, T,
     u"使用できる２チャンネル整数8ビット型カラーフォーマットがありませんでした\n", kZero,
     Line::Named},
    {32, u"２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, T,
     u"使用できる２チャンネル整数16ビット型カラーフォーマットがありませんでした\n", kZero,
     Line::Named},
    {33, u"２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, T,
     u"使用できる２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", kZero,
     Line::Named},
    {34, u"２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, T,
     u"使用できる２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", kZero,
     Line::Named},
    {37, u"描画用アルファ付き 32bit カラーフォーマットは %s です",
     {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, R,
     u"使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした\n", kZero,
     Line::Named},
    {38, u"描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です", {D3DFMT_A16B16G16R16}, R,
     u"使用できる描画用ABGR整数16ビット型カラーフォーマットがありませんでした\n", kZero,
     Line::Named},
    {39, u"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     {D3DFMT_A16B16G16R16F}, R,
     u"使用できる描画用ABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n", kZero,
     Line::Named},
    {40, u"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, R,
     u"使用できる描画用ABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n", kZero,
     Line::Named},
    {41, u"描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     {D3DFMT_L8, D3DFMT_A8L8, D3DFMT_A8R8G8B8}, R,
     u"使用できる描画用１チャンネル整数8ビット型カラーフォーマットがありませんでした\n", kZero,
     Line::Named},
    {42, u"描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     {D3DFMT_L16, D3DFMT_G16R16, D3DFMT_A16B16G16R16}, R,
     u"使用できる描画用１チャンネル整数16ビット型カラーフォーマットがありませんでした\n", kZero,
     Line::Named},
    {43, u"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, R,
     u"使用できる描画用１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n",
     kZero, Line::Named},
    {44, u"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, R,
     u"使用できる描画用１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n",
     kZero, Line::Named},
    {45, u"描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     {D3DFMT_A8L8, D3DFMT_A8R8G8B8}, R,
     u"使用できる描画用２チャンネル整数8ビット型カラーフォーマットがありませんでした\n", kZero,
     Line::Named},
    {46, u"描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, R,
     u"使用できる描画用２チャンネル整数16ビット型カラーフォーマットがありませんでした\n", kZero,
     Line::Named},
    {47, u"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, R,
     u"使用できる描画用２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n",
     kZero, Line::Named},
    {48, u"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, R,
     u"使用できる描画用２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n",
     kZero, Line::Named},
};

// Uses the chosen display's index when one was chosen, and otherwise adapter 0.
UINT Adapter() {
  return GraphicsScreen.displayChosen != 0 ? static_cast<UINT>(GraphicsScreen.chosenDisplay) : 0;
}

// Asks the Direct3D object whether the format works as a texture with this usage on the HAL device
// against the stored display format. A negative result counts as not offered.
bool Offered(D3DFORMAT format, DWORD usage) {
  return D3D9Obj_CheckDeviceFormat(Adapter(), D3DDEVTYPE_HAL, D3D9DeviceCaps.displayFormat, usage,
                                   D3DRTYPE_TEXTURE, format) >= 0;
}

// The first offered candidate, or 0.
D3DFORMAT FirstOffered(const D3DFORMAT* candidates, int count, DWORD usage) {
  // Stops at the first zero entry, so a shorter list padded with zeros works in the fixed-size
  // array.
  for (int i = 0; i < count && candidates[i] != 0; ++i) {
    if (Offered(candidates[i], usage)) return candidates[i];
  }
  return 0;
}

// 0, or -1 for a kind whose failure ends set-up.
int ChooseRow(const KindRow& row) {
  // Traces: DXT1 not offered gives found false, and fallback 10 copies table[10] into kind 12.
  // Kind 24 not offered stores 0, logs its missing text and returns 0. Kind 6 not offered stores
  // 0, logs its text and returns -1.
  D3DFORMAT chosen = FirstOffered(row.candidates, 4, row.usage);
  const bool found = chosen != 0;
  if (!found && row.fallback >= 0) chosen = D3D9TextureFormatTable[row.fallback];
  // When nothing is found and there is no fallback kind, chosen is still 0, so the entry is
  // cleared.
  D3D9TextureFormatTable[row.kind] = found || row.fallback >= 0 ? chosen : 0;
  // A Block line reports only whether the first candidate was offered. The table entry may instead
  // hold the fallback kind's format.
  if (row.line == Line::Block) {
    const std::u16string usable = std::u16string(D3D9FormatName(row.candidates[0])) + u" です";
    LogFormatUtf16(row.text, found ? usable.c_str() : u"使えません");
    return 0;
  }
  // Rows without missing text (kind 7) log the name of whatever they took, for example R5G6B5
  // copied from kind 6.
  if (found || row.missing == nullptr) {
    LogFormatUtf16(row.text, D3D9FormatName(chosen));
    return 0;
  }
  LogAddUtf16(row.missing);
  // Only kFail rows stop set-up. kZero rows continue with the entry left at 0.
  return row.fallback == kFail ? -1 : 0;
}

// Kinds 35 and 36 name X1R5G5B5 after its older name.
const char16_t* DrawableName(D3DFORMAT format) {
  // Only the log text differs; the stored format is unchanged.
  return format == D3DFMT_X1R5G5B5 ? u"D3DFMT_R5G5B5" : D3D9FormatName(format);
}

// Unlike ChooseRow, this has no fallback and never fails: with no offered candidate the entry
// becomes 0 and set-up goes on.
void ChooseDrawable(int kind, const D3DFORMAT (&candidates)[3], const char16_t* text,
                    const char16_t* missing) {
  const D3DFORMAT chosen = FirstOffered(candidates, 3, D3DUSAGE_RENDERTARGET);
  D3D9TextureFormatTable[kind] = chosen;
  if (chosen != 0) {
    LogFormatUtf16(text, DrawableName(chosen));
  } else {
    LogAddUtf16(missing);
  }
}

void LogDepth(const char16_t* text, D3DFORMAT format) { LogFormatUtf16(text, D3D9FormatName(format)); }

// Checks the depth format with the display format serving as both the adapter format and the
// render-target format.
bool DepthUsable(D3DFORMAT format) {
  const D3DFORMAT display = D3D9DeviceCaps.displayFormat;
  return Graphics_D3D9_CheckDepthFormat(Adapter(), D3DDEVTYPE_HAL, display, display, format) == 0;
}

// Zeroes the whole destination first, so any bytes the conversion leaves unwritten read as 0.
void StoreAdapterText(const char* source, char* destination, size_t size) {
  std::memset(destination, 0, size);
  CodeStrConvert(source, -1, CharCodeAscii, destination, size, GetCurrentCharCode());
}

// Widens each byte to one char16_t, stopping at the first zero byte or after size bytes. A field
// that fills its whole array is therefore never read past its end.
std::u16string AsciiToUtf16(const char* text, size_t size) {
  std::u16string converted;
  for (size_t i = 0; i < size && text[i] != 0; ++i) {
    converted += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  }
  return converted;
}

constexpr int kUnsetMaterialSource = 255;

}  // namespace

// Returns an empty string rather than null for unknown formats, so the result can always go
// straight into a %s log line.
const char16_t* D3D9FormatName(D3DFORMAT format) {
  for (const FormatName& entry : kNames) {
    if (entry.format == format) return entry.name;
  }
  return u"";
}

// Returns 0 only if both checks pass: the format works as a depth-stencil surface, and it matches
// the render-target format. Otherwise it returns -1.
int Graphics_D3D9_CheckDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) {
  if (D3D9Obj_CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                D3DRTYPE_SURFACE, depthFormat) < 0) {
    return -1;
  }
  if (D3D9Obj_CheckDepthStencilMatch(adapter, type, adapterFormat, renderTargetFormat,
                                     depthFormat) < 0) {
    return -1;
  }
  return 0;
}

// Fills the backend's caps and the front end's GraphicsCaps from D3DCAPS9, forces the next draw to
// resend material sources, then logs and stores the adapter's driver and description. Returns -1
// only when the caps query fails; a failed identifier query is skipped silently.
int Graphics_D3D9_ReadDeviceCaps() {
  D3D9DeviceCapsState& state = D3D9DeviceCaps;
  if (D3D9Dev_GetDeviceCaps(&state.caps) < 0) return -1;
  D3DCAPS9& caps = state.caps;
  // A zero maximum size becomes 256, so maxTextureSize below is never 0.
  if (caps.MaxTextureWidth == 0) caps.MaxTextureWidth = 256;
  if (caps.MaxTextureHeight == 0) caps.MaxTextureHeight = 256;
  constexpr DWORD kTssArgTemp = 0x400;  // D3DPMISCCAPS_TSSARGTEMP
  state.tssArgTemp = (caps.PrimitiveMiscCaps & kTssArgTemp) != 0 ? 1 : 0;
  state.nativeSubtractBlend = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0 ? 1 : 0;
  state.maxTextureBlendStages = static_cast<int>(caps.MaxTextureBlendStages);
  // The low 16 bits hold major and minor version, so 0x0300 means 3.0. Model 3.0 is set for both
  // stages only when both reach 0x300. Vertex 3.0 with pixel 2.0 gives both 2.0 flags set but
  // neither 3.0 flag.
  const DWORD vertexVersion = caps.VertexShaderVersion & 0xFFFF;
  const DWORD pixelVersion = caps.PixelShaderVersion & 0xFFFF;
  state.vertexShader20 = vertexVersion >= 0x200 ? 1 : 0;
  state.pixelShader20 = pixelVersion >= 0x200 ? 1 : 0;
  const int model30 = vertexVersion >= 0x300 && pixelVersion >= 0x300 ? 1 : 0;
  state.vertexShader30 = model30;
  state.pixelShader30 = model30;

  GraphicsDeviceCaps& front = GraphicsCaps;
  // Capped at 8 even if the device reports more simultaneous render targets.
  front.renderTargetCount = static_cast<int>(std::min<DWORD>(caps.NumSimultaneousRTs, 8));
  // Bit 11 is D3DPMISCCAPS_BLENDOP (0x800), the same flag tested for the backend's
  // nativeSubtractBlend. Each shift moves one flag into a 0 or 1 value.
  front.nativeSubtractBlend = (caps.PrimitiveMiscCaps >> 11) & 1;
  front.separateAlphaBlend = (caps.PrimitiveMiscCaps >> 17) & 1;
  front.powerOfTwoTextures = (caps.TextureCaps >> 1) & 1;
  front.squareTexturesOnly = (caps.TextureCaps >> 5) & 1;
  front.nonPowerOfTwoConditional = (caps.TextureCaps >> 8) & 1;
  front.maxTextureWidth = static_cast<int>(caps.MaxTextureWidth);
  front.maxTextureHeight = static_cast<int>(caps.MaxTextureHeight);
  // Takes the smaller side, so a device allowing 8192 by 4096 reports 4096.
  front.maxTextureSize = std::min(front.maxTextureWidth, front.maxTextureHeight);
  front.maxPrimitiveCount = static_cast<int>(caps.MaxPrimitiveCount);
  front.maxVertexIndex = static_cast<int>(caps.MaxVertexIndex);
  front.floatCoordConvention = 0;
  front.vertexColorArgb = 1;
  front.movieColorConversion = 1;
  front.vertexShaderVersion = caps.VertexShaderVersion;
  front.pixelShaderVersion = caps.PixelShaderVersion;

  // A new device knows neither material source: unset values that match no
  // setting make the next draw's set-up send both.
  D3D9RenderStateCache& cache = D3D9RenderState;
  cache.useVertexDiffuse = kUnsetMaterialSource;
  cache.useVertexSpecular = kUnsetMaterialSource;
  cache.settingsChanged = 1;

  D3DADAPTER_IDENTIFIER9 identifier{};
  // Asks for adapter 0 with flags 0, whatever display Adapter() would pick.
  if (D3D9Obj_GetAdapterIdentifier(0, 0, &identifier) >= 0) {
    // Converting is bounded by the array size, so the log line can be written before the
    // terminators are forced below.
    const std::u16string driver = AsciiToUtf16(identifier.Driver, sizeof(identifier.Driver));
    const std::u16string description =
        AsciiToUtf16(identifier.Description, sizeof(identifier.Description));
    LogFormatUtf16(u"Driver:%s  Description:%s", driver.c_str(), description.c_str());
    // Forces the last byte to zero, so StoreAdapterText's source is terminated even if the driver
    // filled the whole field.
    identifier.Driver[sizeof(identifier.Driver) - 1] = 0;
    identifier.Description[sizeof(identifier.Description) - 1] = 0;
    StoreAdapterText(identifier.Driver, WindowSettings.graphicsDriver,
                     sizeof(WindowSettings.graphicsDriver));
    StoreAdapterText(identifier.Description, WindowSettings.graphicsDescription,
                     sizeof(WindowSettings.graphicsDescription));
  }
  return 0;
}

// The order matters. The display format is stored first because every Offered and DepthUsable call
// reads it; then come the depth table, the kRows kinds, and finally the derived entries. Returns
// -1 as soon as a kFail row finds nothing, leaving all later kinds as they were.
int Graphics_D3D9_ChooseFormats(IDirect3DSurface9* backBuffer) {
  D3DSURFACE_DESC desc{};
  backBuffer->GetDesc(&desc);
  D3D9DeviceCaps.displayFormat = desc.Format;
  const D3DFORMAT display = desc.Format;
  // A back-buffer format outside these three is only logged, with an empty name; set-up goes on.
  if (display != D3DFMT_X8R8G8B8 && display != D3DFMT_R5G6B5 && display != D3DFMT_X1R5G5B5) {
    LogFormatUtf16(u"バックバッファが対応していないフォーマット %d です", static_cast<int>(display));
    LogFormatUtf16(u"画面のフォーマットは %s です", u"");
  } else {
    LogFormatUtf16(u"画面のフォーマットは %s です", D3D9FormatName(display));
  }

  D3D9DepthFormatTable[0] = D3DFMT_D16;
  LogDepth(u"16bit Zバッファフォーマットは %s です", D3D9DepthFormatTable[0]);
  D3D9DepthFormatTable[1] = DepthUsable(D3DFMT_D24X8) ? D3DFMT_D24X8
                            : DepthUsable(D3DFMT_D32) ? D3DFMT_D32
                                                      : D3DFMT_D16;
  LogDepth(u"24bit Zバッファフォーマットは %s です", D3D9DepthFormatTable[1]);
  for (D3DFORMAT candidate : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16}) {
    if (DepthUsable(candidate)) {
      D3D9DepthFormatTable[2] = candidate;
      break;
    }
  }
  LogDepth(u"32bit Zバッファフォーマットは %s です", D3D9DepthFormatTable[2]);

  D3DFORMAT* table = D3D9TextureFormatTable;
  // With a 16-bit screen, entries 0 to 5 copy 16-bit kinds 6, 8 and 10; otherwise they copy 7, 9
  // and 11. For a 32-bit screen this gives table[0] = table[1] = table[7], and so on.
  const bool depth16 = GraphicsScreen.colorDepth == 16;
  for (const KindRow& row : kRows) {
    if (ChooseRow(row) != 0) return -1;
    // Runs right after kind 11, the last of kinds 6 to 11, so all six sources are already decided.
    if (row.kind == 11) {
      table[0] = table[1] = table[depth16 ? 6 : 7];
      table[2] = table[3] = table[depth16 ? 8 : 9];
      table[4] = table[5] = table[depth16 ? 10 : 11];
    }
    // Kinds 17 and 18 take the alpha 32-bit format once kind 16 ends the block-format rows.
    if (row.kind == 16) table[17] = table[18] = table[9];
    // Kinds 35 and 36 are decided between kinds 34 and 37. The 16-bit drawable prefers the
    // display's own 16-bit format: an R5G6B5 display tries R5G6B5, X1R5G5B5, X8R8G8B8, and any
    // other display tries X1R5G5B5 first.
    if (row.kind == 34) {
      const D3DFORMAT first = display == D3DFMT_R5G6B5 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
      const D3DFORMAT second = first == D3DFMT_R5G6B5 ? D3DFMT_X1R5G5B5 : D3DFMT_R5G6B5;
      ChooseDrawable(35, {first, second, D3DFMT_X8R8G8B8}, u"描画用 16bit カラーフォーマットは %s です",
                     u"使用できる描画用 16bit カラーフォーマットがありませんでした\n");
      ChooseDrawable(36, {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5},
                     u"描画用 32bit カラーフォーマットは %s です",
                     u"使用できる描画用 32bit カラーフォーマットがありませんでした\n");
    }
  }
  // Set when P8 is offered as a plain texture.
  GraphicsCaps.paletteTextures = Offered(D3DFMT_P8, 0) ? 1 : 0;
  const bool depth32 = GraphicsScreen.colorDepth == 32;
  // A screen depth of exactly 32 selects kinds 36 and 11; any other depth selects kinds 35 and 10.
  table[49] = table[depth32 ? 36 : 35];
  table[50] = table[depth32 ? 11 : 10];
  return 0;
}

// Logs which of five formats allow vertex texture fetch, then figures from the caps that
// Graphics_D3D9_ReadDeviceCaps stored. The fetch checks read displayFormat, so this must follow
// Graphics_D3D9_ChooseFormats. Always returns 0.
int Graphics_D3D9_LogDeviceDetails() {
  struct VertexTextureLine {
    D3DFORMAT format;
    const char16_t* usable;
    const char16_t* unusable;
  };
  static constexpr VertexTextureLine kVertexTextureLines[] = {
      {D3DFMT_A8R8G8B8, u"A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_X8R8G8B8, u"X8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"X8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_R5G6B5, u"R5G6B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"R5G6B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_A1R5G5B5, u"A1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"A1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_X1R5G5B5, u"X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
  };
  for (const VertexTextureLine& line : kVertexTextureLines) {
    LogAddUtf16(Offered(line.format, D3DUSAGE_QUERY_VERTEXTEXTURE) ? line.usable : line.unusable);
  }
  const D3DCAPS9& caps = D3D9DeviceCaps.caps;
  LogFormatUtf16(u"一度に描画できるプリミティブの最大数:%d", static_cast<int>(caps.MaxPrimitiveCount));
  LogFormatUtf16(u"対応している最大頂点インデックス:%d", static_cast<int>(caps.MaxVertexIndex));
  LogFormatUtf16(u"同時にレンダリングできるバッファの数:%d", static_cast<int>(caps.NumSimultaneousRTs));
  LogFormatUtf16(u"最大テクスチャサイズ　幅:%d 高さ:%d", static_cast<int>(caps.MaxTextureWidth),
                 static_cast<int>(caps.MaxTextureHeight));
  LogFormatUtf16(u"テクスチャステージテンポラリレジスタ：%s",
                 D3D9DeviceCaps.tssArgTemp != 0 ? u"使用可" : u"使用不可");
  LogFormatUtf16(u"減算合成のハードウェア対応：%s",
                 D3D9DeviceCaps.nativeSubtractBlend != 0 ? u"ネイティブ" : u"エミュレート");
  const unsigned deviceVertex = caps.VertexShaderVersion & 0xFFFF;
  // With software vertex processing, the device's reported version is the emulated one, so the
  // separately stored hardware version is logged as well.
  if (D3D9DeviceCaps.vertexProcessing == D3DCREATE_SOFTWARE_VERTEXPROCESSING) {
    LogFormatUtf16(u"ハードウェア頂点シェーダーバージョンコード：%x",
                   D3D9DeviceCaps.hardwareVertexShaderVersion & 0xFFFF);
    LogFormatUtf16(u"エミュレーション頂点シェーダーバージョンコード：%x", deviceVertex);
  } else {
    LogFormatUtf16(u"ハードウェア頂点シェーダーバージョンコード：%x", deviceVertex);
    LogFormatUtf16(u"エミュレーション頂点シェーダーバージョンコード：エミュレーション無し");
  }
  LogFormatUtf16(u"ピクセルシェーダーバージョンコード：%x", caps.PixelShaderVersion & 0xFFFF);
  return 0;
}

namespace {

// One pass of the timing test; false when the back buffer cannot be read.
bool TimeReadBack(IDirect3DSurface9* backBuffer, UINT size, int bytesPerPixel, uint64_t* lockTime,
                  uint64_t* copyTime) {
  // Every surface uses the display format, so rows copy byte for byte.
  const D3DFORMAT format = D3D9DeviceCaps.displayFormat;
  IDirect3DSurface9* memory = nullptr;
  // This system-memory surface is the destination of both copies and stays locked for the whole
  // pass.
  if (D3D9Dev_CreateOffscreenPlainSurface(size, size, format, D3DPOOL_SYSTEMMEM, &memory,
                                          nullptr) < 0) {
    return false;
  }
  D3DLOCKED_RECT target{};
  if (memory->LockRect(&target, nullptr, D3DLOCK_READONLY) < 0) {
    memory->Release();
    return false;
  }
  // Row bytes are computed once, e.g. 256 pixels × 4 bytes = 1024. Offsets use each surface's own
  // Pitch, since a pitch can be wider than a row.
  const size_t rowBytes = size_t{size} * static_cast<size_t>(bytesPerPixel);
  const RECT area{0, 0, static_cast<LONG>(size), static_cast<LONG>(size)};
  auto copyRows = [&](const D3DLOCKED_RECT& source) {
    for (UINT row = 0; row < size; ++row) {
      std::memcpy(static_cast<unsigned char*>(target.pBits) + size_t{row} * target.Pitch,
                  static_cast<const unsigned char*>(source.pBits) + size_t{row} * source.Pitch,
                  rowBytes);
    }
  };

  // The lock timing covers locking the back-buffer square, copying its rows and unlocking.
  uint64_t start = GetPerfCount();
  D3DLOCKED_RECT locked{};
  // On failure the destination is unlocked before it is released.
  if (backBuffer->LockRect(&locked, &area, D3DLOCK_READONLY) < 0) {
    memory->UnlockRect();
    memory->Release();
    return false;
  }
  copyRows(locked);
  backBuffer->UnlockRect();
  *lockTime = GetPerfCount() - start;

  // The copy timing includes creating both surfaces, the StretchRect into a render target,
  // GetRenderTargetData into system memory, and the row copy.
  start = GetPerfCount();
  bool copied = false;
  IDirect3DSurface9* drawable = nullptr;
  IDirect3DSurface9* second = nullptr;
  // Because of the && chain, a failing step skips the rest. The releases below free whichever
  // surfaces were created.
  if (D3D9Dev_CreateRenderTarget(size, size, format, D3DMULTISAMPLE_NONE, 0, FALSE, &drawable,
                                 nullptr) >= 0 &&
      D3D9Dev_CreateOffscreenPlainSurface(size, size, format, D3DPOOL_SYSTEMMEM, &second,
                                          nullptr) >= 0 &&
      D3D9Dev_StretchRect(backBuffer, &area, drawable, nullptr, D3DTEXF_NONE) >= 0 &&
      D3D9Dev_GetRenderTargetData(drawable, second) >= 0) {
    D3DLOCKED_RECT read{};
    if (second->LockRect(&read, nullptr, D3DLOCK_READONLY) >= 0) {
      copyRows(read);
      second->UnlockRect();
      copied = true;
    }
  }
  if (second != nullptr) second->Release();
  if (drawable != nullptr) drawable->Release();
  // A copy path that does not work is slower than any lock.
  *copyTime = copied ? GetPerfCount() - start : ~uint64_t{0};
  memory->UnlockRect();
  memory->Release();
  return true;
}

}  // namespace

// Sets useBackBufferLock to 1 only when the lock path measured faster. It is cleared first, so
// every early return leaves the copy path selected. Always returns 0.
int Graphics_D3D9_TimeBackBufferReadBack(IDirect3DSurface9* backBuffer) {
  D3D9DeviceCaps.useBackBufferLock = 0;
  // A multisampled back buffer cannot be locked, so the test is skipped.
  if (GraphicsScreen.multiSampleCount != 0) {
    LogAddUtf16(u"フルシーンアンチエイリアスを使用する場合はバックバッファはロックできません\n");
    return 0;
  }
  // Finds the largest power of two up to 256 that fits both screen sides. For example, 800 by 150
  // rejects 256 and keeps 128; the smallest size is 1.
  UINT size = 256;
  while (size > 1 && (static_cast<UINT>(GraphicsScreen.width) < size ||
                      static_cast<UINT>(GraphicsScreen.height) < size)) {
    size /= 2;
  }
  // A display format without a record yields null, which is reported as a back buffer that cannot
  // be locked.
  const ColorFormat* format = Graphics_D3D9_ColorFormatOfD3DFormat(D3D9DeviceCaps.displayFormat);
  uint64_t lockTime = 0;
  uint64_t copyTime = 0;
  // Each pass overwrites both times, so only the third pass's figures are compared.
  for (int pass = 0; pass < 3; ++pass) {
    if (format == nullptr ||
        !TimeReadBack(backBuffer, size, format->bytesPerPixel, &lockTime, &copyTime)) {
      LogAddUtf16(u"バックバッファはロックできません\n");
      return 0;
    }
  }
  // The failure sentinel is kept unconverted. The comparison below uses raw counts, so a failed
  // copy path loses to any lock time below the maximum.
  const uint64_t copyNs = copyTime == ~uint64_t{0} ? copyTime : PerfCountToNs(copyTime);
  LogFormatUtf16(u"バックバッファロック転送の時間:%dnsec  一時的な描画可能バッファを使用した転送の時間:%dnsec",
                 static_cast<int>(PerfCountToNs(lockTime)), static_cast<int>(copyNs));
  // The comparison is strict, so equal times keep the copy path.
  if (lockTime < copyTime) {
    D3D9DeviceCaps.useBackBufferLock = 1;
    LogAddUtf16(u"バックバッファロックを使用します\n");
  } else {
    LogAddUtf16(u"バックバッファロックを使用しません\n");
  }
  return 0;
}

// Builds every record once on the first call and returns a pointer into that static array, valid
// for the rest of the run. Formats not listed return null.
const ColorFormat* Graphics_D3D9_ColorFormatOfD3DFormat(D3DFORMAT format) {
  struct Entry {
    D3DFORMAT format;
    int bits;
    uint32_t red, green, blue, alpha;
    int channels, channelBits, floatFlag;
  };
  // Each entry gives either packed masks with a total bit count, or a channel count, bits per
  // channel and a float flag. Mask entries have 0 channels.
  static constexpr Entry kEntries[] = {
      {D3DFMT_R8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
      {D3DFMT_A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, 0, 0},
      {D3DFMT_X8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
      {D3DFMT_R5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0},
      {D3DFMT_X1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0},
      {D3DFMT_A1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0},
      {D3DFMT_A4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0},
      {D3DFMT_R3G3B2, 8, 0xE0, 0x1C, 0x3, 0, 0, 0, 0},
      {D3DFMT_A8R3G3B2, 16, 0xE0, 0x1C, 0x3, 0xFF00, 0, 0, 0},
      {D3DFMT_X4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0, 0, 0, 0},
      {D3DFMT_A2B10G10R10, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u, 0, 0, 0},
      {D3DFMT_A8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u, 0, 0, 0},
      {D3DFMT_X8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},
      {D3DFMT_A2R10G10B10, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u, 0, 0, 0},
      {D3DFMT_G16R16, 0, 0, 0, 0, 0, 2, 16, 0},
      {D3DFMT_A16B16G16R16, 0, 0, 0, 0, 0, 4, 16, 0},
      {D3DFMT_L8, 0, 0, 0, 0, 0, 1, 8, 0},
      {D3DFMT_A8L8, 0, 0, 0, 0, 0, 2, 8, 0},
      {D3DFMT_L16, 0, 0, 0, 0, 0, 1, 16, 0},
      {D3DFMT_R16F, 0, 0, 0, 0, 0, 1, 16, 1},
      {D3DFMT_G16R16F, 0, 0, 0, 0, 0, 2, 16, 1},
      {D3DFMT_A16B16G16R16F, 0, 0, 0, 0, 0, 4, 16, 1},
      {D3DFMT_R32F, 0, 0, 0, 0, 0, 1, 32, 1},
      {D3DFMT_G32R32F, 0, 0, 0, 0, 0, 2, 32, 1},
      {D3DFMT_A32B32G32R32F, 0, 0, 0, 0, 0, 4, 32, 1},
  };
  constexpr int kCount = static_cast<int>(sizeof(kEntries) / sizeof(kEntries[0]));
  static const ColorFormat* const records = [] {
    static ColorFormat built[kCount];
    for (int i = 0; i < kCount; ++i) {
      const Entry& e = kEntries[i];
      // Channel entries get channels × bits as their size, e.g. A16B16G16R16F gives 4 × 16 = 64;
      // mask entries use their bits value.
      MakeColorFormat(&built[i], e.channels != 0 ? e.channels * e.channelBits : e.bits, e.red,
                      e.green, e.blue, e.alpha, e.channels, e.channelBits, e.floatFlag);
    }
    return built;
  }();
  // V8U8 has the layout of A8L8 and shares its record.
  const D3DFORMAT wanted = format == D3DFMT_V8U8 ? D3DFMT_A8L8 : format;
  // kEntries and records share indices, so the matching entry's index selects its record.
  for (int i = 0; i < kCount; ++i) {
    if (kEntries[i].format == wanted) return &records[i];
  }
  return nullptr;
}
