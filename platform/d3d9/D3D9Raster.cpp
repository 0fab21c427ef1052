// Draws of the Direct3D 9 stand-in on the shared rasteriser: vertices from
// the FVF or the declaration, pre-transformed ones in screen space, others
// through world x view x projection or the bound vertex functor; pixels from
// the bound pixel functor or the fixed-function texture stages; then the
// alpha test, blending with separate alpha, depth and scissor. Lighting and
// fog are kept in the states but not computed.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d/Formats.h"
#include "platform/d3d/Rasteriser.h"
#include "platform/d3d/ShaderFunctors.h"
#include "platform/d3d9/D3D9FixedFunction.h"
#include "platform/d3d9/D3D9Objects.h"

namespace platform {
namespace {

// One vertex element in declaration terms: the stream it is fetched from, its byte offset inside
// that stream's vertex, its D3DDECLTYPE, and its usage and usage index. Elements built by
// FvfElements all use stream 0.
struct Element {
  UINT stream = 0;
  UINT offset = 0;
  BYTE type = D3DDECLTYPE_UNUSED;
  BYTE usage = 0;
  BYTE index = 0;
};

// The elements an FVF stands for, in its vertex order.
std::vector<Element> FvfElements(DWORD fvf) {
  // at is the running byte offset; add records an element at the current offset and then advances
  // by the element's size, so the elements come out packed in FVF order with no gaps.
  std::vector<Element> elements;
  UINT at = 0;
  auto add = [&](BYTE type, BYTE usage, BYTE index, UINT bytes) {
    elements.push_back(Element{0, at, type, usage, index});
    at += bytes;
  };
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12); break;
    case D3DFVF_XYZRHW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0, 16); break;
    case D3DFVF_XYZW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0, 16); break;
    default:
      // The blended positions XYZB1 to XYZB5 are two enumeration steps apart, so the division
      // counts betas: XYZB1 gives 1 and XYZB5 gives 5, all after a float3 position.
      if ((fvf & D3DFVF_POSITION_MASK) >= D3DFVF_XYZB1 &&
          (fvf & D3DFVF_POSITION_MASK) <= D3DFVF_XYZB5) {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
        // Blend weights, the last beta holding the matrix indices when asked.
        UINT betas = ((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZB1) / 2 + 1;
        // With a LASTBETA flag the last beta is the 4-byte index element, so one fewer beta is a
        // weight; e.g. XYZB3 with LASTBETA_UBYTE4 gives a FLOAT2 weight at offset 12 and UBYTE4
        // indices at offset 20.
        const bool lastIndices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
        const UINT weights = lastIndices ? betas - 1 : betas;
        if (weights > 0) {
          // FLOAT1 + n - 1 picks FLOATn, and at most four weights fit one element; a fifth weight
          // (XYZB5 without an index flag) is skipped by moving at 4 more bytes, so later elements
          // keep their offsets.
          add(static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + std::min<UINT>(weights, 4) - 1),
              D3DDECLUSAGE_BLENDWEIGHT, 0, 4 * std::min<UINT>(weights, 4));
          at += 4 * (weights - std::min<UINT>(weights, 4));
        }
        if (lastIndices) {
          add((fvf & D3DFVF_LASTBETA_UBYTE4) != 0 ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR,
              D3DDECLUSAGE_BLENDINDICES, 0, 4);
        }
      }
      break;
  }
  // Normal, point size, diffuse and specular follow in this fixed order, each only when its flag
  // is set; specular is colour usage index 1, which the fixed-function path reads as the second
  // colour.
  if ((fvf & D3DFVF_NORMAL) != 0) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
  if ((fvf & D3DFVF_PSIZE) != 0) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0, 4);
  if ((fvf & D3DFVF_DIFFUSE) != 0) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
  if ((fvf & D3DFVF_SPECULAR) != 0) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
  // The set count is capped at 8, the number of TEXCOORD varyings that RasteriseD3D9 fills.
  const UINT sets = std::min<UINT>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
  for (UINT i = 0; i < sets; ++i) {
    static constexpr BYTE kTypes[] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,
                                      D3DDECLTYPE_FLOAT1};
    static constexpr UINT kBytes[] = {8, 12, 16, 4};
    // Set i's two size bits sit at bit 16 + 2i, and kTypes maps 0, 1, 2 and 3 to FLOAT2, FLOAT3,
    // FLOAT4 and FLOAT1; a set whose bits are 1 therefore takes 12 bytes.
    const UINT size = (fvf >> (16 + i * 2)) & 3;
    add(kTypes[size], D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i), kBytes[size]);
  }
  return elements;
}

// Byte size of a declaration type, indexed by its D3DDECLTYPE value; UNUSED and anything above it
// count as zero bytes. RasteriseD3D9 uses it to ask the fetch for enough bytes and to count blend
// weights.
UINT TypeBytes(BYTE type) {
  static constexpr UINT kBytes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
  return type < D3DDECLTYPE_UNUSED ? kBytes[type] : 0;
}

// Reads one element into a Vec4; components the type lacks keep the defaults 0, 0, 0 and 1, so a
// FLOAT3 position gets w = 1 and a FLOAT2 coordinate gets z = 0.
Vec4 Decode(BYTE type, const uint8_t* at) {
  Vec4 v{0.0f, 0.0f, 0.0f, 1.0f};
  auto floats = [&](int n) { std::memcpy(v.data(), at, size_t(n) * 4); };
  // With a scale the shorts are normalised and clamped at -1, so -32768 gives -1 rather than
  // slightly less; with a zero scale they stay whole numbers, e.g. 300 reads as 300.0.
  auto shorts = [&](int n, float scale) {
    for (int i = 0; i < n; ++i) {
      int16_t s;
      std::memcpy(&s, at + i * 2, 2);
      v[i] = scale != 0.0f ? std::max(s / scale, -1.0f) : s;
    }
  };
  auto ushorts = [&](int n) {
    for (int i = 0; i < n; ++i) {
      uint16_t s;
      std::memcpy(&s, at + i * 2, 2);
      v[i] = s / 65535.0f;
    }
  };
  auto halves = [&](int n) {
    for (int i = 0; i < n; ++i) {
      uint16_t h;
      std::memcpy(&h, at + i * 2, 2);
      v[i] = HalfToFloat(h);
    }
  };
  switch (type) {
    case D3DDECLTYPE_FLOAT1: floats(1); break;
    case D3DDECLTYPE_FLOAT2: floats(2); break;
    case D3DDECLTYPE_FLOAT3: floats(3); break;
    case D3DDECLTYPE_FLOAT4: floats(4); break;
    case D3DDECLTYPE_D3DCOLOR:  // bytes blue, green, red, alpha
      // For bytes 10, 20, 30, 40 this gives (30, 20, 10, 40) / 255, red first; the blend-index
      // code in RasteriseD3D9 undoes this order.
      v = {at[2] / 255.0f, at[1] / 255.0f, at[0] / 255.0f, at[3] / 255.0f};
      break;
    // UBYTE4 stays unnormalised, so blend indices in this type come back as whole numbers that
    // only need rounding.
    case D3DDECLTYPE_UBYTE4: v = {float(at[0]), float(at[1]), float(at[2]), float(at[3])}; break;
    case D3DDECLTYPE_UBYTE4N:
      v = {at[0] / 255.0f, at[1] / 255.0f, at[2] / 255.0f, at[3] / 255.0f};
      break;
    case D3DDECLTYPE_SHORT2: shorts(2, 0.0f); break;
    case D3DDECLTYPE_SHORT4: shorts(4, 0.0f); break;
    case D3DDECLTYPE_SHORT2N: shorts(2, 32767.0f); break;
    case D3DDECLTYPE_SHORT4N: shorts(4, 32767.0f); break;
    case D3DDECLTYPE_USHORT2N: ushorts(2); break;
    case D3DDECLTYPE_USHORT4N: ushorts(4); break;
    case D3DDECLTYPE_FLOAT16_2: halves(2); break;
    case D3DDECLTYPE_FLOAT16_4: halves(4); break;
    default: break;  // the packed 10-bit types are not used
  }
  return v;
}

// Maps a shader signature's semantic name to a D3DDECLUSAGE value: the list follows that
// enumeration's order, so a name's position in kNames is its usage. An unknown name gives 0xFF,
// outside the list's 0 to 13.
BYTE UsageOf(const std::string& semantic) {
  static constexpr const char* kNames[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",
                                           "PSIZE",    "TEXCOORD",    "TANGENT",      "BINORMAL",
                                           "TESSFACTOR", "POSITIONT", "COLOR",        "FOG",
                                           "DEPTH",    "SAMPLE"};
  for (BYTE i = 0; i < std::size(kNames); ++i) {
    if (semantic == kNames[i]) return i;
  }
  return 0xFF;
}

// Fills a sampling source from a texture's storage; false when the texture has no storage here or
// FormatOfD3D9 gives 0 for its format, in which case RasteriseD3D9 treats the stage as unbound.
bool TextureOf(IDirect3DBaseTexture9* texture, TextureSource* source) {
  D3D9Storage* storage = TextureStorageOf(texture);
  if (storage == nullptr) return false;
  source->format = FormatOfD3D9(storage->format);
  if (source->format == 0) return false;
  // The card remakes the sub-levels it keeps for itself before they are read.
  GenerateD3D9SubLevels(storage);
  source->shape = storage->shape == D3D9Shape::CubeTexture     ? TextureShape::Cube
                  : storage->shape == D3D9Shape::VolumeTexture ? TextureShape::Volume
                                                               : TextureShape::Plain2D;
  source->mipCount = storage->levelCount;
  source->sliceCount = storage->faces;
  // Each stored level is appended as a view onto its bytes in the storage's own order, so the
  // sub-levels made just above are what the sampler reads.
  for (D3D9Level& level : storage->levels) source->levels.push_back(D3D9TextureLevel(level));
  return true;
}

// Converts one sampler's D3D9 states; any min or mag filter from LINEAR up, anisotropic included,
// samples linearly, and any mip filter other than NONE and POINT is linear.
SamplerSettings SamplerOf(const std::array<DWORD, kD3D9SamplerStateCount>& states) {
  SamplerSettings sampler;
  sampler.magLinear = states[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
  sampler.minLinear = states[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
  sampler.mip = states[D3DSAMP_MIPFILTER] == D3DTEXF_NONE    ? MipFilter::None
                : states[D3DSAMP_MIPFILTER] == D3DTEXF_POINT ? MipFilter::Point
                                                             : MipFilter::Linear;
  for (int i = 0; i < 3; ++i) {
    // The U, V and W address states are consecutive; values 1 to 5, wrap through mirror-once, pass
    // through and anything else falls back to wrap.
    const DWORD mode = states[D3DSAMP_ADDRESSU + i];
    sampler.address[i] = mode >= 1 && mode <= 5 ? mode : D3DTADDRESS_WRAP;
  }
  sampler.border = D3D9ColorOf(states[D3DSAMP_BORDERCOLOR]);
  // The LOD bias is a float held in the DWORD's bits, while MAXMIPLEVEL is a level number
  // converted as it is.
  sampler.mipBias = D3D9FloatOf(states[D3DSAMP_MIPMAPLODBIAS]);
  sampler.minLod = static_cast<float>(states[D3DSAMP_MAXMIPLEVEL]);
  return sampler;
}

// The fixed-function texture stages of one pixel.
class StageCombiner {
 public:
  StageCombiner(const D3D9DeviceState& state, const std::array<TextureSource, 16>& textures,
                const std::array<bool, 16>& bound, const std::array<SamplerSettings, 16>& samplers)
      : state_(state), textures_(textures), bound_(bound), samplers_(samplers) {}

  // Runs the texture stages on one pixel, starting with the interpolated diffuse as the current
  // colour and a zeroed temp register, and returns the final current colour with specular added
  // when enabled.
  Vec4 Shade(const PixelContext& pixel) const {
    const Vec4 diffuse = pixel.varyings[kVaryingColor0];
    const Vec4 specular = pixel.varyings[kVaryingColor1];
    const Vec4 factor = D3D9ColorOf(state_.renderStates[D3DRS_TEXTUREFACTOR]);
    Vec4 current = diffuse;
    Vec4 temp{0.0f, 0.0f, 0.0f, 0.0f};
    // Stages run until the first whose colour operation is DISABLE; when stage 0 is disabled the
    // pixel keeps its diffuse colour.
    for (UINT stage = 0; stage < kD3D9Stages; ++stage) {
      const auto& s = state_.stageStates[stage];
      if (s[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
      // The texture is sampled once per enabled stage whether or not an argument names it, and
      // that one value feeds both the colour and the alpha arguments.
      const Vec4 texture = Sample(stage, pixel);
      auto arg = [&](DWORD code) {
        Vec4 v;
        switch (code & D3DTA_SELECTMASK) {
          case D3DTA_DIFFUSE: v = diffuse; break;
          case D3DTA_CURRENT: v = current; break;
          case D3DTA_TEXTURE: v = texture; break;
          case D3DTA_TFACTOR: v = factor; break;
          case D3DTA_SPECULAR: v = specular; break;
          case D3DTA_TEMP: v = temp; break;
          case D3DTA_CONSTANT: v = D3D9ColorOf(s[D3DTSS_CONSTANT]); break;
          default: v = {0.0f, 0.0f, 0.0f, 0.0f}; break;
        }
        // The complement comes before alpha replication, so with both flags an alpha of 0.25
        // becomes 0.75 in all four channels.
        if ((code & D3DTA_COMPLEMENT) != 0) {
          for (float& c : v) c = 1.0f - c;
        }
        if ((code & D3DTA_ALPHAREPLICATE) != 0) v = {v[3], v[3], v[3], v[3]};
        return v;
      };
      // All six arguments are resolved before the stage writes anything, so CURRENT and TEMP read
      // what the previous stage left.
      const Vec4 c0 = arg(s[D3DTSS_COLORARG0]), c1 = arg(s[D3DTSS_COLORARG1]),
                 c2 = arg(s[D3DTSS_COLORARG2]);
      const Vec4 a0 = arg(s[D3DTSS_ALPHAARG0]), a1 = arg(s[D3DTSS_ALPHAARG1]),
                 a2 = arg(s[D3DTSS_ALPHAARG2]);
      Vec4 result;
      // Colour operations run per RGB channel, and the blend-by-alpha operations take the alpha of
      // diffuse, texture, factor or the previous current colour, not of the arguments.
      for (int i = 0; i < 3; ++i) {
        result[i] = Operate(s[D3DTSS_COLOROP], c0[i], c1[i], c2[i], diffuse[3], texture[3],
                            factor[3], current[3]);
      }
      // A disabled alpha operation passes the alpha on.
      result[3] = s[D3DTSS_ALPHAOP] == D3DTOP_DISABLE
                      ? current[3]
                      : Operate(s[D3DTSS_ALPHAOP], a0[3], a1[3], a2[3], diffuse[3], texture[3],
                                factor[3], current[3]);
      // Any result selector other than TEMP writes the current colour.
      if ((s[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP) {
        temp = result;
      } else {
        current = result;
      }
    }
    // Specular is added once after all stages, per RGB channel and capped at 1; alpha is not
    // changed.
    if (state_.renderStates[D3DRS_SPECULARENABLE]) {
      for (int i = 0; i < 3; ++i) current[i] = std::min(current[i] + specular[i], 1.0f);
    }
    return current;
  }

 private:
  Vec4 Sample(UINT stage, const PixelContext& pixel) const {
    // An unbound stage reads opaque black.
    if (stage >= 16 || !bound_[stage]) return {0.0f, 0.0f, 0.0f, 1.0f};
    // Only the low 16 bits of TEXCOORDINDEX pick the coordinate set, capped at set 7.
    const UINT set =
        std::min<UINT>(state_.stageStates[stage][D3DTSS_TEXCOORDINDEX] & 0xFFFF, 7);
    const int varying = kVaryingTexCoord0 + static_cast<int>(set);
    const Vec4& coord = pixel.varyings[varying];
    const TextureSource& texture = textures_[stage];
    // The level of detail comes from the screen-space derivatives of the set's first two
    // components.
    const float lod = TextureLod(texture, pixel.ddx[varying][0], pixel.ddx[varying][1],
                                 pixel.ddy[varying][0], pixel.ddy[varying][1]);
    return SampleTexture(texture, samplers_[stage], coord, lod);
  }

  // Applies one operation to one channel and clamps the result to 0..1; e.g. MODULATE4X of 0.5 and
  // 0.6 gives 1.2, kept as 1, and ADDSIGNED of 0.6 and 0.7 gives 0.8. Unknown operations act as
  // SELECTARG1, and x0 is used only by the last two cases.
  static float Operate(DWORD op, float x0, float x1, float x2, float diffuseAlpha,
                       float textureAlpha, float factorAlpha, float currentAlpha) {
    float r = 0.0f;
    switch (op) {
      case D3DTOP_SELECTARG1: r = x1; break;
      case D3DTOP_SELECTARG2: r = x2; break;
      case D3DTOP_MODULATE: r = x1 * x2; break;
      case D3DTOP_MODULATE2X: r = x1 * x2 * 2.0f; break;
      case D3DTOP_MODULATE4X: r = x1 * x2 * 4.0f; break;
      case D3DTOP_ADD: r = x1 + x2; break;
      case D3DTOP_ADDSIGNED: r = x1 + x2 - 0.5f; break;
      case D3DTOP_ADDSIGNED2X: r = (x1 + x2 - 0.5f) * 2.0f; break;
      case D3DTOP_SUBTRACT: r = x1 - x2; break;
      case D3DTOP_ADDSMOOTH: r = x1 + x2 - x1 * x2; break;
      case D3DTOP_BLENDDIFFUSEALPHA: r = x1 * diffuseAlpha + x2 * (1.0f - diffuseAlpha); break;
      case D3DTOP_BLENDTEXTUREALPHA: r = x1 * textureAlpha + x2 * (1.0f - textureAlpha); break;
      case D3DTOP_BLENDFACTORALPHA: r = x1 * factorAlpha + x2 * (1.0f - factorAlpha); break;
      case D3DTOP_BLENDTEXTUREALPHAPM: r = x1 + x2 * (1.0f - textureAlpha); break;
      case D3DTOP_BLENDCURRENTALPHA: r = x1 * currentAlpha + x2 * (1.0f - currentAlpha); break;
      case 25: r = x0 + x1 * x2; break;                // MULTIPLYADD
      case 26: r = x0 * x1 + (1.0f - x0) * x2; break;  // LERP
      default: r = x1; break;
    }
    return std::clamp(r, 0.0f, 1.0f);
  }

  // Held by reference, so a combiner must not outlive the state and arrays it was built from in
  // RasteriseD3D9.
  const D3D9DeviceState& state_;
  const std::array<TextureSource, 16>& textures_;
  const std::array<bool, 16>& bound_;
  const std::array<SamplerSettings, 16>& samplers_;
};

// Any other primitive type gives false, and RasteriseD3D9 then draws nothing.
bool TopologyOf(D3DPRIMITIVETYPE type, RasterTopology* out) {
  switch (type) {
    case D3DPT_POINTLIST: *out = RasterTopology::PointList; return true;
    case D3DPT_LINELIST: *out = RasterTopology::LineList; return true;
    case D3DPT_LINESTRIP: *out = RasterTopology::LineStrip; return true;
    case D3DPT_TRIANGLELIST: *out = RasterTopology::TriangleList; return true;
    case D3DPT_TRIANGLESTRIP: *out = RasterTopology::TriangleStrip; return true;
    case D3DPT_TRIANGLEFAN: *out = RasterTopology::TriangleFan; return true;
    default: return false;
  }
}

// Copies render targets, depth, blending, viewport, scissor, culling and fill mode from the device
// state into the raster state; entries it skips keep the values RasterState starts with.
void FillStates(const D3D9DeviceState& state, RasterState* raster) {
  const auto& rs = state.renderStates;
  for (size_t i = 0; i < state.renderTargets.size(); ++i) {
    D3D9SurfaceView view;
    // An empty slot, or a surface with no view here, leaves that target entry as it was.
    if (!SurfaceViewOf(state.renderTargets[i].get(), &view)) continue;
    D3D9Level& level = view.Level();
    raster->targets[i] = RasterSurface{level.bytes.data(), static_cast<int>(level.width),
                                       static_cast<int>(level.height), level.rowPitch,
                                       FormatOfD3D9(view.storage->format)};
  }
  D3D9SurfaceView depth;
  // Depth is set up only when Z is enabled and the depth-stencil is a surface here; depthEnable
  // also needs a known format, so an unknown depth format draws with no depth test.
  if (rs[D3DRS_ZENABLE] != D3DZB_FALSE && SurfaceViewOf(state.depthStencil.get(), &depth)) {
    D3D9Level& level = depth.Level();
    raster->depth = RasterSurface{level.bytes.data(), static_cast<int>(level.width),
                                  static_cast<int>(level.height), level.rowPitch,
                                  FormatOfD3D9(depth.storage->format)};
    raster->depthEnable = raster->depth.format != 0;
    raster->depthWrite = rs[D3DRS_ZWRITEENABLE] != FALSE;
    raster->depthFunction = rs[D3DRS_ZFUNC];
  }
  const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != FALSE;
  static constexpr D3DRENDERSTATETYPE kMasks[] = {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1,
                                                  D3DRS_COLORWRITEENABLE2,
                                                  D3DRS_COLORWRITEENABLE3};
  // All eight targets share one set of blend states; only the write mask differs, and targets 4 to
  // 7 reuse COLORWRITEENABLE3. Only the low four bits of each mask are kept.
  for (size_t i = 0; i < 8; ++i) {
    TargetBlend& blend = raster->blend[i];
    blend.enable = rs[D3DRS_ALPHABLENDENABLE] != FALSE;
    blend.source = rs[D3DRS_SRCBLEND];
    blend.destination = rs[D3DRS_DESTBLEND];
    blend.operation = rs[D3DRS_BLENDOP];
    // Without separate alpha blending the alpha factors and operation repeat the colour ones.
    blend.sourceAlpha = separate ? rs[D3DRS_SRCBLENDALPHA] : rs[D3DRS_SRCBLEND];
    blend.destinationAlpha = separate ? rs[D3DRS_DESTBLENDALPHA] : rs[D3DRS_DESTBLEND];
    blend.operationAlpha = separate ? rs[D3DRS_BLENDOPALPHA] : rs[D3DRS_BLENDOP];
    blend.writeMask = static_cast<uint8_t>(rs[kMasks[std::min<size_t>(i, 3)]] & 0xF);
  }
  raster->blendFactor = D3D9ColorOf(rs[D3DRS_BLENDFACTOR]);
  raster->viewportX = static_cast<float>(state.viewport.X);
  raster->viewportY = static_cast<float>(state.viewport.Y);
  raster->viewportWidth = static_cast<float>(state.viewport.Width);
  raster->viewportHeight = static_cast<float>(state.viewport.Height);
  raster->minDepth = state.viewport.MinZ;
  raster->maxDepth = state.viewport.MaxZ;
  raster->scissorEnable = rs[D3DRS_SCISSORTESTENABLE] != FALSE;
  raster->scissorLeft = state.scissor.left;
  raster->scissorTop = state.scissor.top;
  raster->scissorRight = state.scissor.right;
  raster->scissorBottom = state.scissor.bottom;
  // Clockwise faces are the front ones; the default culls counter-clockwise.
  raster->cull = rs[D3DRS_CULLMODE] == D3DCULL_CCW  ? RasterCull::Back
                 : rs[D3DRS_CULLMODE] == D3DCULL_CW ? RasterCull::Front
                                                    : RasterCull::None;
  raster->frontCounterClockwise = false;
  raster->wireframe = rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME;
  raster->pixelCentre = 0.0f;
}

}  // namespace

// Builds one raster vertex per input vertex, applies flat shading, fills the raster state, then
// passes a pixel function that runs the pixel functor or the stage combiner and the alpha test to
// RasterisePrimitives.
void RasteriseD3D9(const D3D9DeviceState& state, const D3D9DrawInput& input,
                   const D3D9VertexFetch& fetch) {
  RasterTopology topology;
  if (!TopologyOf(input.type, &topology)) return;
  std::vector<Element> elements;
  // A bound declaration takes precedence over the FVF.
  if (const D3D9Declaration* declaration = DeclarationOf(state.declaration.get())) {
    for (const D3DVERTEXELEMENT9& e : declaration->elements) {
      elements.push_back(Element{e.Stream, e.Offset, e.Type, e.Usage, e.UsageIndex});
    }
  } else {
    elements = FvfElements(state.fvf);
  }
  const ShaderFunctor* vertexShader = ShaderFunctorOf(state.vertexShader.get());
  const ShaderFunctor* pixelShader = ShaderFunctorOf(state.pixelShader.get());
  const D3D9Shader* vertexBlob = ShaderOf(state.vertexShader.get());

  ShaderBindings bindings;
  bindings.vertexConstants[0] = {state.vertexF.data(), state.vertexF.size()};
  bindings.pixelConstants[0] = {state.pixelF.data(), state.pixelF.size()};
  std::array<TextureSource, 16> textures;
  std::array<bool, 16> bound{};
  for (size_t i = 0; i < 16; ++i) {
    // A stage counts as bound only when a texture is set and TextureOf succeeds; sampler settings
    // are made for all 16 stages either way.
    bound[i] = state.textures[i] && TextureOf(state.textures[i].get(), &textures[i]);
    if (bound[i]) bindings.textures[i] = &textures[i];
    bindings.samplers[i] = SamplerOf(state.samplerStates[i]);
  }

  // The vertex's value of each element; reads past a buffer give zeros.
  auto read = [&](UINT vertex, const Element& element, Vec4* value) {
    // The fetch is asked for offset plus element size, so it can return null for an element that
    // runs past the vertex data.
    const uint8_t* base = fetch(element.stream, vertex, element.offset + TypeBytes(element.type));
    if (base == nullptr) return false;
    *value = Decode(element.type, base + element.offset);
    return true;
  };
  bool pretransformed = false;
  // A single POSITIONT element makes the whole draw pre-transformed: the vertex functor and the
  // fixed transform are skipped, fog is not applied and raster.clipSpace is false.
  for (const Element& element : elements) {
    pretransformed = pretransformed || element.usage == D3DDECLUSAGE_POSITIONT;
  }
  const D3D9FixedFunction fixedFunction(state);

  std::vector<RasterVertex> vertices(input.vertexCount);
  for (UINT v = 0; v < input.vertexCount; ++v) {
    RasterVertex& out = vertices[v];
    // Each signature input takes the value of the element with matching usage and index; inputs
    // with no match, or whose read fails, stay zero, and when several elements match the last one
    // read wins.
    if (vertexShader != nullptr && vertexShader->vertex && !pretransformed) {
      std::vector<Vec4> inputs(vertexBlob->blob.signature.size(), Vec4{0.0f, 0.0f, 0.0f, 0.0f});
      for (size_t i = 0; i < inputs.size(); ++i) {
        const BlobSignatureElement& wanted = vertexBlob->blob.signature[i];
        for (const Element& element : elements) {
          if (element.usage == UsageOf(wanted.semantic) && element.index == wanted.index) {
            read(v, element, &inputs[i]);
          }
        }
      }
      vertexShader->vertex(bindings, inputs.data(), &out);
      continue;
    }
    FixedFunctionInput in;
    for (const Element& element : elements) {
      Vec4 value;
      if (!read(v, element, &value)) continue;
      // Only colours and texture coordinates use a non-zero usage index here; a second position,
      // normal or blend-weight element is dropped.
      if (element.index != 0 && element.usage != D3DDECLUSAGE_COLOR &&
          element.usage != D3DDECLUSAGE_TEXCOORD) {
        continue;
      }
      switch (element.usage) {
        case D3DDECLUSAGE_POSITION:
        case D3DDECLUSAGE_POSITIONT: in.position = value; break;
        case D3DDECLUSAGE_NORMAL:
          in.normal = value;
          in.hasNormal = true;
          break;
        case D3DDECLUSAGE_BLENDWEIGHT:
          in.weights = value;
          // The weight count comes from the element size, e.g. FLOAT3 gives 12 / 4 = 3 weights.
          in.weightCount = static_cast<int>(TypeBytes(element.type) / 4);
          break;
        case D3DDECLUSAGE_BLENDINDICES:
          // D3DCOLOR indices come in the order blue, green, red, alpha.
          for (int i = 0; i < 4; ++i) {
            // Picking components 2, 1, 0, 3 restores memory byte order, so bytes 5, 6, 7, 8 give
            // indices 5, 6, 7, 8; other types round the decoded values.
            in.indices[i] = static_cast<int>(element.type == D3DDECLTYPE_D3DCOLOR
                                                 ? std::lround(value[i == 3 ? 3 : 2 - i] * 255.0f)
                                                 : std::lround(value[i]));
          }
          break;
        case D3DDECLUSAGE_COLOR:
          if (element.index == 0) {
            in.diffuse = value;
            in.hasDiffuse = true;
          } else if (element.index == 1) {
            in.specular = value;
            in.hasSpecular = true;
          }
          break;
        case D3DDECLUSAGE_TEXCOORD:
          // Texture coordinates go straight into the output varyings; sets 8 and above are
          // dropped.
          if (element.index < 8) out.varyings[kVaryingTexCoord0 + element.index] = value;
          break;
        default: break;
      }
    }
    // Pre-transformed positions and colours are passed on as given.
    if (pretransformed) {
      out.position = in.position;
      out.varyings[kVaryingColor0] = in.diffuse;
      out.varyings[kVaryingColor1] = in.specular;
    } else {
      fixedFunction.Transform(in, &out);
    }
  }

  // Flat shading: a list's primitive takes the colours of its first vertex
  // (strips and fans stay interpolated here).
  const int listSize = topology == RasterTopology::TriangleList ? 3
                       : topology == RasterTopology::LineList   ? 2
                                                                : 0;
  // Only whole primitives are changed; e.g. six triangle-list vertices give vertices 1 and 2 the
  // colours of 0, and 4 and 5 those of 3, while leftover vertices past the last whole primitive
  // are untouched.
  if (state.renderStates[D3DRS_SHADEMODE] == D3DSHADE_FLAT && listSize != 0) {
    for (size_t first = 0; first + static_cast<size_t>(listSize) <= vertices.size();
         first += static_cast<size_t>(listSize)) {
      for (size_t other = first + 1; other < first + static_cast<size_t>(listSize); ++other) {
        vertices[other].varyings[kVaryingColor0] = vertices[first].varyings[kVaryingColor0];
        vertices[other].varyings[kVaryingColor1] = vertices[first].varyings[kVaryingColor1];
      }
    }
  }

  RasterState raster;
  FillStates(state, &raster);
  raster.clipSpace = !pretransformed;
  const bool alphaTest = state.renderStates[D3DRS_ALPHATESTENABLE] != FALSE;
  const DWORD alphaFunction = state.renderStates[D3DRS_ALPHAFUNC];
  // Only the low byte of the alpha reference is used.
  const float alphaReference = static_cast<float>(state.renderStates[D3DRS_ALPHAREF] & 0xFF);
  // The test compares the alpha as the 8-bit value it becomes.
  auto passes = [&](float alpha) {
    // e.g. an alpha of 0.5 becomes round(127.5) = 128 before CompareValues sees it; with the test
    // off every pixel passes.
    return !alphaTest || CompareValues(alphaFunction,
                                       std::round(std::clamp(alpha, 0.0f, 1.0f) * 255.0f),
                                       alphaReference);
  };
  // The combiner and the lambdas borrow locals of this function by reference, so they are valid
  // only until RasterisePrimitives returns below.
  const StageCombiner combiner(state, textures, bound, bindings.samplers);
  PixelFunction shade = [&](const PixelContext& pixel, std::array<Vec4, 8>* outputs) {
    if (pixelShader != nullptr && pixelShader->pixel) {
      // A pixel functor that returns false drops the pixel before the alpha test.
      if (!pixelShader->pixel(bindings, pixel, outputs)) return false;
    } else {
      Vec4 colour = combiner.Shade(pixel);
      if (!pretransformed) fixedFunction.Fog(pixel.varyings[kVaryingColor1], pixel.depth, &colour);
      // The fixed-function path writes the same colour to all eight outputs.
      for (Vec4& output : *outputs) output = colour;
    }
    // The alpha test reads output 0's alpha only.
    return passes((*outputs)[0][3]);
  };
  RowFunction rows;
  // Row shading is used only when the pixel shader offers pixelRows and it returns a usable
  // function; the wrapper keeps a pixel only when the shader kept it and its entry in outputs[3]
  // passes the alpha test.
  if (pixelShader != nullptr && pixelShader->pixel && pixelShader->pixelRows) {
    rows = pixelShader->pixelRows(bindings);
    if (rows) {
      rows.shade = [shadeRow = std::move(rows.shade), &passes](const PixelRow& row,
                                                               const RowOutputs& outputs, bool* kept) {
        shadeRow(row, outputs, kept);
        for (int i = 0; i < row.count; ++i) kept[i] = kept[i] && passes(outputs[3][i]);
      };
    }
  }
  RasterisePrimitives(raster, topology, vertices, shade, rows);
}

}  // namespace platform
