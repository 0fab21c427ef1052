/*
 * Describes texel formats, covering DXGI codes and the Direct3D 9 layouts DXGI lacks, and converts
 * single elements between their bytes and float RGBA, depth and stencil. kFormats gives each
 * format's kind, size, family and read format, and kLayouts gives each colour channel's bit
 * position. Both tables are found through a direct index built on first use. Decoding resolves a
 * format to its read format first, so a typeless code decodes as its typed sibling, while encoding
 * uses the format's own layout. BC1 to BC3 blocks decode to RGBA8, and halves convert to and from
 * float with round-to-nearest-even.
 */
#include "platform/d3d/Formats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/dxgi/Dxgi.h"

namespace platform {
namespace {

constexpr FormatKind kUnorm = FormatKind::Unorm;
constexpr FormatKind kFloat = FormatKind::Float;
constexpr FormatKind kUint = FormatKind::Uint;
constexpr FormatKind kDepth = FormatKind::Depth;
constexpr FormatKind kBlock = FormatKind::Block;
constexpr FormatKind kTypeless = FormatKind::Typeless;

// Expands a bare DXGI name into its code and name string. The remaining fields are kind, the bytes
// of one element (of one 4 x 4 block for block formats, as RowBytes uses them), family and read
// format.
#define FORMAT(value, kind, bytes, family, readAs) \
  FormatInfo { DXGI_FORMAT_##value, "DXGI_FORMAT_" #value, kind, bytes, family, readAs }

// Family groups formats sharing bits, and 0 means none, which SameFormatFamily treats as
// unrelated. readAs is the code DecodeColor decodes through, so R8G8B8A8_TYPELESS and
// R8G8B8A8_UNORM both read as 28. The Direct3D 9 rows sit at kD3D9Own + code, the half of FindIn's
// index apart from DXGI codes, and each reads as itself.
constexpr FormatInfo kFormats[] = {
    FORMAT(R32G32B32A32_TYPELESS, kTypeless, 16, 1, 2),
    FORMAT(R32G32B32A32_FLOAT, kFloat, 16, 1, 2),
    FORMAT(R32G32B32A32_UINT, kUint, 16, 1, 3),
    FORMAT(R32G32B32_TYPELESS, kTypeless, 12, 5, 6),
    FORMAT(R32G32B32_FLOAT, kFloat, 12, 5, 6),
    FORMAT(R16G16B16A16_TYPELESS, kTypeless, 8, 9, 11),
    FORMAT(R16G16B16A16_FLOAT, kFloat, 8, 9, 10),
    FORMAT(R16G16B16A16_UNORM, kUnorm, 8, 9, 11),
    FORMAT(R16G16B16A16_UINT, kUint, 8, 9, 12),
    FORMAT(R32G32_TYPELESS, kTypeless, 8, 15, 16),
    FORMAT(R32G32_FLOAT, kFloat, 8, 15, 16),
    FORMAT(R32G32_UINT, kUint, 8, 15, 17),
    FORMAT(R8G8B8A8_TYPELESS, kTypeless, 4, 27, 28),
    FORMAT(R8G8B8A8_UNORM, kUnorm, 4, 27, 28),
    FORMAT(R8G8B8A8_UNORM_SRGB, kUnorm, 4, 27, 29),
    FORMAT(R8G8B8A8_UINT, kUint, 4, 27, 30),
    FORMAT(R16G16_TYPELESS, kTypeless, 4, 33, 35),
    FORMAT(R16G16_FLOAT, kFloat, 4, 33, 34),
    FORMAT(R16G16_UNORM, kUnorm, 4, 33, 35),
    FORMAT(R16G16_UINT, kUint, 4, 33, 36),
    FORMAT(R32_TYPELESS, kTypeless, 4, 39, 41),
    FORMAT(D32_FLOAT, kDepth, 4, 39, 40),
    FORMAT(R32_FLOAT, kFloat, 4, 39, 41),
    FORMAT(R32_UINT, kUint, 4, 39, 42),
    FORMAT(R24G8_TYPELESS, kTypeless, 4, 44, 45),
    FORMAT(D24_UNORM_S8_UINT, kDepth, 4, 44, 45),
    FORMAT(R24_UNORM_X8_TYPELESS, kUnorm, 4, 44, 45),
    FORMAT(X24_TYPELESS_G8_UINT, kUint, 4, 44, 45),
    FORMAT(R8G8_TYPELESS, kTypeless, 2, 48, 49),
    FORMAT(R8G8_UNORM, kUnorm, 2, 48, 49),
    FORMAT(R8G8_UINT, kUint, 2, 48, 50),
    FORMAT(R16_TYPELESS, kTypeless, 2, 53, 56),
    FORMAT(R16_FLOAT, kFloat, 2, 53, 54),
    FORMAT(D16_UNORM, kDepth, 2, 53, 55),
    FORMAT(R16_UNORM, kUnorm, 2, 53, 56),
    FORMAT(R16_UINT, kUint, 2, 53, 57),
    FORMAT(R8_TYPELESS, kTypeless, 1, 60, 61),
    FORMAT(R8_UNORM, kUnorm, 1, 60, 61),
    FORMAT(R8_UINT, kUint, 1, 60, 62),
    FORMAT(BC1_TYPELESS, kBlock, 8, 70, 71),
    FORMAT(BC1_UNORM, kBlock, 8, 70, 71),
    FORMAT(BC1_UNORM_SRGB, kBlock, 8, 70, 72),
    FORMAT(BC2_TYPELESS, kBlock, 16, 73, 74),
    FORMAT(BC2_UNORM, kBlock, 16, 73, 74),
    FORMAT(BC2_UNORM_SRGB, kBlock, 16, 73, 75),
    FORMAT(BC3_TYPELESS, kBlock, 16, 76, 77),
    FORMAT(BC3_UNORM, kBlock, 16, 76, 77),
    FORMAT(BC3_UNORM_SRGB, kBlock, 16, 76, 78),
    FORMAT(B5G6R5_UNORM, kUnorm, 2, 0, 85),
    FORMAT(B5G5R5A1_UNORM, kUnorm, 2, 0, 86),
    FORMAT(B8G8R8A8_UNORM, kUnorm, 4, 90, 87),
    FORMAT(B8G8R8X8_UNORM, kUnorm, 4, 92, 88),
    FORMAT(B8G8R8A8_TYPELESS, kTypeless, 4, 90, 87),
    FORMAT(B8G8R8A8_UNORM_SRGB, kUnorm, 4, 90, 91),
    FORMAT(B8G8R8X8_TYPELESS, kTypeless, 4, 92, 88),
    FORMAT(B8G8R8X8_UNORM_SRGB, kUnorm, 4, 92, 93),
    FORMAT(BC7_TYPELESS, kBlock, 16, 97, 98),
    FORMAT(BC7_UNORM, kBlock, 16, 97, 98),
    FORMAT(BC7_UNORM_SRGB, kBlock, 16, 97, 99),
    FORMAT(B4G4R4A4_UNORM, kUnorm, 2, 0, 115),
    // Direct3D 9 layouts without a DXGI twin.
    {kD3D9Own + 20, "D3DFMT_R8G8B8", kUnorm, 3, 0, kD3D9Own + 20},
    {kD3D9Own + 24, "D3DFMT_X1R5G5B5", kUnorm, 2, 0, kD3D9Own + 24},
    {kD3D9Own + 27, "D3DFMT_R3G3B2", kUnorm, 1, 0, kD3D9Own + 27},
    {kD3D9Own + 28, "D3DFMT_A8", kUnorm, 1, 0, kD3D9Own + 28},
    {kD3D9Own + 29, "D3DFMT_A8R3G3B2", kUnorm, 2, 0, kD3D9Own + 29},
    {kD3D9Own + 30, "D3DFMT_X4R4G4B4", kUnorm, 2, 0, kD3D9Own + 30},
    {kD3D9Own + 31, "D3DFMT_A2B10G10R10", kUnorm, 4, 0, kD3D9Own + 31},
    {kD3D9Own + 33, "D3DFMT_X8B8G8R8", kUnorm, 4, 0, kD3D9Own + 33},
    {kD3D9Own + 35, "D3DFMT_A2R10G10B10", kUnorm, 4, 0, kD3D9Own + 35},
    {kD3D9Own + 50, "D3DFMT_L8", kUnorm, 1, 0, kD3D9Own + 50},
    {kD3D9Own + 51, "D3DFMT_A8L8", kUnorm, 2, 0, kD3D9Own + 51},
    {kD3D9Own + 52, "D3DFMT_A4L4", kUnorm, 1, 0, kD3D9Own + 52},
    {kD3D9Own + 71, "D3DFMT_D32", kDepth, 4, 0, kD3D9Own + 71},
    {kD3D9Own + 81, "D3DFMT_L16", kUnorm, 2, 0, kD3D9Own + 81},
};

#undef FORMAT

// One channel of a colour layout: which of red, green, blue, alpha it holds
// (-1: padding, written as ones; 4: luminance, read into red, green and blue
// and written from red), where its bits start and how many there are.
struct Channel {
  int target;
  int offset;
  int bits;
};

// Only the first count channels are used. Typeless, depth and block formats have no row, so
// EncodeColor refuses them.
struct ColorLayout {
  UINT format;
  FormatKind kind;  // Unorm, Float or Uint
  int count;
  Channel channels[4];
};

// Offsets count bits from the element's lowest byte, little-endian. B5G6R5_UNORM, for instance,
// holds blue in bits 0-4, green in 5-10 and red in 11-15, and its count of 3 leaves alpha at
// DecodeColor's default of 1.
constexpr ColorLayout kLayouts[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT,
     kFloat,
     4,
     {{0, 0, 32}, {1, 32, 32}, {2, 64, 32}, {3, 96, 32}}},
    {DXGI_FORMAT_R32G32B32A32_UINT, kUint, 4, {{0, 0, 32}, {1, 32, 32}, {2, 64, 32}, {3, 96, 32}}},
    {DXGI_FORMAT_R32G32B32_FLOAT, kFloat, 3, {{0, 0, 32}, {1, 32, 32}, {2, 64, 32}, {}}},
    {DXGI_FORMAT_R16G16B16A16_FLOAT,
     kFloat,
     4,
     {{0, 0, 16}, {1, 16, 16}, {2, 32, 16}, {3, 48, 16}}},
    {DXGI_FORMAT_R16G16B16A16_UNORM,
     kUnorm,
     4,
     {{0, 0, 16}, {1, 16, 16}, {2, 32, 16}, {3, 48, 16}}},
    {DXGI_FORMAT_R16G16B16A16_UINT, kUint, 4, {{0, 0, 16}, {1, 16, 16}, {2, 32, 16}, {3, 48, 16}}},
    {DXGI_FORMAT_R32G32_FLOAT, kFloat, 2, {{0, 0, 32}, {1, 32, 32}, {}, {}}},
    {DXGI_FORMAT_R32G32_UINT, kUint, 2, {{0, 0, 32}, {1, 32, 32}, {}, {}}},
    {DXGI_FORMAT_R8G8B8A8_UNORM, kUnorm, 4, {{0, 0, 8}, {1, 8, 8}, {2, 16, 8}, {3, 24, 8}}},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, kUnorm, 4, {{0, 0, 8}, {1, 8, 8}, {2, 16, 8}, {3, 24, 8}}},
    {DXGI_FORMAT_R8G8B8A8_UINT, kUint, 4, {{0, 0, 8}, {1, 8, 8}, {2, 16, 8}, {3, 24, 8}}},
    {DXGI_FORMAT_R16G16_FLOAT, kFloat, 2, {{0, 0, 16}, {1, 16, 16}, {}, {}}},
    {DXGI_FORMAT_R16G16_UNORM, kUnorm, 2, {{0, 0, 16}, {1, 16, 16}, {}, {}}},
    {DXGI_FORMAT_R16G16_UINT, kUint, 2, {{0, 0, 16}, {1, 16, 16}, {}, {}}},
    {DXGI_FORMAT_R32_FLOAT, kFloat, 1, {{0, 0, 32}, {}, {}, {}}},
    {DXGI_FORMAT_R32_UINT, kUint, 1, {{0, 0, 32}, {}, {}, {}}},
    {DXGI_FORMAT_R8G8_UNORM, kUnorm, 2, {{0, 0, 8}, {1, 8, 8}, {}, {}}},
    {DXGI_FORMAT_R8G8_UINT, kUint, 2, {{0, 0, 8}, {1, 8, 8}, {}, {}}},
    {DXGI_FORMAT_R16_FLOAT, kFloat, 1, {{0, 0, 16}, {}, {}, {}}},
    {DXGI_FORMAT_R16_UNORM, kUnorm, 1, {{0, 0, 16}, {}, {}, {}}},
    {DXGI_FORMAT_R16_UINT, kUint, 1, {{0, 0, 16}, {}, {}, {}}},
    {DXGI_FORMAT_R8_UNORM, kUnorm, 1, {{0, 0, 8}, {}, {}, {}}},
    {DXGI_FORMAT_R8_UINT, kUint, 1, {{0, 0, 8}, {}, {}, {}}},
    {DXGI_FORMAT_B5G6R5_UNORM, kUnorm, 3, {{2, 0, 5}, {1, 5, 6}, {0, 11, 5}, {}}},
    {DXGI_FORMAT_B5G5R5A1_UNORM, kUnorm, 4, {{2, 0, 5}, {1, 5, 5}, {0, 10, 5}, {3, 15, 1}}},
    {DXGI_FORMAT_B8G8R8A8_UNORM, kUnorm, 4, {{2, 0, 8}, {1, 8, 8}, {0, 16, 8}, {3, 24, 8}}},
    {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, kUnorm, 4, {{2, 0, 8}, {1, 8, 8}, {0, 16, 8}, {3, 24, 8}}},
    {DXGI_FORMAT_B8G8R8X8_UNORM, kUnorm, 4, {{2, 0, 8}, {1, 8, 8}, {0, 16, 8}, {-1, 24, 8}}},
    {DXGI_FORMAT_B8G8R8X8_UNORM_SRGB, kUnorm, 4, {{2, 0, 8}, {1, 8, 8}, {0, 16, 8}, {-1, 24, 8}}},
    {DXGI_FORMAT_B4G4R4A4_UNORM, kUnorm, 4, {{2, 0, 4}, {1, 4, 4}, {0, 8, 4}, {3, 12, 4}}},
    {kD3D9Own + 20, kUnorm, 3, {{2, 0, 8}, {1, 8, 8}, {0, 16, 8}, {}}},
    {kD3D9Own + 24, kUnorm, 4, {{2, 0, 5}, {1, 5, 5}, {0, 10, 5}, {-1, 15, 1}}},
    {kD3D9Own + 27, kUnorm, 3, {{2, 0, 2}, {1, 2, 3}, {0, 5, 3}, {}}},
    {kD3D9Own + 28, kUnorm, 1, {{3, 0, 8}, {}, {}, {}}},
    {kD3D9Own + 29, kUnorm, 4, {{2, 0, 2}, {1, 2, 3}, {0, 5, 3}, {3, 8, 8}}},
    {kD3D9Own + 30, kUnorm, 4, {{2, 0, 4}, {1, 4, 4}, {0, 8, 4}, {-1, 12, 4}}},
    {kD3D9Own + 31, kUnorm, 4, {{0, 0, 10}, {1, 10, 10}, {2, 20, 10}, {3, 30, 2}}},
    {kD3D9Own + 33, kUnorm, 4, {{0, 0, 8}, {1, 8, 8}, {2, 16, 8}, {-1, 24, 8}}},
    {kD3D9Own + 35, kUnorm, 4, {{2, 0, 10}, {1, 10, 10}, {0, 20, 10}, {3, 30, 2}}},
    {kD3D9Own + 50, kUnorm, 1, {{4, 0, 8}, {}, {}, {}}},
    {kD3D9Own + 51, kUnorm, 2, {{4, 0, 8}, {3, 8, 8}, {}, {}}},
    {kD3D9Own + 52, kUnorm, 2, {{4, 0, 4}, {3, 4, 4}, {}, {}}},
    {kD3D9Own + 81, kUnorm, 1, {{4, 0, 16}, {}, {}, {}}},
};

// The tables by format, for the per-pixel lookups of the rasteriser: DXGI
// codes and the Direct3D 9 layouts (kD3D9Own + code) each index a direct table.
template <typename Entry, size_t N>
const Entry* FindIn(const Entry (&table)[N], UINT format) {
  // Each half covers codes 0 to 255, so a DXGI code from 256 below kD3D9Own, or kD3D9Own + 256 and
  // above, finds nothing.
  constexpr UINT kRange = 256;
  // A function-local static, so each table gets its own index, built on its first lookup; every
  // later lookup is two array reads.
  static const std::array<std::array<const Entry*, kRange>, 2> byFormat = [&table] {
    std::array<std::array<const Entry*, kRange>, 2> entries{};
    for (const Entry& entry : table) {
      const UINT part = entry.format >= kD3D9Own ? 1 : 0;
      const UINT index = entry.format - part * kD3D9Own;
      // A code listed twice keeps its first row.
      if (index < kRange && entries[part][index] == nullptr) entries[part][index] = &entry;
    }
    return entries;
  }();
  const UINT part = format >= kD3D9Own ? 1 : 0;
  const UINT index = format - part * kD3D9Own;
  return index < kRange ? byFormat[part][index] : nullptr;
}

const ColorLayout* FindLayout(UINT format) { return FindIn(kLayouts, format); }

// Largest value of a bits-wide field; 5 bits give 31. Width 64 is special-cased because shifting a
// 64-bit one by 64 is undefined.
uint64_t MaxOf(int bits) { return bits >= 64 ? ~0ull : (1ull << bits) - 1; }

// Channels are whole bytes from a byte boundary, or packed inside the
// bytes that hold them (one, two or four); both read little-endian.
int PackedBytes(int offset, int bits) {
  // B5G6R5's red (offset 11, 5 bits) ends at bit 16 and so lives in two bytes; any field ending
  // past bit 16 reads four.
  const int end = offset + bits;
  return end <= 8 ? 1 : end <= 16 ? 2 : 4;
}

uint64_t ReadBits(const uint8_t* element, int offset, int bits) {
  // Whole-byte fields are built from their own bytes, highest first: a 24-bit depth reads three
  // bytes, and a float at offset 64 reads bytes 8 to 11.
  if (offset % 8 == 0 && bits % 8 == 0) {
    uint64_t value = 0;
    for (int i = bits / 8 - 1; i >= 0; --i) value = (value << 8) | element[offset / 8 + i];
    return value;
  }
  uint32_t packed = 0;
  // Packed fields gather bytes from the element's start and shift out the offset, so B5G6R5's
  // green (offset 5, 6 bits) is (packed >> 5) & 63.
  for (int i = PackedBytes(offset, bits) - 1; i >= 0; --i) packed = (packed << 8) | element[i];
  return (packed >> offset) & MaxOf(bits);
}

void WriteBits(uint8_t* element, int offset, int bits, uint64_t value) {
  if (offset % 8 == 0 && bits % 8 == 0) {
    for (int i = 0; i < bits / 8; ++i)
      element[offset / 8 + i] = static_cast<uint8_t>(value >> (8 * i));
    return;
  }
  const int bytes = PackedBytes(offset, bits);
  uint32_t packed = 0;
  for (int i = bytes - 1; i >= 0; --i) packed = (packed << 8) | element[i];
  const uint32_t mask = static_cast<uint32_t>(MaxOf(bits)) << offset;
  // Clears only the field's bits and masks the value, so neighbouring packed channels keep theirs
  // and an oversized value can't spill into them.
  packed = (packed & ~mask) | ((static_cast<uint32_t>(value) << offset) & mask);
  for (int i = 0; i < bytes; ++i) element[i] = static_cast<uint8_t>(packed >> (8 * i));
}

// Clamps to [0, 1] and rounds half up: 0.5 at 8 bits gives floor(127.5 + 0.5) = 128.
uint64_t ToUnorm(float value, int bits) {
  if (!(value > 0.0f)) return 0;  // NaN too
  if (value >= 1.0f) return MaxOf(bits);
  return static_cast<uint64_t>(std::floor(static_cast<double>(value) * MaxOf(bits) + 0.5));
}

// Clamps to [0, largest code] and truncates, so 3.7 stores 3 and 300 in 8 bits stores 255; NaN and
// negatives store 0.
uint64_t ToUint(float value, int bits) {
  if (!(value > 0.0f)) return 0;
  const double limit = static_cast<double>(MaxOf(bits));
  return static_cast<uint64_t>(std::min(static_cast<double>(value), limit));
}

uint32_t FloatBits(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

float BitsFloat(uint32_t bits) {
  float value = 0;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// Null if the format or its readAs code has no row.
const FormatInfo* ReadLayoutOf(UINT format) {
  const FormatInfo* info = FindFormat(format);
  return info != nullptr ? FindFormat(info->readAs) : nullptr;
}

// Stencil is zeroed first, so it is defined even when false is returned; non-depth formats leave
// depth untouched.
bool DecodeDepth(UINT format, const uint8_t* element, float* depth, uint8_t* stencil) {
  *stencil = 0;
  switch (format) {
    case DXGI_FORMAT_D16_UNORM:
      *depth = static_cast<float>(ReadBits(element, 0, 16)) / 65535.0f;
      return true;
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
      *depth = static_cast<float>(ReadBits(element, 0, 24) / 16777215.0);
      *stencil = element[3];
      return true;
    case DXGI_FORMAT_D32_FLOAT:
      *depth = BitsFloat(static_cast<uint32_t>(ReadBits(element, 0, 32)));
      return true;
    case kD3D9Own + 71:  // D3DFMT_D32, fixed point
      *depth = static_cast<float>(static_cast<double>(ReadBits(element, 0, 32)) / 4294967295.0);
      return true;
    default:
      return false;
  }
}

// The two end colours of a BC block as RGBA8, then the two between them.
void BlockColors(const uint8_t* block, bool fourColors,
                 std::array<std::array<uint8_t, 4>, 4>* colors) {
  // Endpoints are little-endian 5:6:5 words, and comparing them as integers selects the block's
  // mode.
  const uint16_t c0 = static_cast<uint16_t>(block[0] | (block[1] << 8));
  const uint16_t c1 = static_cast<uint16_t>(block[2] | (block[3] << 8));
  auto expand = [](uint16_t c, std::array<uint8_t, 4>* out) {
    const int r = (c >> 11) & 31;
    const int g = (c >> 5) & 63;
    const int b = c & 31;
    // Truncated as the library's own block decoder expands them, so a
    // texture reads the same on every renderer.
    *out = {static_cast<uint8_t>(r * 255 / 31), static_cast<uint8_t>(g * 255 / 63),
            static_cast<uint8_t>(b * 255 / 31), 255};
  };
  expand(c0, &(*colors)[0]);
  expand(c1, &(*colors)[1]);
  for (int i = 0; i < 3; ++i) {
    const int a = (*colors)[0][i];
    const int b = (*colors)[1][i];
    // Four-colour mode (always for BC2 and BC3, otherwise when c0 > c1) blends thirds with
    // truncation, so endpoints 255 and 0 give 170 and 85. Otherwise colour 2 is the midpoint and
    // colour 3 is transparent black.
    if (fourColors || c0 > c1) {
      (*colors)[2][i] = static_cast<uint8_t>((2 * a + b) / 3);
      (*colors)[3][i] = static_cast<uint8_t>((a + 2 * b) / 3);
    } else {
      (*colors)[2][i] = static_cast<uint8_t>((a + b) / 2);
      (*colors)[3][i] = 0;
    }
  }
  (*colors)[2][3] = 255;
  (*colors)[3][3] = (fourColors || c0 > c1) ? 255 : 0;
}

}  // namespace

const FormatInfo* FindFormat(UINT format) { return FindIn(kFormats, format); }

// Equal codes match only when known. Different codes match when they share a nonzero family:
// R8G8B8A8_UNORM and its SRGB twin (family 27) do, but B5G6R5_UNORM and B5G5R5A1_UNORM (family 0)
// don't.
bool SameFormatFamily(UINT a, UINT b) {
  if (a == b) return FindFormat(a) != nullptr;
  const FormatInfo* first = FindFormat(a);
  const FormatInfo* second = FindFormat(b);
  return first != nullptr && second != nullptr && first->family != 0 &&
         first->family == second->family;
}

// Block rows carry no typeless kind, so a block entry counts as typeless when its family equals
// its own code.
bool IsTypelessFormat(UINT format) {
  const FormatInfo* info = FindFormat(format);
  return info != nullptr &&
         (info->kind == kTypeless || (info->kind == kBlock && info->family == format));
}

bool IsDepthFormat(UINT format) {
  const FormatInfo* info = FindFormat(format);
  return info != nullptr && info->kind == kDepth;
}

bool IsBlockFormat(UINT format) {
  const FormatInfo* info = FindFormat(format);
  return info != nullptr && info->kind == kBlock;
}

// Counts 4-wide blocks, rounded up, for block formats: BC1 at width 10 takes 3 blocks of 8 bytes,
// 24. An unknown format gives 0.
UINT RowBytes(UINT format, UINT width) {
  const FormatInfo* info = FindFormat(format);
  if (info == nullptr) return 0;
  return info->kind == kBlock ? (width + 3) / 4 * info->elementBytes : width * info->elementBytes;
}

// Height 5 gives 2 block rows; any other code, known or not, returns height unchanged.
UINT RowCount(UINT format, UINT height) {
  return IsBlockFormat(format) ? (height + 3) / 4 : height;
}

// Uses the format's own layout, not its read format, so typeless, depth and block codes return
// false and leave element untouched.
bool EncodeColor(UINT format, const float rgba[4], uint8_t* element) {
  const ColorLayout* layout = FindLayout(format);
  if (layout == nullptr) return false;
  for (int i = 0; i < layout->count; ++i) {
    const Channel& channel = layout->channels[i];
    // Padding is filled with ones, so B8G8R8X8's X byte becomes 255.
    if (channel.target < 0) {
      WriteBits(element, channel.offset, channel.bits, MaxOf(channel.bits));
      continue;
    }
    const float value = rgba[channel.target == 4 ? 0 : channel.target];
    uint64_t bits = 0;
    if (layout->kind == kUnorm) {
      bits = ToUnorm(value, channel.bits);
    } else if (layout->kind == kUint) {
      bits = ToUint(value, channel.bits);
    } else if (channel.bits == 16) {
      bits = FloatToHalf(value);
    } else {
      bits = FloatBits(value);
    }
    WriteBits(element, channel.offset, channel.bits, bits);
  }
  return true;
}

bool DecodeColor(UINT format, const uint8_t* element, float rgba[4]) {
  // Block formats pass this step but have no layout, so they return false below.
  const FormatInfo* read = ReadLayoutOf(format);
  if (read == nullptr) return false;
  // Missing channels read as 0 and alpha as 1, so R8_UNORM byte 51 decodes to (0.2, 0, 0, 1).
  rgba[0] = rgba[1] = rgba[2] = 0.0f;
  rgba[3] = 1.0f;
  if (read->kind == kDepth) {
    uint8_t stencil = 0;
    // Depth goes to red; the stencil is read and dropped.
    return DecodeDepth(read->format, element, &rgba[0], &stencil);
  }
  const ColorLayout* layout = FindLayout(read->format);
  if (layout == nullptr) return false;
  for (int i = 0; i < layout->count; ++i) {
    const Channel& channel = layout->channels[i];
    if (channel.target < 0) continue;
    const uint64_t bits = ReadBits(element, channel.offset, channel.bits);
    float value = 0.0f;
    if (layout->kind == kUnorm) {
      // Divided in double and rounded once to float, so 5-bit 16 gives about 0.516.
      value =
          static_cast<float>(static_cast<double>(bits) / static_cast<double>(MaxOf(channel.bits)));
    } else if (layout->kind == kUint) {
      value = static_cast<float>(bits);
    } else if (channel.bits == 16) {
      value = HalfToFloat(static_cast<uint16_t>(bits));
    } else {
      value = BitsFloat(static_cast<uint32_t>(bits));
    }
    if (channel.target == 4) {
      rgba[0] = rgba[1] = rgba[2] = value;
    } else {
      rgba[channel.target] = value;
    }
  }
  return true;
}

namespace {

// Copies kChannels floats straight over the 0, 0, 0, 1 default, as DecodeColor's float branch
// would.
template <int kChannels>
void ReadFloats(UINT, const uint8_t* element, float rgba[4]) {
  rgba[0] = rgba[1] = rgba[2] = 0.0f;
  rgba[3] = 1.0f;
  std::memcpy(rgba, element, 4 * kChannels);
}

// DecodeColor's byte / 255, in double and then rounded to float.
const std::array<float, 256> kUnormBytes = [] {
  std::array<float, 256> table{};
  for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = static_cast<float>(i / 255.0);
  return table;
}();

// kRed is the byte holding red: 0 for R8G8B8A8, and 2 for B8G8R8A8, which swaps red and blue.
template <int kRed>
void ReadBytes(UINT, const uint8_t* element, float rgba[4]) {
  rgba[0] = kUnormBytes[element[kRed]];
  rgba[1] = kUnormBytes[element[1]];
  rgba[2] = kUnormBytes[element[2 - kRed]];
  rgba[3] = kUnormBytes[element[3]];
}

// Only handed out after FindElementReader's trial decode succeeded, so the result is dropped.
void ReadAny(UINT format, const uint8_t* element, float rgba[4]) { DecodeColor(format, element, rgba); }

}  // namespace

// Four float layouts and two byte layouts get direct readers; every other format goes through
// DecodeColor.
ElementReader FindElementReader(UINT format) {
  switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return ReadFloats<4>;
    case DXGI_FORMAT_R32G32B32_FLOAT: return ReadFloats<3>;
    case DXGI_FORMAT_R32G32_FLOAT: return ReadFloats<2>;
    case DXGI_FORMAT_R32_FLOAT: return ReadFloats<1>;
    case DXGI_FORMAT_R8G8B8A8_UNORM: return ReadBytes<0>;
    case DXGI_FORMAT_B8G8R8A8_UNORM: return ReadBytes<2>;
    default: {
      // A trial decode of 16 zero bytes (the largest element size) separates decodable formats
      // from those DecodeColor refuses, such as block formats, which get null.
      float probe[4];
      const uint8_t zeros[16] = {};
      return ReadLayoutOf(format) != nullptr && DecodeColor(format, zeros, probe) ? ReadAny : nullptr;
    }
  }
}

// Depth is clamped to [0, 1], and NaN becomes 0. Depth and stencil are each written only when
// asked, and only D24_UNORM_S8_UINT stores a stencil. Non-depth codes return false.
bool EncodeDepthStencil(UINT format, bool writeDepth, float depth, bool writeStencil,
                        uint8_t stencil, uint8_t* element) {
  const float clamped = depth > 0.0f ? std::min(depth, 1.0f) : 0.0f;
  switch (format) {
    case DXGI_FORMAT_D16_UNORM:
      if (writeDepth) WriteBits(element, 0, 16, ToUnorm(clamped, 16));
      return true;
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
      if (writeDepth) WriteBits(element, 0, 24, ToUnorm(clamped, 24));
      if (writeStencil) element[3] = stencil;
      return true;
    case DXGI_FORMAT_D32_FLOAT:
      // Stores the clamped float's own bits; the Direct3D 9 D32 below is 32-bit fixed point, in
      // which 1.0 becomes 4294967295.
      if (writeDepth) WriteBits(element, 0, 32, FloatBits(clamped));
      return true;
    case kD3D9Own + 71:
      if (writeDepth) WriteBits(element, 0, 32, ToUnorm(clamped, 32));
      return true;
    default:
      return false;
  }
}

// Depth is copied into green and blue as grey, uint channels clamp at 255 and truncate, and the
// rest round as 8-bit unorm, so depth 0.5 gives (128, 128, 128, 255).
bool ElementToRGBA8(UINT format, const uint8_t* element, uint8_t rgba[4]) {
  const FormatInfo* read = ReadLayoutOf(format);
  float value[4];
  if (read == nullptr || !DecodeColor(format, element, value)) return false;
  if (read->kind == kDepth) value[1] = value[2] = value[0];
  for (int i = 0; i < 4; ++i) {
    if (read->kind == kUint) {
      rgba[i] = static_cast<uint8_t>(std::min(value[i], 255.0f));
    } else {
      rgba[i] = static_cast<uint8_t>(ToUnorm(value[i], 8));
    }
  }
  return true;
}

// Writes 16 texels of 4 bytes in index order and returns false for any other code. BC2 and BC3
// store 8 alpha bytes before the colour half, so their colour block starts at byte 8.
bool DecodeBlockToRGBA8(UINT format, const uint8_t* block, uint8_t texels[64]) {
  const FormatInfo* info = FindFormat(format);
  if (info == nullptr || info->kind != kBlock) return false;
  const UINT family = info->family;
  if (family != DXGI_FORMAT_BC1_TYPELESS && family != DXGI_FORMAT_BC2_TYPELESS &&
      family != DXGI_FORMAT_BC3_TYPELESS) {
    return false;
  }
  const bool bc1 = family == DXGI_FORMAT_BC1_TYPELESS;
  const uint8_t* colorBlock = bc1 ? block : block + 8;
  std::array<std::array<uint8_t, 4>, 4> colors{};
  BlockColors(colorBlock, !bc1, &colors);
  const uint32_t indices = colorBlock[4] | (colorBlock[5] << 8) | (colorBlock[6] << 16) |
                           (static_cast<uint32_t>(colorBlock[7]) << 24);
  uint8_t alpha[16];
  if (family == DXGI_FORMAT_BC2_TYPELESS) {
    for (int i = 0; i < 16; ++i) {
      // Four alpha bits per texel, low nibble first; times 17 maps 15 to 255.
      const int nibble = (block[i / 2] >> (4 * (i % 2))) & 15;
      alpha[i] = static_cast<uint8_t>(nibble * 17);
    }
  } else if (family == DXGI_FORMAT_BC3_TYPELESS) {
    int a[8];
    a[0] = block[0];
    a[1] = block[1];
    // With a0 > a1, six inner entries step in sevenths (255 and 0 give 218, 182, ...). Otherwise
    // four step in fifths, and entries 6 and 7 are 0 and 255.
    if (a[0] > a[1]) {
      for (int i = 1; i < 7; ++i) a[i + 1] = ((7 - i) * a[0] + i * a[1]) / 7;
    } else {
      for (int i = 1; i < 5; ++i) a[i + 1] = ((5 - i) * a[0] + i * a[1]) / 5;
      a[6] = 0;
      a[7] = 255;
    }
    uint64_t bits = 0;
    // Bytes 2 to 7 form a 48-bit little-endian word of 3-bit indices, with texel 0 lowest.
    for (int i = 7; i >= 2; --i) bits = (bits << 8) | block[i];
    for (int i = 0; i < 16; ++i) alpha[i] = static_cast<uint8_t>(a[(bits >> (3 * i)) & 7]);
  }
  for (int i = 0; i < 16; ++i) {
    const std::array<uint8_t, 4>& color = colors[(indices >> (2 * i)) & 3];
    std::memcpy(texels + 4 * i, color.data(), 4);
    // BC1 keeps the palette's alpha, which is 0 for the transparent index, while BC2 and BC3
    // substitute their own.
    if (!bc1) texels[4 * i + 3] = alpha[i];
  }
  return true;
}

// Returns the DXGI twin where one exists, else kD3D9Own + code when the table has that row, else
// 0.
UINT FormatOfD3D9(UINT d3dFormat) {
  constexpr UINT kDxt1 = 0x31545844, kDxt2 = 0x32545844, kDxt3 = 0x33545844, kDxt4 = 0x34545844,
                 kDxt5 = 0x35545844;
  switch (d3dFormat) {
    case 21: return DXGI_FORMAT_B8G8R8A8_UNORM;    // A8R8G8B8
    case 22: return DXGI_FORMAT_B8G8R8X8_UNORM;    // X8R8G8B8
    case 23: return DXGI_FORMAT_B5G6R5_UNORM;      // R5G6B5
    case 25: return DXGI_FORMAT_B5G5R5A1_UNORM;    // A1R5G5B5
    case 26: return DXGI_FORMAT_B4G4R4A4_UNORM;    // A4R4G4B4
    case 32: return DXGI_FORMAT_R8G8B8A8_UNORM;    // A8B8G8R8
    case 34: return DXGI_FORMAT_R16G16_UNORM;      // G16R16
    case 36: return DXGI_FORMAT_R16G16B16A16_UNORM;  // A16B16G16R16
    case 70:                                       // D16_LOCKABLE
    case 80: return DXGI_FORMAT_D16_UNORM;         // D16
    case 75:                                       // D24S8
    case 77:                                       // D24X8
    case 79: return DXGI_FORMAT_D24_UNORM_S8_UINT;  // D24X4S4
    case 82: return DXGI_FORMAT_D32_FLOAT;         // D32F_LOCKABLE
    case 111: return DXGI_FORMAT_R16_FLOAT;
    case 112: return DXGI_FORMAT_R16G16_FLOAT;
    case 113: return DXGI_FORMAT_R16G16B16A16_FLOAT;
    case 114: return DXGI_FORMAT_R32_FLOAT;
    case 115: return DXGI_FORMAT_R32G32_FLOAT;
    case 116: return DXGI_FORMAT_R32G32B32A32_FLOAT;
    // Premultiplied DXT2 and DXT4 read as DXT3 and DXT5, as the hardware samples them.
    case kDxt1: return DXGI_FORMAT_BC1_UNORM;
    case kDxt2:
    case kDxt3: return DXGI_FORMAT_BC2_UNORM;
    case kDxt4:
    case kDxt5: return DXGI_FORMAT_BC3_UNORM;
    default:
      return FindFormat(kD3D9Own + d3dFormat) != nullptr ? kD3D9Own + d3dFormat : 0;
  }
}

// Too large gives infinity, too small gives signed zero. 1.0f has exponent 127, rebiased to 15,
// and becomes 0x3C00.
uint16_t FloatToHalf(float value) {
  const uint32_t bits = FloatBits(value);
  const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
  const int exponent = static_cast<int>((bits >> 23) & 0xFF);
  uint32_t mantissa = bits & 0x7FFFFF;
  if (exponent == 0xFF) {  // infinity, NaN (kept quiet)
    return static_cast<uint16_t>(sign | 0x7C00 | (mantissa != 0 ? 0x200 : 0));
  }
  const int halfExponent = exponent - 127 + 15;
  if (halfExponent >= 31) return static_cast<uint16_t>(sign | 0x7C00);
  // For a subnormal half, the implicit one is restored and shifted by 14 - halfExponent: 2^-24
  // (halfExponent -9, shift 23) gives 0x0001. Rounding up the largest subnormal carries into the
  // smallest normal.
  if (halfExponent <= 0) {
    // Below -10, a value is at most half the smallest subnormal, so it rounds to zero with its
    // sign kept.
    if (halfExponent < -10) return sign;
    mantissa |= 0x800000;
    const int shift = 14 - halfExponent;
    uint32_t half = mantissa >> shift;
    const uint32_t rest = mantissa & ((1u << shift) - 1);
    const uint32_t halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (half & 1) != 0)) ++half;
    return static_cast<uint16_t>(sign | half);
  }
  uint32_t half = (static_cast<uint32_t>(halfExponent) << 10) | (mantissa >> 13);
  const uint32_t rest = mantissa & 0x1FFF;
  if (rest > 0x1000 || (rest == 0x1000 && (half & 1) != 0)) ++half;  // may carry into infinity
  return static_cast<uint16_t>(sign | half);
}

// Exact. Subnormals are mantissa x 2^-24 and normals rebias the exponent by 112, so 0x3C00 becomes
// 1.0f; infinity and NaN keep their mantissa.
float HalfToFloat(uint16_t half) {
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
  const int exponent = (half >> 10) & 31;
  uint32_t mantissa = half & 0x3FF;
  if (exponent == 31) return BitsFloat(sign | 0x7F800000 | (mantissa << 13));
  if (exponent == 0) {
    if (mantissa == 0) return BitsFloat(sign);
    const float value = std::ldexp(static_cast<float>(mantissa), -24);
    return sign != 0 ? -value : value;
  }
  return BitsFloat(sign | (static_cast<uint32_t>(exponent - 15 + 127) << 23) | (mantissa << 13));
}

// Doubles what is already filled: bytes 4 and count 5 copy 4, 4, 8, then 4 bytes. Source and
// target ranges never overlap; row must hold count x bytes bytes.
void RepeatElement(const uint8_t* element, UINT bytes, size_t count, uint8_t* row) {
  const size_t total = count * bytes;
  if (total == 0) return;
  std::memcpy(row, element, bytes);
  for (size_t filled = bytes; filled < total; filled *= 2) std::memcpy(row + filled, row, std::min(filled, total - filled));
}

}  // namespace platform
