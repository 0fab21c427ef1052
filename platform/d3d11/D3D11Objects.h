// The stand-in's objects behind the Direct3D 11 interfaces: the device's
// shared core, resources with their bytes, views, shaders, layouts and state
// objects, and the context's bindings. The DXGI stand-in makes swap-chain
// buffers with them; the rasteriser reads them at each draw.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d/ZeroedBytes.h"
#include "platform/d3d/DeviceProfile.h"
#include "platform/d3d/StandInObject.h"
#include "platform/d3d11/D3D11.h"

namespace platform {

// What a device and everything made on it share; it outlives the device
// while objects made on it live.
struct D3D11DeviceCore {
  std::thread::id owner;
  D3D_FEATURE_LEVEL featureLevel = 0;
  UINT flags = 0;
  int adapterIndex = 0;
  std::shared_ptr<const DeviceProfile> profile;
  ID3D11Device* device = nullptr;  // null once the device object ended

  // The profile's support bits; a typeless format has those of its family.
  UINT FormatSupport(UINT format) const;
  // 0 when the format does not offer the count.
  UINT QualityLevels(UINT format, UINT sampleCount) const;
};

// Where one subresource's bytes are.
struct SubresourceLayout {
  size_t offset = 0;
  UINT width = 0;
  UINT height = 0;
  UINT depth = 1;
  UINT rowPitch = 0;    // bytes from one row (of blocks) to the next
  UINT depthPitch = 0;  // bytes from one slice to the next
  UINT rows = 0;        // rows of elements (of blocks for block formats)
};

// The bytes of a buffer or texture, laid out subresource by subresource
// (index = mip level + array slice x mip levels). Rows are padded to 16 bytes
// so code that ignores the pitch shows.
struct ResourceStorage {
  D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
  UINT format = 0;
  UINT width = 0;
  UINT height = 1;
  UINT depth = 1;
  UINT mipLevels = 1;
  UINT arraySize = 1;
  DXGI_SAMPLE_DESC samples{1, 0};
  D3D11_USAGE usage = D3D11_USAGE_DEFAULT;
  UINT bindFlags = 0;
  UINT cpuAccess = 0;
  UINT miscFlags = 0;
  ZeroedBytes bytes;
  std::vector<SubresourceLayout> subresources;
  std::vector<D3D11_MAP> mapped;  // 0 while not mapped

  bool IsCube() const { return (miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0; }
  UINT SubresourceCount() const { return static_cast<UINT>(subresources.size()); }
  bool AnyMapped() const;
  uint8_t* Data(UINT subresource) { return bytes.data() + subresources[subresource].offset; }
};

// Lays out the subresources of a described resource and zeroes its bytes.
void LayOutStorage(ResourceStorage* storage);

// The part every resource object shares, reachable with dynamic_cast.
class D3D11ResourceBody {
 public:
  explicit D3D11ResourceBody(std::shared_ptr<D3D11DeviceCore> core) : core_(std::move(core)) {}
  virtual ~D3D11ResourceBody() = default;
  ResourceStorage& storage() { return storage_; }
  const std::shared_ptr<D3D11DeviceCore>& core() const { return core_; }

 private:
  std::shared_ptr<D3D11DeviceCore> core_;
  ResourceStorage storage_;
};

// The resource body behind an interface pointer, or null.
D3D11ResourceBody* ResourceBodyOf(ID3D11Resource* resource);

// Hands the core's device out with a reference (null once it ended).
void GetCoreDevice(const D3D11DeviceCore& core, ID3D11Device** device);

// One resource object: its interface, its dimension and the IID it answers.
template <typename Interface, D3D11_RESOURCE_DIMENSION Dimension>
class D3D11ResourceObject : public D3DObject<Interface>, public D3D11ResourceBody {
 public:
  D3D11ResourceObject(D3DObjectKind kind, std::shared_ptr<D3D11DeviceCore> core, const IID& iid)
      : D3DObject<Interface>(kind, core->owner), D3D11ResourceBody(core), iid_(iid) {}
  void GetDevice(ID3D11Device** device) override {
    this->Check("GetDevice");
    GetCoreDevice(*core(), device);
  }
  void GetType(D3D11_RESOURCE_DIMENSION* dimension) override {
    this->Check("GetType");
    if (dimension != nullptr) *dimension = Dimension;
  }

 protected:
  void* Answer(const IID& iid) override {
    return this->AnswerAmong(iid, {&iid_, &IID_ID3D11Resource, &IID_ID3D11DeviceChild});
  }

 private:
  const IID& iid_;
};

class D3D11BufferObject final
    : public D3D11ResourceObject<ID3D11Buffer, D3D11_RESOURCE_DIMENSION_BUFFER> {
 public:
  explicit D3D11BufferObject(std::shared_ptr<D3D11DeviceCore> core);
  void GetDesc(D3D11_BUFFER_DESC* desc) override;
  UINT structureStride = 0;
};

class D3D11Texture2DObject final
    : public D3D11ResourceObject<ID3D11Texture2D, D3D11_RESOURCE_DIMENSION_TEXTURE2D> {
 public:
  explicit D3D11Texture2DObject(std::shared_ptr<D3D11DeviceCore> core);
  void GetDesc(D3D11_TEXTURE2D_DESC* desc) override;
};

class D3D11Texture3DObject final
    : public D3D11ResourceObject<ID3D11Texture3D, D3D11_RESOURCE_DIMENSION_TEXTURE3D> {
 public:
  explicit D3D11Texture3DObject(std::shared_ptr<D3D11DeviceCore> core);
  void GetDesc(D3D11_TEXTURE3D_DESC* desc) override;
};

// Checks a 2D texture description against the device and the profile: ""
// when it can be made, else why not.
std::string CheckTexture2DDesc(const D3D11DeviceCore& core, const D3D11_TEXTURE2D_DESC& desc);
// A 2D texture made without the device's checks or log (swap-chain buffers).
ComRef<D3D11Texture2DObject> MakeTexture2D(const std::shared_ptr<D3D11DeviceCore>& core,
                                           const D3D11_TEXTURE2D_DESC& desc);

// The device's checks: each gives "" and fills its output when the
// description can be made, else why it cannot.
std::string DescribeBuffer(const D3D11_BUFFER_DESC& desc, ResourceStorage* storage);
std::string DescribeTexture3D(const D3D11DeviceCore& core, const D3D11_TEXTURE3D_DESC& desc,
                              ResourceStorage* storage);
// Copies initial data (one entry per subresource) into laid-out storage.
std::string FillInitialData(ResourceStorage* storage, const D3D11_SUBRESOURCE_DATA* data);
// Bytes the described storage would take.
size_t StorageBytes(const ResourceStorage& storage);

// What a view sees: a format and a range of mip levels and array slices.
struct ViewRange {
  UINT format = 0;
  UINT firstMip = 0;
  UINT mipCount = 1;
  UINT firstSlice = 0;
  UINT sliceCount = 1;
};

std::string DescribeShaderResourceView(const ResourceStorage& storage,
                                       const D3D11_SHADER_RESOURCE_VIEW_DESC* given,
                                       D3D11_SHADER_RESOURCE_VIEW_DESC* desc, ViewRange* view);
std::string DescribeRenderTargetView(const D3D11DeviceCore& core, const ResourceStorage& storage,
                                     const D3D11_RENDER_TARGET_VIEW_DESC* given,
                                     D3D11_RENDER_TARGET_VIEW_DESC* desc, ViewRange* view);
std::string DescribeDepthStencilView(const ResourceStorage& storage,
                                     const D3D11_DEPTH_STENCIL_VIEW_DESC* given,
                                     D3D11_DEPTH_STENCIL_VIEW_DESC* desc, ViewRange* view);

// The part every view object shares, reachable with dynamic_cast.
class D3D11ViewBody : public ViewRange {
 public:
  D3D11ViewBody(ID3D11Resource* resource, D3D11ResourceBody* body)
      : resource_(resource), body_(body) {}
  virtual ~D3D11ViewBody() = default;
  ID3D11Resource* resource() const { return resource_.get(); }
  D3D11ResourceBody* body() const { return body_; }
  ResourceStorage& storage() const { return body_->storage(); }
  // The subresource of a mip level (counted in the view) and slice (counted in the view).
  UINT Subresource(UINT mip, UINT slice) const {
    return firstMip + mip + (firstSlice + slice) * storage().mipLevels;
  }

 private:
  ComRef<ID3D11Resource> resource_;  // a view keeps its resource
  D3D11ResourceBody* body_;
};

// The view body behind an interface pointer, or null.
D3D11ViewBody* ViewBodyOf(ID3D11View* view);

// One view object: its interface, the description it keeps and the IID it answers.
template <typename Interface, typename Desc>
class D3D11ViewObject final : public D3DObject<Interface>, public D3D11ViewBody {
 public:
  D3D11ViewObject(D3DObjectKind kind, std::thread::id owner, ID3D11Resource* resource,
                  D3D11ResourceBody* body, const Desc& desc, const ViewRange& range, const IID& iid)
      : D3DObject<Interface>(kind, owner), D3D11ViewBody(resource, body), desc(desc), iid_(iid) {
    static_cast<ViewRange&>(*this) = range;
  }
  void GetDevice(ID3D11Device** device) override {
    this->Check("GetDevice");
    GetCoreDevice(*body()->core(), device);
  }
  void GetResource(ID3D11Resource** out) override {
    this->Check("GetResource");
    if (out == nullptr) return;
    *out = resource();
    (*out)->AddRef();
  }
  void GetDesc(Desc* out) override {
    this->Check("GetDesc");
    if (out != nullptr) *out = desc;
  }
  const Desc desc;

 protected:
  void* Answer(const IID& iid) override {
    return this->AnswerAmong(iid, {&iid_, &IID_ID3D11View, &IID_ID3D11DeviceChild});
  }

 private:
  const IID& iid_;
};

using D3D11ShaderResourceViewObject =
    D3D11ViewObject<ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC>;
using D3D11RenderTargetViewObject =
    D3D11ViewObject<ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC>;
using D3D11DepthStencilViewObject =
    D3D11ViewObject<ID3D11DepthStencilView, D3D11_DEPTH_STENCIL_VIEW_DESC>;

// The code a shader was made from (the rasteriser reads it) and its stage.
enum class ShaderStage { Vertex, Pixel, Geometry };

template <typename Interface>
class D3D11ShaderObject final : public D3DObject<Interface> {
 public:
  D3D11ShaderObject(D3DObjectKind kind, std::shared_ptr<D3D11DeviceCore> core, ShaderStage stage,
                    const void* code, SIZE_T length, const IID& iid)
      : D3DObject<Interface>(kind, core->owner),
        stage(stage),
        code(static_cast<const uint8_t*>(code), static_cast<const uint8_t*>(code) + length),
        core_(std::move(core)),
        iid_(iid) {}
  void GetDevice(ID3D11Device** device) override;

  const ShaderStage stage;
  const std::vector<uint8_t> code;

 protected:
  void* Answer(const IID& iid) override {
    return this->AnswerAmong(iid, {&iid_, &IID_ID3D11DeviceChild});
  }

 private:
  std::shared_ptr<D3D11DeviceCore> core_;
  const IID& iid_;
};

using D3D11VertexShaderObject = D3D11ShaderObject<ID3D11VertexShader>;
using D3D11PixelShaderObject = D3D11ShaderObject<ID3D11PixelShader>;
using D3D11GeometryShaderObject = D3D11ShaderObject<ID3D11GeometryShader>;

// A layout's elements, with their semantic names kept.
struct InputElement {
  std::string semanticName;
  D3D11_INPUT_ELEMENT_DESC desc{};  // SemanticName points into semanticName
};

class D3D11InputLayoutObject final : public D3DObject<ID3D11InputLayout> {
 public:
  D3D11InputLayoutObject(std::shared_ptr<D3D11DeviceCore> core,
                         const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                         const void* signatureCode, SIZE_T codeLength);
  void GetDevice(ID3D11Device** device) override;
  std::vector<InputElement> elements;
  std::vector<uint8_t> signatureCode;

 protected:
  void* Answer(const IID& iid) override;

 private:
  std::shared_ptr<D3D11DeviceCore> core_;
};

// A state object keeps the description it was made from.
template <typename Interface, typename Desc>
class D3D11StateObject final : public D3DObject<Interface> {
 public:
  D3D11StateObject(D3DObjectKind kind, std::shared_ptr<D3D11DeviceCore> core, const Desc& desc,
                   const IID& iid)
      : D3DObject<Interface>(kind, core->owner), desc(desc), core_(std::move(core)), iid_(iid) {}
  void GetDevice(ID3D11Device** device) override;
  void GetDesc(Desc* out) override {
    this->Check("GetDesc");
    if (out != nullptr) *out = desc;
  }
  const Desc desc;

 protected:
  void* Answer(const IID& iid) override {
    return this->AnswerAmong(iid, {&iid_, &IID_ID3D11DeviceChild});
  }

 private:
  std::shared_ptr<D3D11DeviceCore> core_;
  const IID& iid_;
};

using D3D11BlendStateObject = D3D11StateObject<ID3D11BlendState, D3D11_BLEND_DESC>;
using D3D11DepthStencilStateObject =
    D3D11StateObject<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC>;
using D3D11RasterizerStateObject = D3D11StateObject<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>;
using D3D11SamplerStateObject = D3D11StateObject<ID3D11SamplerState, D3D11_SAMPLER_DESC>;

// The core of a stand-in device seen through any of its interfaces, or null.
std::shared_ptr<D3D11DeviceCore> D3D11CoreOf(IUnknown* device);
// The immediate context of a new device.
ComRef<ID3D11DeviceContext> MakeImmediateContext(std::shared_ptr<D3D11DeviceCore> core);

template <typename Interface>
void D3D11ShaderObject<Interface>::GetDevice(ID3D11Device** device) {
  this->Check("GetDevice");
  GetCoreDevice(*core_, device);
}

template <typename Interface, typename Desc>
void D3D11StateObject<Interface, Desc>::GetDevice(ID3D11Device** device) {
  this->Check("GetDevice");
  GetCoreDevice(*core_, device);
}

// Everything the immediate context has bound. The rasteriser reads it at
// each draw; the context holds a reference to every bound object.
struct VertexBufferBinding {
  ComRef<ID3D11Buffer> buffer;
  UINT stride = 0;
  UINT offset = 0;
};

struct D3D11ContextState {
  ComRef<ID3D11InputLayout> inputLayout;
  D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  std::array<VertexBufferBinding, D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT> vertexBuffers;
  ComRef<ID3D11Buffer> indexBuffer;
  DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
  UINT indexOffset = 0;
  ComRef<ID3D11VertexShader> vertexShader;
  ComRef<ID3D11PixelShader> pixelShader;
  ComRef<ID3D11GeometryShader> geometryShader;
  ComRef<ID3D11HullShader> hullShader;
  ComRef<ID3D11DomainShader> domainShader;
  ComRef<ID3D11ComputeShader> computeShader;
  std::array<ComRef<ID3D11Buffer>, D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT>
      vertexConstantBuffers;
  std::array<ComRef<ID3D11Buffer>, D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT>
      pixelConstantBuffers;
  std::array<ComRef<ID3D11ShaderResourceView>, D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT>
      vertexViews;
  std::array<ComRef<ID3D11ShaderResourceView>, D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT>
      pixelViews;
  std::array<ComRef<ID3D11ShaderResourceView>, D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT>
      geometryViews;
  std::array<ComRef<ID3D11SamplerState>, D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT> pixelSamplers;
  ComRef<ID3D11RasterizerState> rasterizer;
  std::vector<D3D11_VIEWPORT> viewports;
  ComRef<ID3D11BlendState> blend;  // null: the default blend (off)
  std::array<FLOAT, 4> blendFactor{1.0f, 1.0f, 1.0f, 1.0f};
  UINT sampleMask = D3D11_DEFAULT_SAMPLE_MASK;
  ComRef<ID3D11DepthStencilState> depthStencil;
  UINT stencilRef = 0;
  std::array<ComRef<ID3D11RenderTargetView>, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT> renderTargets;
  ComRef<ID3D11DepthStencilView> depthView;
};

}  // namespace platform
