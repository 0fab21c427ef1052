// The immediate context of the Direct3D 11 stand-in: bindings, maps, copies,
// clears, resolves and draws over the resources' bytes. Draws are recorded
// and drawn by the rasteriser (or a handler a test plugs in).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/d3d/Formats.h"
#include "platform/d3d11/D3D11Objects.h"
#include "platform/d3d11/D3D11StandIn.h"

namespace platform {
namespace {

// Implements the immediate device context. Each method runs CheckCall, logs its arguments and
// validates them against the device core this context was made on. On success it writes either
// into the context's D3D11ContextState bindings or straight into a resource's bytes, laid out by
// subresource row and depth pitches. Failures go through Error and leave the state unchanged,
// except in Map, which returns E_INVALIDARG. Draw and DrawIndexed snapshot the bindings into a
// process-wide log capped at kDrawLimit records and guarded by a mutex, then draw through the
// handler installed by SetD3D11DrawHandler, or D3D11Rasterise if none is set. TakeD3D11Draws
// empties that log.
constexpr size_t kDrawLimit = 4096;
// Fill byte written over the whole subresource, depthPitch times depth bytes, each time it is
// mapped with WRITE_DISCARD.
constexpr uint8_t kDiscardedByte = 0xCD;

// Atomic so that SetD3D11DrawHandler can replace it while Record loads it on another thread. A
// null value selects D3D11Rasterise.
std::atomic<D3D11DrawHandler> gDrawHandler{nullptr};

// Records are kept oldest first. The lock serialises Record, which appends, and TakeD3D11Draws,
// which drains.
struct DrawLog {
  std::mutex lock;
  std::deque<D3D11DrawRecord> draws;
};

// A function-local static, so the log is built on first use, whichever caller reaches it first.
DrawLog& Draws() {
  static DrawLog log;
  return log;
}

// A region of one subresource, in elements (blocks count as 4 x 4 elements).
struct Region {
  // Half-open bounds in the manner of D3D11_BOX: left, top and front are included, while right,
  // bottom and back are one past the end.
  UINT left = 0, top = 0, front = 0, right = 0, bottom = 0, back = 0;
  // A zero or inverted extent on any axis counts as empty. For example, left 3 and right 3 is
  // empty, and callers then return without touching any bytes.
  bool Empty() const { return left >= right || top >= bottom || front >= back; }
};

// CopyRegion and UpdateSubresource treat the buffer extents as byte offsets.
Region WholeOf(const SubresourceLayout& layout) {
  return Region{0, 0, 0, layout.width, layout.height, layout.depth};
}

// Only the upper ends are checked: an empty region has already been rejected, so left < right <=
// width follows.
bool Inside(const Region& region, const SubresourceLayout& layout) {
  return region.right <= layout.width && region.bottom <= layout.height &&
         region.back <= layout.depth;
}

// Block formats move whole blocks: a region starts on a block and ends on
// one or at the subresource's edge.
bool BlockAligned(UINT format, const Region& region, const SubresourceLayout& layout) {
  // Example with a 4 x 4 block format on a subresource 10 wide: left 4 and right 10 pass, because
  // 10 is the edge. Right 6 fails, and so does left 2.
  if (!IsBlockFormat(format)) return true;
  return region.left % 4 == 0 && region.top % 4 == 0 &&
         (region.right % 4 == 0 || region.right == layout.width) &&
         (region.bottom % 4 == 0 || region.bottom == layout.height);
}

// Copies a region between subresources of formats with one element size.
void CopyRegion(ResourceStorage& to, UINT toSub, UINT x, UINT y, UINT z, ResourceStorage& from,
                UINT fromSub, const Region& region) {
  // Callers have already checked subresource indices, bounds, block alignment and overlap. This
  // routine only moves bytes.
  const SubresourceLayout& dst = to.subresources[toSub];
  const SubresourceLayout& src = from.subresources[fromSub];
  // CopyRefusal makes both resources the same dimension, so a buffer copy is a single span: x and
  // region.left are byte offsets.
  if (from.dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
    MoveBytes(to.Data(toSub) + x, from.Data(fromSub) + region.left, region.right - region.left);
    return;
  }
  // The element size comes from the source format alone, which relies on CopyRefusal having
  // required one format family.
  const FormatInfo* info = FindFormat(from.format);
  const UINT block = info->kind == FormatKind::Block ? 4 : 1;
  // Widths are rounded up to whole blocks. A block region 10 wide gives (10 + 3) / 4 = 3 blocks,
  // so rowBytes is 3 times elementBytes. With block 1 the division changes nothing.
  const size_t rowBytes =
      size_t{(region.right - region.left + block - 1) / block} * info->elementBytes;
  // Counts rows of blocks, not rows of elements. A region 6 tall in a block format gives 2 rows.
  const UINT rows = (region.bottom - region.top + block - 1) / block;
  for (UINT slice = 0; slice < region.back - region.front; ++slice) {
    for (UINT row = 0; row < rows; ++row) {
      // Destination x and y are turned into block positions in the same way as the source corner.
      // Slices are not divided, because blocks span only two dimensions.
      uint8_t* out = to.Data(toSub) + size_t{z + slice} * dst.depthPitch +
                     size_t{y / block + row} * dst.rowPitch +
                     size_t{x / block} * info->elementBytes;
      const uint8_t* in = from.Data(fromSub) + size_t{region.front + slice} * src.depthPitch +
                          size_t{region.top / block + row} * src.rowPitch +
                          size_t{region.left / block} * info->elementBytes;
      MoveBytes(out, in, rowBytes);
    }
  }
}

// Whether two views see a common subresource of one resource.
bool Overlap(const D3D11ViewBody& a, const D3D11ViewBody& b) {
  // Views of different resources never share a subresource.
  if (a.body() != b.body()) return false;
  // Tests two half-open intervals for intersection. Mips 0 to 1 (first 0, count 2) and mip 2
  // (first 2, count 1) do not meet, because 2 < 2 is false.
  const bool mips = a.firstMip < b.firstMip + b.mipCount && b.firstMip < a.firstMip + a.mipCount;
  const bool slices =
      a.firstSlice < b.firstSlice + b.sliceCount && b.firstSlice < a.firstSlice + a.sliceCount;
  return mips && slices;
}

// One object per device core. It owns every binding in state_, and it checks every object passed
// in against core_ before binding or touching its bytes.
class D3D11ContextObject final : public D3DObject<ID3D11DeviceContext> {
 public:
  // The base is built first, so it reads core->owner before core_ takes the pointer by move.
  explicit D3D11ContextObject(std::shared_ptr<D3D11DeviceCore> core)
      : D3DObject<ID3D11DeviceContext>(D3DObjectKind::Context, core->owner),
        core_(std::move(core)) {}

  void GetDevice(ID3D11Device** device) override {
    CheckCall("ID3D11DeviceContext::GetDevice");
    GetCoreDevice(*core_, device);
  }

  // The slot count comes from the size of the state array through SetConstantBuffers' template
  // parameter.
  void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {
    SetConstantBuffers("ID3D11DeviceContext::VSSetConstantBuffers", start, count, buffers,
                       &state_.vertexConstantBuffers);
  }

  void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {
    SetConstantBuffers("ID3D11DeviceContext::PSSetConstantBuffers", start, count, buffers,
                       &state_.pixelConstantBuffers);
  }

  // All three shader-resource setters share SetViews, which also refuses to bind a view of a
  // resource bound for output.
  void PSSetShaderResources(UINT start, UINT count,
                            ID3D11ShaderResourceView* const* views) override {
    SetViews("ID3D11DeviceContext::PSSetShaderResources", start, count, views, &state_.pixelViews);
  }

  void VSSetShaderResources(UINT start, UINT count,
                            ID3D11ShaderResourceView* const* views) override {
    SetViews("ID3D11DeviceContext::VSSetShaderResources", start, count, views, &state_.vertexViews);
  }

  void GSSetShaderResources(UINT start, UINT count,
                            ID3D11ShaderResourceView* const* views) override {
    SetViews("ID3D11DeviceContext::GSSetShaderResources", start, count, views,
             &state_.geometryViews);
  }

  // The class-instance array is never read. Only instanceCount is checked, and SetShader refuses
  // any nonzero value.
  void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*,
                   UINT instanceCount) override {
    SetShader("ID3D11DeviceContext::PSSetShader", shader, instanceCount, &state_.pixelShader);
  }

  void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*,
                   UINT instanceCount) override {
    SetShader("ID3D11DeviceContext::VSSetShader", shader, instanceCount, &state_.vertexShader);
  }

  void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const*,
                   UINT instanceCount) override {
    SetShader("ID3D11DeviceContext::GSSetShader", shader, instanceCount, &state_.geometryShader);
  }

  void HSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const*,
                   UINT instanceCount) override {
    SetShader("ID3D11DeviceContext::HSSetShader", shader, instanceCount, &state_.hullShader);
  }

  void DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const*,
                   UINT instanceCount) override {
    SetShader("ID3D11DeviceContext::DSSetShader", shader, instanceCount, &state_.domainShader);
  }

  void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const*,
                   UINT instanceCount) override {
    SetShader("ID3D11DeviceContext::CSSetShader", shader, instanceCount, &state_.computeShader);
  }

  // Validation runs over the whole list before any slot is written, so one foreign sampler leaves
  // every sampler slot unchanged.
  void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override {
    constexpr const char* kMethod = "ID3D11DeviceContext::PSSetSamplers";
    CheckCall(kMethod);
    LogD3DCall(kMethod, start, count);
    if (!SlotsFit(kMethod, start, count, D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT, samplers)) return;
    for (UINT i = 0; i < count; ++i) {
      if (samplers[i] != nullptr && !Own(samplers[i]))
        return Error(kMethod, "a sampler of another device");
    }
    for (UINT i = 0; i < count; ++i) state_.pixelSamplers[start + i] = samplers[i];
  }

  // The bindings are not checked here. Record snapshots whatever is bound and passes it to the
  // draw handler or the rasteriser.
  void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) override {
    constexpr const char* kMethod = "ID3D11DeviceContext::DrawIndexed";
    CheckCall(kMethod);
    LogD3DCall(kMethod, indexCount, startIndex, baseVertex);
    Record(D3D11DrawCall{true, indexCount, startIndex, baseVertex});
  }

  // A non-indexed draw carries baseVertex 0 in its call record.
  void Draw(UINT vertexCount, UINT startVertex) override {
    constexpr const char* kMethod = "ID3D11DeviceContext::Draw";
    CheckCall(kMethod);
    LogD3DCall(kMethod, vertexCount, startVertex);
    Record(D3D11DrawCall{false, vertexCount, startVertex, 0});
  }

  // A fault queued for Map is returned before the call is logged and before any argument is
  // checked.
  HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
              D3D11_MAPPED_SUBRESOURCE* mapped) override {
    constexpr const char* kMethod = "ID3D11DeviceContext::Map";
    CheckCall(kMethod);
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod, resource, subresource, type, flags);
    ResourceStorage* s = StorageOf(resource);
    // DO_NOT_WAIT is the only flag accepted. Any other bit makes the call fail.
    if (s == nullptr || mapped == nullptr || subresource >= s->SubresourceCount() ||
        (flags & ~D3D11_MAP_FLAG_DO_NOT_WAIT) != 0) {
      return E_INVALIDARG;
    }
    // mapped[] holds the active map type, with 0 meaning unmapped, so mapping an already mapped
    // subresource fails.
    if (s->mapped[subresource] != 0) return E_INVALIDARG;
    bool allowed = false;
    // Dynamic resources take WRITE_DISCARD, or NO_OVERWRITE on buffers bound for vertices or
    // indices. Staging resources take the type their CPU-access flags permit. Default and
    // immutable usage leave allowed false.
    if (s->usage == D3D11_USAGE_DYNAMIC) {
      allowed = type == D3D11_MAP_WRITE_DISCARD ||
                (type == D3D11_MAP_WRITE_NO_OVERWRITE &&
                 s->dimension == D3D11_RESOURCE_DIMENSION_BUFFER &&
                 (s->bindFlags & (D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER)) != 0);
    } else if (s->usage == D3D11_USAGE_STAGING) {
      const bool read = (s->cpuAccess & D3D11_CPU_ACCESS_READ) != 0;
      const bool write = (s->cpuAccess & D3D11_CPU_ACCESS_WRITE) != 0;
      allowed = (type == D3D11_MAP_READ && read) || (type == D3D11_MAP_WRITE && write) ||
                (type == D3D11_MAP_READ_WRITE && read && write);
    }
    if (!allowed) return E_INVALIDARG;
    const SubresourceLayout& layout = s->subresources[subresource];
    if (type == D3D11_MAP_WRITE_DISCARD) {
      // The old contents are gone: whoever relies on them reads this pattern.
      std::memset(s->Data(subresource), kDiscardedByte, size_t{layout.depthPitch} * layout.depth);
    }
    // Storing the type blocks a second Map. It also makes UpdateSubresource, copies and resolves
    // refuse this resource until Unmap.
    s->mapped[subresource] = type;
    *mapped = D3D11_MAPPED_SUBRESOURCE{s->Data(subresource), layout.rowPitch, layout.depthPitch};
    return S_OK;
  }

  // Clears the mapping whatever its type. Unmapping a subresource that is not mapped is reported,
  // not ignored.
  void Unmap(ID3D11Resource* resource, UINT subresource) override {
    constexpr const char* kMethod = "ID3D11DeviceContext::Unmap";
    CheckCall(kMethod);
    LogD3DCall(kMethod, resource, subresource);
    ResourceStorage* s = StorageOf(resource);
    if (s == nullptr || subresource >= s->SubresourceCount())
      return Error(kMethod, "no such subresource");
    if (s->mapped[subresource] == 0) return Error(kMethod, "the subresource is not mapped");
    s->mapped[subresource] = 0;
  }

  void IASetInputLayout(ID3D11InputLayout* layout) override {
    constexpr const char* kMethod = "ID3D11DeviceContext::IASetInputLayout";
    CheckCall(kMethod);
    LogD3DCall(kMethod, layout);
    // A null layout passes the ownership check and unbinds the input layout.
    if (layout != nullptr && !Own(layout)) return Error(kMethod, "a layout of another device");
    state_.inputLayout = layout;
  }

  void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                          const UINT* offsets) override {
    constexpr const char* kMethod = "ID3D11DeviceContext::IASetVertexBuffers";
    CheckCall(kMethod);
    // Only the first buffer and stride are logged, and the null checks here keep the log from
    // reading an absent array.
    LogD3DCall(kMethod, start, count, count > 0 && buffers != nullptr ? buffers[0] : nullptr,
               count > 0 && strides != nullptr ? strides[0] : 0u);
    if (!SlotsFit(kMethod, start, count, D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT, buffers))
      return;
    // Strides and offsets are required whenever count is nonzero, even if every buffer in the list
    // is null.
    if (count > 0 && (strides == nullptr || offsets == nullptr)) {
      return Error(kMethod, "no strides or offsets");
    }
    for (UINT i = 0; i < count; ++i) {
      if (buffers[i] != nullptr && !BufferBoundAs(buffers[i], D3D11_BIND_VERTEX_BUFFER)) {
        return Error(kMethod, "a buffer not bound for vertices");
      }
    }
    // Commits only after every buffer has passed, so a failed call leaves all vertex slots as they
    // were.
    for (UINT i = 0; i < count; ++i) {
      state_.vertexBuffers[start + i] = VertexBufferBinding{buffers[i], strides[i], offsets[i]};
    }
  }

  void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override {
    constexpr const char* kMethod = "ID3D11DeviceContext::IASetIndexBuffer";
    CheckCall(kMethod);
    LogD3DCall(kMethod, buffer, format, offset);
    // A null buffer skips both checks, so the format and offset are stored as given alongside the
    // unbinding.
    if (buffer != nullptr) {
      if (!BufferBoundAs(buffer, D3D11_BIND_INDEX_BUFFER))
        return Error(kMethod, "a buffer not bound for indices");
      if (format != DXGI_FORMAT_R16_UINT && format != DXGI_FORMAT_R32_UINT) {
        return Error(kMethod, "indices are R16_UINT or R32_UINT");
      }
    }
    state_.indexBuffer = buffer;
    state_.indexFormat = format;
    state_.indexOffset = offset;
  }

  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override {
    constexpr const char* kMethod = "ID3D11DeviceContext::IASetPrimitiveTopology";
    CheckCall(kMethod);
    LogD3DCall(kMethod, topology);
    // Accepts values up to TRIANGLESTRIP in the enumeration's numbering. The adjacency and
    // control-point patch topologies are numbered above it and are refused.
    if (topology > D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP)
      return Error(kMethod, "unknown topology");
    state_.topology = topology;
  }

  void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                          ID3D11DepthStencilView* depthView) override {
    constexpr const char* kMethod = "ID3D11DeviceContext::OMSetRenderTargets";
    CheckCall(kMethod);
    LogD3DCall(kMethod, count, count > 0 && views != nullptr ? views[0] : nullptr, depthView);
    // Render targets always start at slot 0, so start is fixed at 0.
    if (!SlotsFit(kMethod, 0, count, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT, views)) return;
    // Every bound target and the depth view have one size and one sample count.
    const SubresourceLayout* size = nullptr;
    UINT samples = 0;
    // The first non-null view checked sets the reference width, height and sample count from its
    // Subresource(0, 0). Later views must match it. A view of another core also fails here, under
    // the same message.
    auto agrees = [&](ID3D11View* view) {
      D3D11ViewBody* body = ViewBodyOf(view);
      if (body == nullptr || body->body()->core() != core_) return false;
      const SubresourceLayout& layout = body->storage().subresources[body->Subresource(0, 0)];
      const UINT sampleCount = body->storage().samples.Count;
      if (size == nullptr) {
        size = &layout;
        samples = sampleCount;
        return true;
      }
      return layout.width == size->width && layout.height == size->height && sampleCount == samples;
    };
    for (UINT i = 0; i < count; ++i) {
      if (views[i] != nullptr && !agrees(views[i]))
        return Error(kMethod, "targets differ in size or samples");
    }
    // The depth view is compared with the colour targets, or becomes the reference itself when no
    // colour target is bound.
    if (depthView != nullptr && !agrees(depthView))
      return Error(kMethod, "targets differ in size or samples");
    // Slots at or past count are cleared, so binding fewer targets unbinds the remaining ones.
    for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
      state_.renderTargets[i] = i < count ? views[i] : nullptr;
    }
    state_.depthView = depthView;
    // Resources drawn into cannot be read at the same time.
    for (auto* slots : {&state_.vertexViews, &state_.pixelViews, &state_.geometryViews}) {
      for (ComRef<ID3D11ShaderResourceView>& slot : *slots) {
        // Runs after the new targets are stored, because BoundForOutput reads state_.renderTargets
        // and state_.depthView.
        if (slot && BoundForOutput(*ViewBodyOf(slot.get()))) slot = nullptr;
      }
    }
  }

  void OMSetBlendState(ID3D11BlendState* state, const FLOAT blendFactor[4],
                       UINT sampleMask) override {
    constexpr const char* kMethod = "ID3D11DeviceContext::OMSetBlendState";
    CheckCall(kMethod);
    LogD3DCall(kMethod, state, sampleMask);
    if (state != nullptr && !Own(state)) return Error(kMethod, "a state of another device");
    state_.blend = state;
    // A null blend factor stores all ones.
    state_.blendFactor =
        blendFactor != nullptr
            ? std::array<FLOAT, 4>{blendFactor[0], blendFactor[1], blendFactor[2], blendFactor[3]}
            : std::array<FLOAT, 4>{1.0f, 1.0f, 1.0f, 1.0f};
    state_.sampleMask = sampleMask;
  }

  void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) override {
    constexpr const char* kMethod = "ID3D11DeviceContext::OMSetDepthStencilState";
    CheckCall(kMethod);
    LogD3DCall(kMethod, state, stencilRef);
    // A null state is stored as null, together with stencilRef.
    if (state != nullptr && !Own(state)) return Error(kMethod, "a state of another device");
    state_.depthStencil = state;
    state_.stencilRef = stencilRef;
  }

  void RSSetState(ID3D11RasterizerState* state) override {
    constexpr const char* kMethod = "ID3D11DeviceContext::RSSetState";
    CheckCall(kMethod);
    LogD3DCall(kMethod, state);
    if (state != nullptr && !Own(state)) return Error(kMethod, "a state of another device");
    state_.rasterizer = state;
  }

  void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override {
    constexpr const char* kMethod = "ID3D11DeviceContext::RSSetViewports";
    CheckCall(kMethod);
    if (count > 0 && viewports != nullptr) {
      LogD3DCall(kMethod, count, viewports[0].TopLeftX, viewports[0].TopLeftY, viewports[0].Width,
                 viewports[0].Height);
    } else {
      LogD3DCall(kMethod, count);
    }
    // Count 0 with a null list passes: assign over an empty range clears every viewport.
    if (count > D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE ||
        (count > 0 && viewports == nullptr)) {
      return Error(kMethod, "viewports out of range");
    }
    state_.viewports.assign(viewports, viewports + count);
  }

  void CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSub, UINT x, UINT y,
                             UINT z, ID3D11Resource* source, UINT sourceSub,
                             const D3D11_BOX* box) override {
    constexpr const char* kMethod = "ID3D11DeviceContext::CopySubresourceRegion";
    CheckCall(kMethod);
    LogD3DCall(kMethod, destination, destinationSub, x, y, z, source, sourceSub);
    ResourceStorage* to = StorageOf(destination);
    ResourceStorage* from = StorageOf(source);
    if (to == nullptr || from == nullptr) return Error(kMethod, "not resources of this device");
    if (destinationSub >= to->SubresourceCount() || sourceSub >= from->SubresourceCount()) {
      return Error(kMethod, "no such subresource");
    }
    if (std::string why = CopyRefusal(*to, *from); !why.empty()) return Error(kMethod, why);
    const SubresourceLayout& dst = to->subresources[destinationSub];
    const SubresourceLayout& src = from->subresources[sourceSub];
    // Without a box the whole source subresource is copied.
    Region region = WholeOf(src);
    if (box != nullptr)
      region = Region{box->left, box->top, box->front, box->right, box->bottom, box->back};
    if (region.Empty()) return;
    // A copy is whole only with no box, a destination origin of 0, 0, 0 and equal width, height
    // and depth on both sides.
    const bool whole = box == nullptr && x == 0 && y == 0 && z == 0 && src.width == dst.width &&
                       src.height == dst.height && src.depth == dst.depth;
    if ((from->samples.Count > 1 || IsDepthFormat(from->format)) && !whole) {
      return Error(kMethod, "multisampled and depth resources copy whole subresources only");
    }
    // The destination box has the source region's extents, placed at x, y, z.
    const Region target{x,
                        y,
                        z,
                        x + (region.right - region.left),
                        y + (region.bottom - region.top),
                        z + (region.back - region.front)};
    // Catches unsigned wrap: if x plus the width passes the UINT maximum, target.right comes out
    // smaller than x and the copy is refused.
    if (!Inside(region, src) || target.right < x || target.bottom < y || target.back < z ||
        !Inside(target, dst)) {
      return Error(kMethod, "the region leaves a subresource");
    }
    // Each side is checked against its own format and layout, so a block destination needs
    // block-aligned x and y.
    if (!BlockAligned(from->format, region, src) || !BlockAligned(to->format, target, dst)) {
      return Error(kMethod, "block formats copy whole blocks");
    }
    // Overlap matters only within one subresource of one resource. The boxes must intersect on all
    // three axes for the copy to be refused.
    if (to == from && destinationSub == sourceSub && target.left < region.right &&
        region.left < target.right && target.top < region.bottom && region.top < target.bottom &&
        target.front < region.back && region.front < target.back) {
      return Error(kMethod, "source and destination overlap");
    }
    CopyRegion(*to, destinationSub, x, y, z, *from, sourceSub, region);
  }

  void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override {
    constexpr const char* kMethod = "ID3D11DeviceContext::CopyResource";
    CheckCall(kMethod);
    LogD3DCall(kMethod, destination, source);
    ResourceStorage* to = StorageOf(destination);
    ResourceStorage* from = StorageOf(source);
    if (to == nullptr || from == nullptr) return Error(kMethod, "not resources of this device");
    // Self-copy is refused before CopyRefusal, which has no rule against it.
    if (to == from) return Error(kMethod, "a resource copied onto itself");
    if (std::string why = CopyRefusal(*to, *from); !why.empty()) return Error(kMethod, why);
    // Formats are not compared here: CopyRefusal has already required one family, except for
    // buffers.
    if (to->width != from->width || to->height != from->height || to->depth != from->depth ||
        to->mipLevels != from->mipLevels || to->arraySize != from->arraySize) {
      return Error(kMethod, "shapes differ");
    }
    // One shape and one element size give one layout.
    std::memcpy(to->bytes.data(), from->bytes.data(), to->bytes.size());
  }

  void UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box,
                         const void* data, UINT rowPitch, UINT depthPitch) override {
    constexpr const char* kMethod = "ID3D11DeviceContext::UpdateSubresource";
    CheckCall(kMethod);
    LogD3DCall(kMethod, destination, subresource, rowPitch, depthPitch);
    ResourceStorage* s = StorageOf(destination);
    // Checks run in this order: subresource, data, usage, samples or depth binding, mapping, then
    // constant-buffer box. The first failure is the one reported.
    if (s == nullptr || subresource >= s->SubresourceCount())
      return Error(kMethod, "no such subresource");
    if (data == nullptr) return Error(kMethod, "no data");
    if (s->usage != D3D11_USAGE_DEFAULT)
      return Error(kMethod, "only default-usage resources are updated");
    if (s->samples.Count > 1 || (s->bindFlags & D3D11_BIND_DEPTH_STENCIL) != 0) {
      return Error(kMethod, "multisampled and depth resources cannot be updated");
    }
    if (s->mapped[subresource] != 0) return Error(kMethod, "the subresource is mapped");
    // A constant buffer accepts only a null box, so it is replaced whole.
    if (box != nullptr && (s->bindFlags & D3D11_BIND_CONSTANT_BUFFER) != 0) {
      return Error(kMethod, "constant buffers are updated whole");
    }
    const SubresourceLayout& layout = s->subresources[subresource];
    Region region = WholeOf(layout);
    // A buffer is one row and one slice of layout.width bytes.
    if (s->dimension == D3D11_RESOURCE_DIMENSION_BUFFER)
      region = Region{0, 0, 0, layout.width, 1, 1};
    if (box != nullptr)
      region = Region{box->left, box->top, box->front, box->right, box->bottom, box->back};
    if (region.Empty()) return;
    // The bound for a buffer has the same single row and slice, so a box with bottom or back above
    // 1 is refused.
    const SubresourceLayout bounds = s->dimension == D3D11_RESOURCE_DIMENSION_BUFFER
                                         ? SubresourceLayout{0, layout.width, 1, 1}
                                         : layout;
    if (!Inside(region, bounds)) return Error(kMethod, "the box leaves the subresource");
    if (!BlockAligned(s->format, region, layout))
      return Error(kMethod, "block formats take whole blocks");
    const auto* from = static_cast<const uint8_t*>(data);
    if (s->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
      std::memcpy(s->Data(subresource) + region.left, from, region.right - region.left);
      return;
    }
    const FormatInfo* info = FindFormat(s->format);
    const UINT block = info->kind == FormatKind::Block ? 4 : 1;
    const size_t rowBytes =
        size_t{(region.right - region.left + block - 1) / block} * info->elementBytes;
    const UINT rows = (region.bottom - region.top + block - 1) / block;
    const UINT slices = region.back - region.front;
    // Pitches matter only when more than one row or slice is read. For 3 rows of 64 bytes,
    // rowPitch must be at least 64. Two slices then need depthPitch of at least rowPitch * 2 + 64.
    if ((rows > 1 && rowPitch < rowBytes) ||
        (slices > 1 && depthPitch < rowPitch * (rows - 1) + rowBytes)) {
      return Error(kMethod, "pitches too small for the box");
    }
    for (UINT slice = 0; slice < slices; ++slice) {
      for (UINT row = 0; row < rows; ++row) {
        uint8_t* out = s->Data(subresource) + size_t{region.front + slice} * layout.depthPitch +
                       size_t{region.top / block + row} * layout.rowPitch +
                       size_t{region.left / block} * info->elementBytes;
        // The source data starts at the box's corner, so it is indexed only by slice and row, with
        // the caller's pitches.
        std::memcpy(out, from + size_t{slice} * depthPitch + size_t{row} * rowPitch, rowBytes);
      }
    }
  }

  void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) override {
    constexpr const char* kMethod = "ID3D11DeviceContext::ClearRenderTargetView";
    CheckCall(kMethod);
    if (color != nullptr) {
      LogD3DCall(kMethod, view, color[0], color[1], color[2], color[3]);
    } else {
      LogD3DCall(kMethod, view);
    }
    D3D11ViewBody* body = OwnView(view);
    // A view of another core makes OwnView return null, and it is reported with the same message.
    if (body == nullptr || color == nullptr) return Error(kMethod, "no view or no colour");
    // Holds one encoded element of up to 16 bytes, which RepeatElement writes across each row.
    uint8_t element[16] = {};
    if (!EncodeColor(body->format, color, element))
      return Error(kMethod, "the format holds no colour");
    ResourceStorage& storage = body->storage();
    // The element size comes from the resource format, while EncodeColor uses the view's format.
    const UINT elementBytes = FindFormat(storage.format)->elementBytes;
    // Each slice of the view is cleared at its Subresource(0, slice) only.
    for (UINT slice = 0; slice < body->sliceCount; ++slice) {
      const UINT sub = body->Subresource(0, slice);
      const SubresourceLayout& layout = storage.subresources[sub];
      for (UINT y = 0; y < layout.height; ++y)
        RepeatElement(element, elementBytes, layout.width, storage.Data(sub) + size_t{y} * layout.rowPitch);
    }
  }

  void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                             UINT8 stencil) override {
    constexpr const char* kMethod = "ID3D11DeviceContext::ClearDepthStencilView";
    CheckCall(kMethod);
    LogD3DCall(kMethod, view, flags, depth, stencil);
    D3D11ViewBody* body = OwnView(view);
    if (body == nullptr) return Error(kMethod, "no view");
    // At least one of DEPTH and STENCIL must be set, and no other bit.
    if (flags == 0 || (flags & ~(D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL)) != 0) {
      return Error(kMethod, "unknown clear flags");
    }
    const bool writeDepth = (flags & D3D11_CLEAR_DEPTH) != 0;
    const bool writeStencil = (flags & D3D11_CLEAR_STENCIL) != 0;
    // The element size FillView passes is not used. EncodeDepthStencil writes only the parts the
    // flags select.
    FillView(*body, [&](uint8_t* texel, UINT) {
      EncodeDepthStencil(body->format, writeDepth, depth, writeStencil, stencil, texel);
    });
  }

  void ResolveSubresource(ID3D11Resource* destination, UINT destinationSub, ID3D11Resource* source,
                          UINT sourceSub, DXGI_FORMAT format) override {
    constexpr const char* kMethod = "ID3D11DeviceContext::ResolveSubresource";
    CheckCall(kMethod);
    LogD3DCall(kMethod, destination, destinationSub, source, sourceSub, format);
    ResourceStorage* to = StorageOf(destination);
    ResourceStorage* from = StorageOf(source);
    if (to == nullptr || from == nullptr) return Error(kMethod, "not resources of this device");
    if (destinationSub >= to->SubresourceCount() || sourceSub >= from->SubresourceCount()) {
      return Error(kMethod, "no such subresource");
    }
    // The source must have more than one sample and the destination exactly one.
    if (from->samples.Count <= 1 || to->samples.Count != 1) {
      return Error(kMethod, "resolves go from a multisampled resource to a single-sampled one");
    }
    if (to->usage == D3D11_USAGE_IMMUTABLE || to->mapped[destinationSub] != 0 ||
        from->mapped[sourceSub] != 0) {
      return Error(kMethod, "the destination cannot be written");
    }
    // A resource format fits if it equals the resolve format, or is typeless and in the same
    // family.
    auto fits = [format](UINT resourceFormat) {
      return resourceFormat == format ||
             (IsTypelessFormat(resourceFormat) && SameFormatFamily(resourceFormat, format));
    };
    // The resolve format itself must be typed, and the device core must report multisample-resolve
    // support for it.
    if (!fits(to->format) || !fits(from->format) || IsTypelessFormat(format) ||
        (core_->FormatSupport(format) & D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE) == 0) {
      return Error(kMethod, "the format does not resolve between these resources");
    }
    const SubresourceLayout& dst = to->subresources[destinationSub];
    const SubresourceLayout& src = from->subresources[sourceSub];
    // Only width and height are compared. Depth and array size are not checked here.
    if (dst.width != src.width || dst.height != src.height) return Error(kMethod, "shapes differ");
    // One sample is kept, so resolving copies it.
    CopyRegion(*to, destinationSub, 0, 0, 0, *from, sourceSub, WholeOf(src));
  }

  void ClearState() override {
    constexpr const char* kMethod = "ID3D11DeviceContext::ClearState";
    CheckCall(kMethod);
    LogD3DCall(kMethod);
    // Replaces every binding, viewport and blend value with a default-built D3D11ContextState.
    state_ = D3D11ContextState{};
  }

  // Work is done at call time, so there is nothing queued to flush. The call is only checked and
  // logged.
  void Flush() override {
    constexpr const char* kMethod = "ID3D11DeviceContext::Flush";
    CheckCall(kMethod);
    LogD3DCall(kMethod);
  }

 protected:
  void* Answer(const IID& iid) override {
    // Answers only for the context and device-child interface IDs.
    return AnswerAmong(iid, {&IID_ID3D11DeviceContext, &IID_ID3D11DeviceChild});
  }

 private:
  // Reports through NoteD3DStandInError. Callers return straight after it, before writing any
  // state.
  void Error(const char* method, const std::string& why) { NoteD3DStandInError(method, why); }

  template <typename T>
  bool SlotsFit(const char* method, UINT start, UINT count, UINT slots, T* const* list) {
    // Written as count > slots - start rather than start + count > slots, so the sum cannot wrap.
    // With 16 slots, start 14 and count 4 gives 4 > 2, which is refused.
    if (start > slots || count > slots - start) {
      Error(method, "slots out of range");
      return false;
    }
    // A null list is accepted only when count is 0.
    if (count > 0 && list == nullptr) {
      Error(method, "no list");
      return false;
    }
    return true;
  }

  // Whether an object was made on this context's device.
  bool Own(IUnknown* object) const {
    // The owner must match. Resources and views must also point at this very core, while other
    // objects pass on the owner match alone.
    auto* identity = dynamic_cast<StandInIdentity*>(object);
    if (identity == nullptr || identity->owner() != core_->owner) return false;
    if (auto* resource = dynamic_cast<D3D11ResourceBody*>(object)) return resource->core() == core_;
    if (auto* view = dynamic_cast<D3D11ViewBody*>(object)) return view->body()->core() == core_;
    return true;
  }

  // Returns null for a null pointer, a non-resource, or a resource of another core.
  ResourceStorage* StorageOf(ID3D11Resource* resource) const {
    D3D11ResourceBody* body = ResourceBodyOf(resource);
    return body != nullptr && body->core() == core_ ? &body->storage() : nullptr;
  }

  D3D11ViewBody* OwnView(ID3D11View* view) const {
    D3D11ViewBody* body = ViewBodyOf(view);
    return body != nullptr && body->body()->core() == core_ ? body : nullptr;
  }

  bool BufferBoundAs(ID3D11Buffer* buffer, UINT bind) const {
    ResourceStorage* s = StorageOf(buffer);
    return s != nullptr && (s->bindFlags & bind) != 0;
  }

  // Checks the bound colour targets and the depth view against the given view, using Overlap on
  // mips and slices.
  bool BoundForOutput(const D3D11ViewBody& view) const {
    for (const ComRef<ID3D11RenderTargetView>& target : state_.renderTargets) {
      if (target && Overlap(*ViewBodyOf(target.get()), view)) return true;
    }
    return state_.depthView && Overlap(*ViewBodyOf(state_.depthView.get()), view);
  }

  // Why a copy between two resources cannot be made, or "".
  std::string CopyRefusal(const ResourceStorage& to, const ResourceStorage& from) const {
    // Checks run in this order: dimension, format family (skipped for buffers), sample count,
    // immutable destination, then any mapped subresource on either side.
    if (to.dimension != from.dimension) return "resources of different kinds";
    if (to.dimension != D3D11_RESOURCE_DIMENSION_BUFFER &&
        !SameFormatFamily(to.format, from.format)) {
      return "formats of different families";
    }
    if (to.samples.Count != from.samples.Count) return "sample counts differ";
    if (to.usage == D3D11_USAGE_IMMUTABLE) return "the destination is immutable";
    if (to.AnyMapped() || from.AnyMapped()) return "a resource is mapped";
    return "";
  }

  template <typename Fill>
  void FillView(const D3D11ViewBody& view, Fill fill) {
    ResourceStorage& s = view.storage();
    const FormatInfo* info = FindFormat(s.format);
    for (UINT slice = 0; slice < view.sliceCount; ++slice) {
      const UINT sub = view.Subresource(0, slice);
      const SubresourceLayout& layout = s.subresources[sub];
      for (UINT y = 0; y < layout.height; ++y) {
        uint8_t* row = s.Data(sub) + size_t{y} * layout.rowPitch;
        for (UINT x = 0; x < layout.width; ++x)
          fill(row + size_t{x} * info->elementBytes, info->elementBytes);
      }
    }
  }

  template <size_t Slots>
  void SetConstantBuffers(const char* method, UINT start, UINT count, ID3D11Buffer* const* buffers,
                          std::array<ComRef<ID3D11Buffer>, Slots>* slots) {
    CheckCall(method);
    LogD3DCall(method, start, count, count > 0 && buffers != nullptr ? buffers[0] : nullptr);
    if (!SlotsFit(method, start, count, Slots, buffers)) return;
    for (UINT i = 0; i < count; ++i) {
      if (buffers[i] != nullptr && !BufferBoundAs(buffers[i], D3D11_BIND_CONSTANT_BUFFER)) {
        return Error(method, "a buffer not bound for constants");
      }
    }
    // Commits only after every buffer has passed. A null entry unbinds its slot.
    for (UINT i = 0; i < count; ++i) (*slots)[start + i] = buffers[i];
  }

  template <size_t Slots>
  void SetViews(const char* method, UINT start, UINT count, ID3D11ShaderResourceView* const* views,
                std::array<ComRef<ID3D11ShaderResourceView>, Slots>* slots) {
    CheckCall(method);
    LogD3DCall(method, start, count, count > 0 && views != nullptr ? views[0] : nullptr);
    if (!SlotsFit(method, start, count, Slots, views)) return;
    for (UINT i = 0; i < count; ++i) {
      // Every view is checked before any slot is written.
      if (views[i] != nullptr && OwnView(views[i]) == nullptr)
        return Error(method, "a view of another device");
    }
    for (UINT i = 0; i < count; ++i) {
      // A view of a resource being drawn into binds as null.
      const bool hazard = views[i] != nullptr && BoundForOutput(*ViewBodyOf(views[i]));
      (*slots)[start + i] = hazard ? nullptr : views[i];
    }
  }

  template <typename Shader>
  void SetShader(const char* method, Shader* shader, UINT instanceCount, ComRef<Shader>* slot) {
    CheckCall(method);
    LogD3DCall(method, shader, instanceCount);
    // The instance list is not offered, so any nonzero count is refused.
    if (instanceCount != 0) return Error(method, "class instances are not offered");
    if (shader != nullptr && !Own(shader)) return Error(method, "a shader of another device");
    *slot = shader;
  }

  void Record(const D3D11DrawCall& call) {
    // The record keeps identities from StandInId, not objects. It covers vertex buffer slot 0, the
    // first 8 render targets, the first 16 pixel views and the first viewport.
    D3D11DrawRecord record;
    record.indexed = call.indexed;
    record.count = call.count;
    record.start = call.start;
    record.baseVertex = call.baseVertex;
    record.topology = state_.topology;
    record.inputLayout = StandInId(state_.inputLayout.get());
    record.vertexShader = StandInId(state_.vertexShader.get());
    record.pixelShader = StandInId(state_.pixelShader.get());
    record.geometryShader = StandInId(state_.geometryShader.get());
    record.vertexBuffer = StandInId(state_.vertexBuffers[0].buffer.get());
    record.vertexStride = state_.vertexBuffers[0].stride;
    record.vertexOffset = state_.vertexBuffers[0].offset;
    record.indexBuffer = StandInId(state_.indexBuffer.get());
    record.indexFormat = state_.indexFormat;
    for (size_t i = 0; i < 8; ++i)
      record.renderTargets[i] = StandInId(state_.renderTargets[i].get());
    record.depthView = StandInId(state_.depthView.get());
    for (size_t i = 0; i < 16; ++i) record.pixelViews[i] = StandInId(state_.pixelViews[i].get());
    // With no viewport set, the record keeps its default viewport.
    if (!state_.viewports.empty()) record.viewport = state_.viewports[0];
    {
      DrawLog& log = Draws();
      std::lock_guard<std::mutex> hold(log.lock);
      // At the limit the oldest record is dropped first, so the log never exceeds kDrawLimit.
      if (log.draws.size() >= kDrawLimit) log.draws.pop_front();
      log.draws.push_back(record);
    }
    // The handler is loaded once, and it runs after the log lock is released, so a handler may
    // call TakeD3D11Draws.
    if (D3D11DrawHandler handler = gDrawHandler.load(); handler != nullptr) {
      handler(call, state_);
    } else {
      D3D11Rasterise(call, state_);
    }
  }

  // Shared ownership keeps the device core alive for as long as the context lives.
  std::shared_ptr<D3D11DeviceCore> core_;
  D3D11ContextState state_;
};

}  // namespace

ComRef<ID3D11DeviceContext> MakeImmediateContext(std::shared_ptr<D3D11DeviceCore> core) {
  // Wraps a newly built context with Adopt.
  return ComRef<ID3D11DeviceContext>::Adopt(new D3D11ContextObject(std::move(core)));
}

// Copies and clears under one lock, so each record is returned once, oldest first.
std::vector<D3D11DrawRecord> TakeD3D11Draws() {
  DrawLog& log = Draws();
  std::lock_guard<std::mutex> hold(log.lock);
  std::vector<D3D11DrawRecord> draws(log.draws.begin(), log.draws.end());
  log.draws.clear();
  return draws;
}

// Storing null brings back D3D11Rasterise for later draws.
void SetD3D11DrawHandler(D3D11DrawHandler handler) { gDrawHandler.store(handler); }

}  // namespace platform
