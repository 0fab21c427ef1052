// Draws of the Direct3D 11 stand-in through the shared rasteriser: input
// assembly from the bound layout and buffers, the vertex functor of the bound
// blob, then the rasteriser with the pixel functor, the views and samplers,
// the state objects and the targets. Also the device's check of shader code:
// only our own blobs with a functor are shader code here.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "platform/d3d/Formats.h"
#include "platform/d3d/Rasteriser.h"
#include "platform/d3d/ShaderBlob.h"
#include "platform/d3d/ShaderFunctors.h"
#include "platform/d3d11/D3D11Objects.h"
#include "platform/d3d11/D3D11StandIn.h"

namespace platform {
namespace {

// Maps the object's stage onto the blob's stage; any stage other than vertex or pixel counts as
// geometry.
BlobStage BlobStageOf(ShaderStage stage) {
  switch (stage) {
    case ShaderStage::Vertex: return BlobStage::Vertex;
    case ShaderStage::Pixel: return BlobStage::Pixel;
    default: return BlobStage::Geometry;
  }
}

template <typename Shader>
bool FunctorOf(Shader* shader, ShaderFunctor* functor, ShaderBlob* blob = nullptr) {
  auto* object = dynamic_cast<D3D11ShaderObject<Shader>*>(shader);
  if (object == nullptr) return false;
  ShaderBlob parsed;
  if (!ParseShaderBlob(object->code.data(), object->code.size(), &parsed)) return false;
  if (!FindShaderFunctor(parsed, functor)) return false;
  if (blob != nullptr) *blob = std::move(parsed);
  return true;
}

// Where one shader input comes from: the vertex-buffer slot, the byte offset inside a vertex, the
// format with its element size, and the reader that turns those bytes into four floats.
struct ElementSource {
  UINT slot = 0;
  UINT offset = 0;
  UINT format = 0;
  UINT bytes = 0;
  bool perInstance = false;
  ElementReader read = nullptr;  // null: the format is not read
};

// The layout's element for each signature input (format 0: the layout has none).
std::vector<ElementSource> MapLayout(const D3D11InputLayoutObject& layout, const ShaderBlob& blob) {
  // One entry per signature input, default-constructed, so an input that no layout element matches
  // keeps format 0 and reads as zeros.
  std::vector<ElementSource> sources(blob.signature.size());
  // The running end of the last element in each slot resolves append-aligned offsets. A 12-byte
  // element at offset 0, followed by an APPEND_ALIGNED element in the same slot, puts the second
  // one at 12.
  std::array<UINT, D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT> slotEnd{};
  std::vector<ElementSource> resolved;
  for (const InputElement& element : layout.elements) {
    const D3D11_INPUT_ELEMENT_DESC& desc = element.desc;
    const FormatInfo* info = FindFormat(desc.Format);
    ElementSource source;
    // Slots past the last are clamped to it, so neither slotEnd nor the context's vertex-buffer
    // array is indexed out of range.
    source.slot = std::min<UINT>(desc.InputSlot, D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT - 1);
    source.offset = desc.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? slotEnd[source.slot]
                                                                           : desc.AlignedByteOffset;
    source.format = desc.Format;
    // An unknown format counts as 0 bytes, so a following append-aligned element starts where this
    // one starts.
    source.bytes = info != nullptr ? info->elementBytes : 0;
    source.read = FindElementReader(desc.Format);
    source.perInstance = desc.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA;
    slotEnd[source.slot] = source.offset + source.bytes;
    resolved.push_back(source);
  }
  // Inputs are matched to elements by semantic name, ignoring case, and by index. The first
  // matching layout element wins, so later duplicates are ignored.
  for (size_t i = 0; i < blob.signature.size(); ++i) {
    for (size_t e = 0; e < layout.elements.size(); ++e) {
      const InputElement& element = layout.elements[e];
      if (strcasecmp(element.semanticName.c_str(), blob.signature[i].semantic.c_str()) == 0 &&
          element.desc.SemanticIndex == blob.signature[i].index) {
        sources[i] = resolved[e];
        break;
      }
    }
  }
  return sources;
}

// Hands the whole buffer to the functors as floats. Trailing bytes short of a whole float are
// dropped, and a null buffer or one not made here gives an empty span.
std::vector<float> ConstantsOf(ID3D11Buffer* buffer) {
  D3D11ResourceBody* body = ResourceBodyOf(buffer);
  if (body == nullptr) return {};
  const ZeroedBytes& bytes = body->storage().bytes;
  std::vector<float> floats(bytes.size() / sizeof(float));
  if (!floats.empty()) std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
  return floats;
}

// Describes a shader-resource view to the rasteriser as a list of levels over the view's own mip
// and slice range.
bool TextureOf(ID3D11ShaderResourceView* view, TextureSource* texture) {
  auto* object = dynamic_cast<D3D11ShaderResourceViewObject*>(view);
  if (object == nullptr) return false;
  ResourceStorage& storage = object->storage();
  // Buffer views give no texture, so the slot stays unbound for the pixel functor.
  if (storage.dimension == D3D11_RESOURCE_DIMENSION_BUFFER) return false;
  texture->format = object->format;
  texture->mipCount = std::max<UINT>(object->mipCount, 1);
  texture->sliceCount = std::max<UINT>(object->sliceCount, 1);
  switch (object->desc.ViewDimension) {
    case D3D11_SRV_DIMENSION_TEXTURECUBE: texture->shape = TextureShape::Cube; break;
    case D3D11_SRV_DIMENSION_TEXTURE2DARRAY: texture->shape = TextureShape::Array2D; break;
    case D3D11_SRV_DIMENSION_TEXTURE3D: texture->shape = TextureShape::Volume; break;
    default: texture->shape = TextureShape::Plain2D; break;
  }
  // A volume keeps its depth inside each level's depthPitch, so it has one slice and its levels
  // are only its mips.
  if (texture->shape == TextureShape::Volume) texture->sliceCount = 1;
  // Levels go slice by slice with mips inside. Take a view of slices 2 to 3 and mips 0 to 1 on a
  // resource with 4 mips: view slice 0, mip 1 is subresource 0 + 1 + (2 + 0) × 4 = 9.
  for (UINT slice = 0; slice < texture->sliceCount; ++slice) {
    for (UINT mip = 0; mip < texture->mipCount; ++mip) {
      const UINT sub = object->Subresource(mip, slice);
      // A range reaching past the laid-out subresources refuses the whole texture.
      if (sub >= storage.SubresourceCount()) return false;
      const SubresourceLayout& layout = storage.subresources[sub];
      texture->levels.push_back(TextureLevel{storage.Data(sub), layout.width, layout.height,
                                             layout.depth, layout.rowPitch, layout.depthPitch});
    }
  }
  return true;
}

// A null sampler, or one not made here, takes the built-in default description.
SamplerSettings SamplerOf(ID3D11SamplerState* state) {
  SamplerSettings sampler;
  D3D11_SAMPLER_DESC desc{D3D11_FILTER_MIN_MAG_MIP_LINEAR, 3, 3, 3, 0.0f, 1, 1,
                          {1.0f, 1.0f, 1.0f, 1.0f}, -3.4e38f, 3.4e38f};
  if (auto* object = dynamic_cast<D3D11SamplerStateObject*>(state)) desc = object->desc;
  // An anisotropic filter turns on linear magnification, minification and mip selection at once.
  // Otherwise each of the three comes from its own bit of the filter.
  const bool anisotropic = (desc.Filter & 0x40) != 0;
  sampler.magLinear = anisotropic || (desc.Filter & 0x04) != 0;
  sampler.minLinear = anisotropic || (desc.Filter & 0x10) != 0;
  sampler.mip = anisotropic || (desc.Filter & 0x01) != 0 ? MipFilter::Linear : MipFilter::Point;
  sampler.address[0] = desc.AddressU;
  sampler.address[1] = desc.AddressV;
  sampler.address[2] = desc.AddressW;
  sampler.border = {desc.BorderColor[0], desc.BorderColor[1], desc.BorderColor[2], desc.BorderColor[3]};
  sampler.mipBias = desc.MipLODBias;
  // A negative MinLOD is raised to 0; MaxLOD is passed on as given.
  sampler.minLod = std::max(desc.MinLOD, 0.0f);
  sampler.maxLod = desc.MaxLOD;
  return sampler;
}

// Only the view's first mip and first slice are drawn into: Subresource(0, 0) is firstMip +
// firstSlice × mipLevels.
bool SurfaceOf(ID3D11View* view, RasterSurface* surface) {
  D3D11ViewBody* body = ViewBodyOf(view);
  if (body == nullptr) return false;
  ResourceStorage& storage = body->storage();
  const UINT sub = body->Subresource(0, 0);
  if (sub >= storage.SubresourceCount()) return false;
  const SubresourceLayout& layout = storage.subresources[sub];
  *surface = RasterSurface{storage.Data(sub), static_cast<int>(layout.width),
                           static_cast<int>(layout.height), layout.rowPitch, body->format};
  return true;
}

// Without a rasterizer state object, the default applies: solid fill, back-face culling, clockwise
// front faces and depth clipping on.
void FillStates(const D3D11ContextState& state, RasterState* raster) {
  D3D11_RASTERIZER_DESC rs{D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE,
                           FALSE, FALSE};
  if (auto* object = dynamic_cast<D3D11RasterizerStateObject*>(state.rasterizer.get())) rs = object->desc;
  raster->cull = rs.CullMode == D3D11_CULL_FRONT  ? RasterCull::Front
                 : rs.CullMode == D3D11_CULL_BACK ? RasterCull::Back
                                                  : RasterCull::None;
  raster->frontCounterClockwise = rs.FrontCounterClockwise != FALSE;
  raster->wireframe = rs.FillMode == D3D11_FILL_WIREFRAME;
  raster->depthClip = rs.DepthClipEnable != FALSE;

  // With no blend state, the raster's blend entries keep their own defaults. Without
  // IndependentBlendEnable, all eight targets copy entry 0.
  if (auto* object = dynamic_cast<D3D11BlendStateObject*>(state.blend.get())) {
    for (size_t i = 0; i < 8; ++i) {
      const D3D11_RENDER_TARGET_BLEND_DESC& t =
          object->desc.RenderTarget[object->desc.IndependentBlendEnable ? i : 0];
      raster->blend[i] = TargetBlend{t.BlendEnable != FALSE, t.SrcBlend, t.DestBlend, t.BlendOp,
                                     t.SrcBlendAlpha, t.DestBlendAlpha, t.BlendOpAlpha,
                                     t.RenderTargetWriteMask};
    }
  }
  raster->blendFactor = {state.blendFactor[0], state.blendFactor[1], state.blendFactor[2],
                         state.blendFactor[3]};

  // With no depth-stencil state, depth testing and writing are on with a less-than test.
  raster->depthEnable = true;
  raster->depthWrite = true;
  raster->depthFunction = D3D11_COMPARISON_LESS;
  if (auto* object = dynamic_cast<D3D11DepthStencilStateObject*>(state.depthStencil.get())) {
    raster->depthEnable = object->desc.DepthEnable != FALSE;
    raster->depthWrite = object->desc.DepthWriteMask != 0;
    raster->depthFunction = object->desc.DepthFunc;
  }
  // Only the first viewport is used. With none bound, the raster keeps its own viewport fields.
  if (!state.viewports.empty()) {
    const D3D11_VIEWPORT& v = state.viewports[0];
    raster->viewportX = v.TopLeftX;
    raster->viewportY = v.TopLeftY;
    raster->viewportWidth = v.Width;
    raster->viewportHeight = v.Height;
    raster->minDepth = v.MinDepth;
    raster->maxDepth = v.MaxDepth;
  }
  // These two are set on every draw, whatever the bound state.
  raster->clipSpace = true;
  raster->pixelCentre = 0.5f;
}

// Only these five topologies are drawn; any other makes D3D11Rasterise return without drawing.
bool TopologyOf(D3D11_PRIMITIVE_TOPOLOGY topology, RasterTopology* out) {
  switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: *out = RasterTopology::PointList; return true;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: *out = RasterTopology::LineList; return true;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: *out = RasterTopology::LineStrip; return true;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST: *out = RasterTopology::TriangleList; return true;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: *out = RasterTopology::TriangleStrip; return true;
    default: return false;
  }
}

}  // namespace

// The device's check of shader code: the code must parse, be made for API 11, be of the same
// stage, and name a functor. No output is passed to FindShaderFunctor, because only the functor's
// presence is asked.
bool D3D11BlobAccepted(ShaderStage stage, const void* code, SIZE_T length) {
  ShaderBlob blob;
  if (!ParseShaderBlob(code, length, &blob) || blob.api != 11 || blob.stage != BlobStageOf(stage))
    return false;
  return FindShaderFunctor(blob, nullptr);
}

// Every signature input needs a layout element with the same semantic, ignoring case, and the same
// index. Extra layout elements are allowed, code that does not parse is refused, and an empty
// signature fits any layout.
bool D3D11LayoutFitsBlob(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code,
                         SIZE_T length) {
  ShaderBlob blob;
  if (!ParseShaderBlob(code, length, &blob)) return false;
  for (const BlobSignatureElement& input : blob.signature) {
    bool found = false;
    for (UINT i = 0; i < count && !found; ++i) {
      found = strcasecmp(elements[i].SemanticName, input.semantic.c_str()) == 0 &&
              elements[i].SemanticIndex == input.index;
    }
    if (!found) return false;
  }
  return true;
}

// A draw returns silently when the vertex shader has no vertex functor, when a bound pixel shader
// has no functor, or when the topology is not drawn. With no pixel shader, shade stays empty.
void D3D11Rasterise(const D3D11DrawCall& call, const D3D11ContextState& state) {
  ShaderFunctor vertexFunctor;
  ShaderBlob vertexBlob;
  if (!state.vertexShader || !FunctorOf(state.vertexShader.get(), &vertexFunctor, &vertexBlob) ||
      !vertexFunctor.vertex) {
    return;
  }
  ShaderFunctor pixelFunctor;
  if (state.pixelShader && !FunctorOf(state.pixelShader.get(), &pixelFunctor)) return;
  RasterTopology topology;
  if (!TopologyOf(state.topology, &topology)) return;
  auto* layout = dynamic_cast<D3D11InputLayoutObject*>(state.inputLayout.get());
  // Without a layout, every input reads as zeros.
  const std::vector<ElementSource> sources =
      layout != nullptr ? MapLayout(*layout, vertexBlob)
                        : std::vector<ElementSource>(vertexBlob.signature.size());

  // Constants, views and samplers the functors read.
  std::array<std::vector<float>, 14> vertexConstants, pixelConstants;
  ShaderBindings bindings;
  // There are 14 constant-buffer slots per stage. The bindings point into these local vectors, so
  // the vectors must not change size before the draw ends.
  for (size_t i = 0; i < 14; ++i) {
    vertexConstants[i] = ConstantsOf(state.vertexConstantBuffers[i].get());
    pixelConstants[i] = ConstantsOf(state.pixelConstantBuffers[i].get());
    bindings.vertexConstants[i] = {vertexConstants[i].data(), vertexConstants[i].size()};
    bindings.pixelConstants[i] = {pixelConstants[i].data(), pixelConstants[i].size()};
  }
  std::array<TextureSource, 16> textures;
  // There are 16 pixel texture and sampler slots. Empty or unreadable views leave the texture
  // pointer unset, while every slot gets a sampler, the default one where none is bound.
  for (size_t i = 0; i < 16; ++i) {
    if (state.pixelViews[i] && TextureOf(state.pixelViews[i].get(), &textures[i]))
      bindings.textures[i] = &textures[i];
    bindings.samplers[i] = SamplerOf(state.pixelSamplers[i].get());
  }

  // Input assembly and the vertex functor. Reads past a buffer give zeros,
  // as the hardware gives them.
  auto indexAt = [&](UINT i) -> long long {
    // A draw without indices counts from start. With indices, each index is 32-bit only for
    // R32_UINT and 16-bit otherwise. For example, indexOffset 4, start 3, i 1 and 16-bit indices
    // give at = 4 + 4 × 2 = 12. A missing buffer or an index read past its end gives 0; baseVertex
    // is then added, so a negative base can give a negative vertex.
    if (!call.indexed) return static_cast<long long>(call.start) + i;
    D3D11ResourceBody* body = ResourceBodyOf(state.indexBuffer.get());
    const UINT size = state.indexFormat == DXGI_FORMAT_R32_UINT ? 4 : 2;
    uint32_t index = 0;
    if (body != nullptr) {
      const ZeroedBytes& bytes = body->storage().bytes;
      const size_t at = size_t{state.indexOffset} + (size_t{call.start} + i) * size;
      if (at + size <= bytes.size()) std::memcpy(&index, bytes.data() + at, size);
    }
    return static_cast<long long>(index) + call.baseVertex;
  };
  std::vector<RasterVertex> vertices(call.count);
  std::vector<Vec4> inputs(vertexBlob.signature.size());
  // Each element's buffer, looked up once for the draw.
  std::vector<const ZeroedBytes*> elementBytes(sources.size(), nullptr);
  // Unmatched inputs have slot 0 and format 0. They still get a buffer pointer here, but the
  // format test below skips them.
  for (size_t e = 0; e < sources.size(); ++e) {
    if (D3D11ResourceBody* body = ResourceBodyOf(state.vertexBuffers[sources[e].slot].buffer.get()))
      elementBytes[e] = &body->storage().bytes;
  }
  for (UINT i = 0; i < call.count; ++i) {
    const long long vertex = indexAt(i);
    for (size_t e = 0; e < sources.size(); ++e) {
      const ElementSource& source = sources[e];
      inputs[e] = {0.0f, 0.0f, 0.0f, 0.0f};
      // The input stays zero when it has no layout element, an unreadable format, a negative
      // vertex or no bound buffer.
      if (source.format == 0 || source.read == nullptr || vertex < 0 || elementBytes[e] == nullptr) continue;
      const VertexBufferBinding& binding = state.vertexBuffers[source.slot];
      const ZeroedBytes& bytes = *elementBytes[e];
      // For example, binding offset 0, stride 32, vertex 5 and element offset 12 give 172. For
      // per-instance elements the stride term is left out, so every vertex of the draw reads the
      // same bytes.
      const unsigned long long at = binding.offset + (source.perInstance ? 0ull : static_cast<unsigned long long>(vertex) * binding.stride) + source.offset;
      // An element that would run past the end of its buffer keeps zeros.
      if (at + source.bytes > bytes.size()) continue;
      float rgba[4];
      source.read(source.format, bytes.data() + at, rgba);
      inputs[e] = {rgba[0], rgba[1], rgba[2], rgba[3]};
    }
    vertexFunctor.vertex(bindings, inputs.data(), &vertices[i]);
  }

  RasterState raster;
  for (size_t i = 0; i < state.renderTargets.size(); ++i) {
    // A target whose view SurfaceOf cannot read keeps the raster's default surface.
    if (state.renderTargets[i]) SurfaceOf(state.renderTargets[i].get(), &raster.targets[i]);
  }
  if (state.depthView) SurfaceOf(state.depthView.get(), &raster.depth);
  FillStates(state, &raster);
  // Only the varyings the vertex blob can fill are interpolated.
  int varyings = kVaryingTexCoord0;
  for (const BlobSignatureElement& input : vertexBlob.signature) {
    // TEXCOORD0 and TEXCOORD2 in the signature give kVaryingTexCoord0 + 3; with no TEXCOORD, only
    // the varyings below kVaryingTexCoord0 are interpolated.
    if (input.semantic == "TEXCOORD") varyings = std::max(varyings, kVaryingTexCoord0 + input.index + 1);
  }
  // Tests' functors and the model families (their toon terms) use them all.
  if (vertexBlob.family == BlobFamily::Test || vertexBlob.package == BlobPackage::D3D11Model) {
    varyings = kRasterVaryings;
  }
  raster.varyingCount = varyings;
  PixelFunction shade;
  if (pixelFunctor.pixel) {
    // The lambda holds bindings and pixelFunctor by reference; both are locals that live until
    // RasterisePrimitives returns.
    shade = [&](const PixelContext& pixel, std::array<Vec4, 8>* outputs) {
      return pixelFunctor.pixel(bindings, pixel, outputs);
    };
  }
  RowFunction rows;
  // A row function is taken only when a pixel functor exists.
  if (pixelFunctor.pixel && pixelFunctor.pixelRows) rows = pixelFunctor.pixelRows(bindings);
  RasterisePrimitives(raster, topology, vertices, shade, rows);
}

}  // namespace platform
