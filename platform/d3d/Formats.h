// What the stand-in devices know of each pixel format: the size of one
// element, its family of typeless casts, and how an element is written from
// and read into floats. The devices' clears, copies and read-back use it, and
// so does the rasteriser behind them.
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"

namespace platform {

enum class FormatKind {
  Unorm,     // fixed point 0..1 per channel
  Float,     // 16- or 32-bit floats per channel
  Uint,      // integers per channel
  Depth,     // depth (and stencil)
  Block,     // 4 x 4 compressed blocks
  Typeless,  // bits without a meaning of their own
};

struct FormatInfo {
  UINT format;
  const char* name;  // as the platform spells it, "DXGI_FORMAT_R8G8B8A8_UNORM"
  FormatKind kind;
  UINT elementBytes;  // bytes per pixel, or per 4 x 4 block
  UINT family;        // the typeless format of its cast family; 0 for none
  UINT readAs;        // the typed format whose layout a read of the bits uses
};

// Null for a format the devices do not know.
const FormatInfo* FindFormat(UINT format);
// Formats a view or copy may pair: equal, or members of one typeless family.
bool SameFormatFamily(UINT a, UINT b);
bool IsTypelessFormat(UINT format);
bool IsDepthFormat(UINT format);
bool IsBlockFormat(UINT format);

// Rows and bytes of one subresource of `width` x `height` elements (blocks
// count whole 4 x 4 blocks).
UINT RowBytes(UINT format, UINT width);
UINT RowCount(UINT format, UINT height);

// Writes one element from red, green, blue, alpha: fixed point clamped to
// 0..1 and rounded to nearest, 16-bit floats rounded to nearest even, integer
// formats from the values as they are (clamped to their range). False for a
// format without a colour layout (depth, block, typeless).
bool EncodeColor(UINT format, const float rgba[4], uint8_t* element);
// Writes `count` copies of an element of `bytes` bytes from `row` on (the
// clears): one copy, then doubling copies of what is written.
void RepeatElement(const uint8_t* element, UINT bytes, size_t count, uint8_t* row);
// Reads one element: channels the format lacks read 0, a missing alpha 1.
// Typeless and depth formats read through their `readAs` layout (depth as red).
bool DecodeColor(UINT format, const uint8_t* element, float rgba[4]);
// DecodeColor of one format, looked up once for many elements: the common
// vertex formats read directly, the others through DecodeColor. Null for a
// format DecodeColor does not read.
using ElementReader = void (*)(UINT format, const uint8_t* element, float rgba[4]);
ElementReader FindElementReader(UINT format);
// Changes the depth and/or the stencil of one depth element.
bool EncodeDepthStencil(UINT format, bool writeDepth, float depth, bool writeStencil,
                        uint8_t stencil, uint8_t* element);
// One element as 8-bit red, green, blue, alpha: fixed point and floats
// scaled by 255 and rounded, integers clamped to 255, depth as grey with
// alpha 255. sRGB formats give their stored bytes.
bool ElementToRGBA8(UINT format, const uint8_t* element, uint8_t rgba[4]);
// The 16 texels of one BC1, BC2 or BC3 block as RGBA8, row by row. False for
// other formats (BC7 is not decoded).
bool DecodeBlockToRGBA8(UINT format, const uint8_t* block, uint8_t texels[64]);

// The format code the devices and the rasteriser use for a Direct3D 9
// format: its DXGI twin, or for a layout DXGI lacks (R8G8B8, X1R5G5B5,
// R3G3B2, A8, A8R3G3B2, X4R4G4B4, A2B10G10R10, X8B8G8R8, A2R10G10B10, L8,
// A8L8, A4L4, L16, D32) kD3D9Own + the D3DFORMAT value. 0 for one the
// stand-in does not read (palettes, signed and bump formats).
constexpr UINT kD3D9Own = 0x10000;
UINT FormatOfD3D9(UINT d3dFormat);

uint16_t FloatToHalf(float value);
float HalfToFloat(uint16_t half);

}  // namespace platform
