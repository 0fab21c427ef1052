// The Direct3D 11 stand-in device: "d3d11.dll"'s D3D11CreateDevice, the
// device's creators and checks, and its DXGI face.
#include <atomic>
#include <cmath>

#include "platform/d3d/Formats.h"
#include "platform/d3d11/D3D11Objects.h"
#include "platform/d3d11/D3D11StandIn.h"
#include "platform/dxgi/DxgiObjects.h"

namespace platform {
namespace {

// Null means the built-in checks judge shader code; the hook is atomic because
// SetD3D11ShaderCodeCheck can swap it while devices on other threads read it in CodeAccepted and
// CreateInputLayout.
std::atomic<D3D11ShaderCodeCheck> gShaderCodeCheck{nullptr};

// Frame latency a new device reports, and the value a request of zero resets it to.
constexpr UINT kDefaultFrameLatency = 3;
// 2^30 bytes; textures whose storage would exceed this fail with E_OUTOFMEMORY rather than
// E_INVALIDARG.
constexpr size_t kLargestResource = size_t{1} << 30;

// Inclusive on both ends, so InRange(5, 1, 5) is true.
bool InRange(UINT value, UINT low, UINT high) { return value >= low && value <= high; }

bool IsBlendFactor(D3D11_BLEND blend) {
  // Accepts 1 through 19 except 12 and 13, so 11 and 14 pass while 0, 12 and 20 fail.
  return InRange(blend, 1, 19) && blend != 12 && blend != 13;
}

bool IsColorFactor(D3D11_BLEND blend) {
  // Factors in this set are the ones the alpha half of a blend target may not use.
  return blend == D3D11_BLEND_SRC_COLOR || blend == D3D11_BLEND_INV_SRC_COLOR ||
         blend == D3D11_BLEND_DEST_COLOR || blend == D3D11_BLEND_INV_DEST_COLOR || blend == 16 ||
         blend == 17;
}

std::string CheckBlendDesc(const D3D11_BLEND_DESC& desc) {
  // With independent blending all eight targets are checked; otherwise only target 0, and the
  // other seven may hold anything.
  const int used = desc.IndependentBlendEnable ? 8 : 1;
  for (int i = 0; i < used; ++i) {
    const D3D11_RENDER_TARGET_BLEND_DESC& target = desc.RenderTarget[i];
    if (!IsBlendFactor(target.SrcBlend) || !IsBlendFactor(target.DestBlend) ||
        !IsBlendFactor(target.SrcBlendAlpha) || !IsBlendFactor(target.DestBlendAlpha)) {
      return "unknown blend factor";
    }
    // A factor can be valid in general yet refused here, because only the colour half may use
    // colour factors.
    if (IsColorFactor(target.SrcBlendAlpha) || IsColorFactor(target.DestBlendAlpha)) {
      return "a colour factor in the alpha blend";
    }
    if (!InRange(target.BlendOp, 1, 5) || !InRange(target.BlendOpAlpha, 1, 5)) {
      return "unknown blend operation";
    }
    // The mask has four bits, so 15 is the largest accepted value and 16 is refused.
    if (target.RenderTargetWriteMask > 15) return "unknown write mask";
  }
  // An empty string means the description passed; MakeState treats any other text as the refusal
  // reason.
  return "";
}

std::string CheckDepthStencilDesc(const D3D11_DEPTH_STENCIL_DESC& desc) {
  // Only 0 and 1 are accepted as the depth write mask.
  if (desc.DepthWriteMask > 1) return "unknown depth write mask";
  if (!InRange(desc.DepthFunc, 1, 8)) return "unknown depth function";
  // Front and back faces are held to the same ranges; the first bad field in either face refuses
  // the whole state.
  for (const D3D11_DEPTH_STENCILOP_DESC& face : {desc.FrontFace, desc.BackFace}) {
    if (!InRange(face.StencilFailOp, 1, 8) || !InRange(face.StencilDepthFailOp, 1, 8) ||
        !InRange(face.StencilPassOp, 1, 8) || !InRange(face.StencilFunc, 1, 8)) {
      return "unknown stencil operation";
    }
  }
  return "";
}

std::string CheckRasterizerDesc(const D3D11_RASTERIZER_DESC& desc) {
  if (!InRange(desc.FillMode, 2, 3)) return "unknown fill mode";
  if (!InRange(desc.CullMode, 1, 3)) return "unknown cull mode";
  // Only NaN is refused for the two biases; any finite or infinite value passes.
  if (std::isnan(desc.DepthBiasClamp) || std::isnan(desc.SlopeScaledDepthBias)) return "NaN bias";
  return "";
}

std::string CheckSamplerDesc(const D3D11_SAMPLER_DESC& desc) {
  static constexpr UINT kFilters[] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15, 0x55,
                                      0x80, 0x81, 0x84, 0x85, 0x90, 0x91, 0x94, 0x95, 0xD5};
  bool known = false;
  // Scans the whole table without stopping early; a filter is known only if it equals one entry
  // exactly.
  for (UINT filter : kFilters) known = known || filter == desc.Filter;
  if (!known) return "unknown filter";
  if (!InRange(desc.AddressU, 1, 5) || !InRange(desc.AddressV, 1, 5) ||
      !InRange(desc.AddressW, 1, 5)) {
    return "unknown address mode";
  }
  // Zero passes this check, as does anything from 0 to 16.
  if (desc.MaxAnisotropy > 16) return "anisotropy above 16";
  if (!InRange(desc.ComparisonFunc, 1, 8)) return "unknown comparison";
  // MipLODBias must lie in [-16, 15.99], so 16.0 is refused; MinLOD and MaxLOD are only refused
  // when NaN, with no order between them required.
  if (std::isnan(desc.MipLODBias) || desc.MipLODBias < -16.0f || desc.MipLODBias > 15.99f ||
      std::isnan(desc.MinLOD) || std::isnan(desc.MaxLOD)) {
    return "level-of-detail values out of range";
  }
  return "";
}

// Answers both ID3D11Device and IDXGIDevice1 from one object; its state lives in the shared
// D3D11DeviceCore that the resources, views and shaders it makes also hold.
class D3D11DeviceObject final : public D3DObject<ID3D11Device>, public IDXGIDevice1 {
 public:
  explicit D3D11DeviceObject(std::shared_ptr<D3D11DeviceCore> core)
      : D3DObject<ID3D11Device>(D3DObjectKind::Device, core->owner), core_(std::move(core)) {
    // The core points back at this device for as long as it lives; the destructor clears the
    // pointer so the core never names a freed device.
    core_->device = this;
    // The immediate context is built once here and kept in context_ for GetImmediateContext.
    context_ = MakeImmediateContext(core_);
  }

  const std::shared_ptr<D3D11DeviceCore>& core() const { return core_; }

  // Both faces share one count.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    return D3DObject<ID3D11Device>::QueryInterface(iid, object);
  }
  ULONG AddRef() override { return D3DObject<ID3D11Device>::AddRef(); }
  ULONG Release() override { return D3DObject<ID3D11Device>::Release(); }

  HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                       ID3D11Buffer** buffer) override {
    constexpr const char* kMethod = "ID3D11Device::CreateBuffer";
    // Enter runs the common call check and returns any non-S_OK result of TakeD3DFault before the
    // arguments are looked at; every creator starts this way.
    if (HRESULT fault = Enter(kMethod); fault != S_OK) return fault;
    if (desc == nullptr) return Refuse(kMethod, "no description");
    // Logged before validation so refused calls still show their description in the log.
    LogD3DCall(kMethod, desc->ByteWidth, desc->Usage, desc->BindFlags, desc->CPUAccessFlags);
    ResourceStorage storage;
    if (std::string why = DescribeBuffer(*desc, &storage); !why.empty())
      return Refuse(kMethod, why);
    // Checked on the usage DescribeBuffer produced, after the description itself passed.
    if (storage.usage == D3D11_USAGE_IMMUTABLE && data == nullptr) {
      return Refuse(kMethod, "immutable resources need initial data");
    }
    // With a null out pointer a description that passed is answered with S_FALSE and nothing is
    // created.
    if (buffer == nullptr) return S_FALSE;
    // From here the ComRef holds the new buffer; Detach hands its reference to the caller only
    // once initial data has been copied.
    auto object = ComRef<D3D11BufferObject>::Adopt(new D3D11BufferObject(core_));
    object->structureStride = desc->StructureByteStride;
    object->storage() = std::move(storage);
    // Storage is laid out before FillInitialData copies the caller's data into it.
    LayOutStorage(&object->storage());
    if (std::string why = FillInitialData(&object->storage(), data); !why.empty()) {
      return Refuse(kMethod, why);
    }
    *buffer = object.Detach();
    return S_OK;
  }

  HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                          ID3D11Texture2D** texture) override {
    constexpr const char* kMethod = "ID3D11Device::CreateTexture2D";
    if (HRESULT fault = Enter(kMethod); fault != S_OK) return fault;
    if (desc == nullptr) return Refuse(kMethod, "no description");
    LogD3DCall(kMethod, desc->Width, desc->Height, desc->MipLevels, desc->ArraySize, desc->Format,
               desc->SampleDesc.Count, desc->Usage, desc->BindFlags);
    if (std::string why = CheckTexture2DDesc(*core_, *desc); !why.empty())
      return Refuse(kMethod, why);
    if (desc->Usage == D3D11_USAGE_IMMUTABLE && data == nullptr) {
      return Refuse(kMethod, "immutable resources need initial data");
    }
    // A sample count of 1 or 0 still allows initial data; only counts above 1 refuse it.
    if (desc->SampleDesc.Count > 1 && data != nullptr) {
      return Refuse(kMethod, "multisampled textures take no initial data");
    }
    // The null-pointer S_FALSE comes before the size check, so a validation-only call never sees
    // E_OUTOFMEMORY.
    if (texture == nullptr) return S_FALSE;
    ResourceStorage probe;
    probe.dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
    probe.format = desc->Format;
    probe.width = desc->Width;
    probe.height = desc->Height;
    // A mip count of zero is sized as 15 levels, so for example a 16384 by 16384 texture is
    // measured with its full chain before MakeTexture2D builds it.
    probe.mipLevels = desc->MipLevels != 0 ? desc->MipLevels : 15;
    probe.arraySize = desc->ArraySize;
    // The probe only measures bytes; the texture object itself is made from the caller's
    // description.
    if (StorageBytes(probe) > kLargestResource) return E_OUTOFMEMORY;
    ComRef<D3D11Texture2DObject> object = MakeTexture2D(core_, *desc);
    if (std::string why = FillInitialData(&object->storage(), data); !why.empty()) {
      return Refuse(kMethod, why);
    }
    *texture = object.Detach();
    return S_OK;
  }

  HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                          ID3D11Texture3D** texture) override {
    constexpr const char* kMethod = "ID3D11Device::CreateTexture3D";
    if (HRESULT fault = Enter(kMethod); fault != S_OK) return fault;
    if (desc == nullptr) return Refuse(kMethod, "no description");
    LogD3DCall(kMethod, desc->Width, desc->Height, desc->Depth, desc->MipLevels, desc->Format,
               desc->Usage, desc->BindFlags);
    ResourceStorage storage;
    if (std::string why = DescribeTexture3D(*core_, *desc, &storage); !why.empty()) {
      return Refuse(kMethod, why);
    }
    if (storage.usage == D3D11_USAGE_IMMUTABLE && data == nullptr) {
      return Refuse(kMethod, "immutable resources need initial data");
    }
    if (texture == nullptr) return S_FALSE;
    // Unlike the 2D path, the size is measured on the storage DescribeTexture3D already filled in,
    // so no probe is needed.
    if (StorageBytes(storage) > kLargestResource) return E_OUTOFMEMORY;
    auto object = ComRef<D3D11Texture3DObject>::Adopt(new D3D11Texture3DObject(core_));
    object->storage() = std::move(storage);
    LayOutStorage(&object->storage());
    if (std::string why = FillInitialData(&object->storage(), data); !why.empty()) {
      return Refuse(kMethod, why);
    }
    *texture = object.Detach();
    return S_OK;
  }

  HRESULT CreateShaderResourceView(ID3D11Resource* resource,
                                   const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                   ID3D11ShaderResourceView** view) override {
    // The lambda adapts DescribeShaderResourceView to the describe signature MakeView calls,
    // ignoring the core argument.
    return MakeView(
        "ID3D11Device::CreateShaderResourceView", D3DObjectKind::ShaderResourceView,
        IID_ID3D11ShaderResourceView, resource, desc, view,
        [](const D3D11DeviceCore&, const ResourceStorage& s, auto given, auto made,
           ViewRange* range) { return DescribeShaderResourceView(s, given, made, range); });
  }

  HRESULT CreateRenderTargetView(ID3D11Resource* resource,
                                 const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                 ID3D11RenderTargetView** view) override {
    return MakeView("ID3D11Device::CreateRenderTargetView", D3DObjectKind::RenderTargetView,
                    IID_ID3D11RenderTargetView, resource, desc, view, &DescribeRenderTargetView);
  }

  HRESULT CreateDepthStencilView(ID3D11Resource* resource,
                                 const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                 ID3D11DepthStencilView** view) override {
    return MakeView(
        "ID3D11Device::CreateDepthStencilView", D3DObjectKind::DepthStencilView,
        IID_ID3D11DepthStencilView, resource, desc, view,
        [](const D3D11DeviceCore&, const ResourceStorage& s, auto given, auto made,
           ViewRange* range) { return DescribeDepthStencilView(s, given, made, range); });
  }

  HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                            const void* signatureCode, SIZE_T codeLength,
                            ID3D11InputLayout** layout) override {
    constexpr const char* kMethod = "ID3D11Device::CreateInputLayout";
    if (HRESULT fault = Enter(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod, count, codeLength);
    // A null array or zero count is refused before the loop, as is a count above the D3D11 input
    // element limit.
    if (elements == nullptr || count == 0 ||
        count > D3D11_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT) {
      return Refuse(kMethod, "element count out of range");
    }
    for (UINT i = 0; i < count; ++i) {
      const D3D11_INPUT_ELEMENT_DESC& element = elements[i];
      const FormatInfo* format = FindFormat(element.Format);
      // Both a null and an empty semantic name are refused.
      if (element.SemanticName == nullptr || *element.SemanticName == '\0') {
        return Refuse(kMethod, "an element without a semantic name");
      }
      // The format must be known and the core must report vertex-buffer support for it.
      if (format == nullptr ||
          (core_->FormatSupport(element.Format) & D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER) == 0) {
        return Refuse(kMethod, "an element format vertices cannot have");
      }
      // Per-vertex elements must have a step rate of zero; per-instance elements may use any rate.
      if (element.InputSlot >= D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT ||
          element.InputSlotClass > D3D11_INPUT_PER_INSTANCE_DATA ||
          (element.InputSlotClass == D3D11_INPUT_PER_VERTEX_DATA &&
           element.InstanceDataStepRate != 0)) {
        return Refuse(kMethod, "an element's slot is out of range");
      }
      // Appended elements skip this check; otherwise the element must end within 2048 bytes, so a
      // 16-byte format may start at offset 2032 but not 2033.
      if (element.AlignedByteOffset != D3D11_APPEND_ALIGNED_ELEMENT &&
          element.AlignedByteOffset > 2048 - format->elementBytes) {
        return Refuse(kMethod, "an element's offset is out of range");
      }
    }
    // Validated as vertex shader code, since the signature comes from the vertex shader.
    if (!CodeAccepted(ShaderStage::Vertex, signatureCode, codeLength)) {
      return Refuse(kMethod, "the signature code is not shader code");
    }
    // The built-in layout-to-blob match runs only when no shader code hook is installed; with a
    // hook set, matching inputs is left unchecked here.
    if (gShaderCodeCheck.load() == nullptr &&
        !D3D11LayoutFitsBlob(elements, count, signatureCode, codeLength)) {
      return Refuse(kMethod, "the layout lacks an input the shader declares");
    }
    if (layout == nullptr) return S_FALSE;
    *layout = new D3D11InputLayoutObject(core_, elements, count, signatureCode, codeLength);
    return S_OK;
  }

  HRESULT CreateVertexShader(const void* code, SIZE_T length, ID3D11ClassLinkage* linkage,
                             ID3D11VertexShader** shader) override {
    return MakeShader<ID3D11VertexShader>("ID3D11Device::CreateVertexShader",
                                          D3DObjectKind::VertexShader, ShaderStage::Vertex, code,
                                          length, linkage, IID_ID3D11VertexShader, shader);
  }

  HRESULT CreateGeometryShader(const void* code, SIZE_T length, ID3D11ClassLinkage* linkage,
                               ID3D11GeometryShader** shader) override {
    return MakeShader<ID3D11GeometryShader>(
        "ID3D11Device::CreateGeometryShader", D3DObjectKind::GeometryShader, ShaderStage::Geometry,
        code, length, linkage, IID_ID3D11GeometryShader, shader);
  }

  HRESULT CreatePixelShader(const void* code, SIZE_T length, ID3D11ClassLinkage* linkage,
                            ID3D11PixelShader** shader) override {
    return MakeShader<ID3D11PixelShader>("ID3D11Device::CreatePixelShader",
                                         D3DObjectKind::PixelShader, ShaderStage::Pixel, code,
                                         length, linkage, IID_ID3D11PixelShader, shader);
  }

  HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override {
    return MakeState<ID3D11BlendState>("ID3D11Device::CreateBlendState", D3DObjectKind::BlendState,
                                       desc, &CheckBlendDesc, IID_ID3D11BlendState, state);
  }

  HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                  ID3D11DepthStencilState** state) override {
    return MakeState<ID3D11DepthStencilState>(
        "ID3D11Device::CreateDepthStencilState", D3DObjectKind::DepthStencilState, desc,
        &CheckDepthStencilDesc, IID_ID3D11DepthStencilState, state);
  }

  HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                ID3D11RasterizerState** state) override {
    return MakeState<ID3D11RasterizerState>("ID3D11Device::CreateRasterizerState",
                                            D3DObjectKind::RasterizerState, desc,
                                            &CheckRasterizerDesc, IID_ID3D11RasterizerState, state);
  }

  HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override {
    return MakeState<ID3D11SamplerState>("ID3D11Device::CreateSamplerState",
                                         D3DObjectKind::SamplerState, desc, &CheckSamplerDesc,
                                         IID_ID3D11SamplerState, state);
  }

  HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) override {
    constexpr const char* kMethod = "ID3D11Device::CheckFormatSupport";
    if (HRESULT fault = Enter(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod, format);
    // Unlike the creators, a null out pointer here is an error rather than a validation-only call.
    if (support == nullptr) return E_INVALIDARG;
    *support = core_->FormatSupport(format);
    // The mask is still written when it is zero, and E_FAIL then marks the format as unsupported.
    return *support != 0 ? S_OK : E_FAIL;
  }

  HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount,
                                        UINT* levels) override {
    constexpr const char* kMethod = "ID3D11Device::CheckMultisampleQualityLevels";
    if (HRESULT fault = Enter(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod, format, sampleCount);
    if (levels == nullptr) return E_INVALIDARG;
    *levels = 0;
    // The sample count is checked before the format, so a bad count with an unknown format gives
    // E_FAIL, not E_INVALIDARG.
    if (sampleCount == 0 || sampleCount > D3D11_MAX_MULTISAMPLE_SAMPLE_COUNT) return E_FAIL;
    if (FindFormat(format) == nullptr) return E_INVALIDARG;
    *levels = core_->QualityLevels(format, sampleCount);
    return S_OK;
  }

  D3D_FEATURE_LEVEL GetFeatureLevel() override {
    CheckCall("ID3D11Device::GetFeatureLevel");
    return core_->featureLevel;
  }

  void GetImmediateContext(ID3D11DeviceContext** context) override {
    CheckCall("ID3D11Device::GetImmediateContext");
    // A null out pointer is ignored without any result.
    if (context == nullptr) return;
    *context = context_.get();
    (*context)->AddRef();
  }

  HRESULT SetMaximumFrameLatency(UINT latency) override {
    constexpr const char* kMethod = "IDXGIDevice1::SetMaximumFrameLatency";
    if (HRESULT fault = Enter(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod, latency);
    // 17 and above are refused; 0 restores the default of 3 rather than being stored.
    if (latency > 16) return DXGI_ERROR_INVALID_CALL;
    frameLatency_ = latency == 0 ? kDefaultFrameLatency : latency;
    return S_OK;
  }

  HRESULT GetMaximumFrameLatency(UINT* latency) override {
    constexpr const char* kMethod = "IDXGIDevice1::GetMaximumFrameLatency";
    if (HRESULT fault = Enter(kMethod); fault != S_OK) return fault;
    if (latency == nullptr) return DXGI_ERROR_INVALID_CALL;
    *latency = frameLatency_;
    return S_OK;
  }

 protected:
  // Clears the back pointer set in the constructor; other holders of the core may outlive this
  // device.
  ~D3D11DeviceObject() override { core_->device = nullptr; }

  void* Answer(const IID& iid) override {
    if (IsEqualGUID(iid, IID_ID3D11Device)) return static_cast<ID3D11Device*>(this);
    // The DXGI interfaces are answered only when the device profile turns them on; otherwise these
    // IIDs fall through to the base class.
    if (core_->profile->dxgiDevice1 &&
        (IsEqualGUID(iid, IID_IDXGIDevice) || IsEqualGUID(iid, IID_IDXGIDevice1))) {
      return static_cast<IDXGIDevice1*>(this);
    }
    return D3DObject<ID3D11Device>::Answer(iid);
  }

 private:
  HRESULT Enter(const char* method) {
    CheckCall(method);
    return TakeD3DFault(method);
  }

  // Every refusal logs its reason and returns E_INVALIDARG, whatever the reason was.
  HRESULT Refuse(const char* method, const std::string& why) {
    LogD3DCall(method, std::string("refused: ") + why);
    return E_INVALIDARG;
  }

  // A resource of this device, or null.
  D3D11ResourceBody* OwnResource(ID3D11Resource* resource) {
    // Comparing cores refuses resources made by another device, as well as objects that are not
    // resources at all.
    D3D11ResourceBody* body = ResourceBodyOf(resource);
    return body != nullptr && body->core() == core_ ? body : nullptr;
  }

  static bool CodeAccepted(ShaderStage stage, const void* code, SIZE_T length) {
    // Null or empty code is refused before any checker runs, so a hook never sees it.
    if (code == nullptr || length == 0) return false;
    D3D11ShaderCodeCheck check = gShaderCodeCheck.load();
    // An installed hook replaces the built-in blob check entirely rather than adding to it.
    return check != nullptr ? check(stage, code, length) : D3D11BlobAccepted(stage, code, length);
  }

  template <typename Interface>
  HRESULT MakeShader(const char* method, D3DObjectKind kind, ShaderStage stage, const void* code,
                     SIZE_T length, ID3D11ClassLinkage* linkage, const IID& iid,
                     Interface** shader) {
    if (HRESULT fault = Enter(method); fault != S_OK) return fault;
    LogD3DCall(method, length);
    // Any non-null class linkage refuses the shader.
    if (linkage != nullptr) return Refuse(method, "class linkage is not offered");
    if (!CodeAccepted(stage, code, length)) return Refuse(method, "not shader code");
    if (shader == nullptr) return S_FALSE;
    *shader = new D3D11ShaderObject<Interface>(kind, core_, stage, code, length, iid);
    return S_OK;
  }

  template <typename Interface, typename Desc, typename Describe>
  HRESULT MakeView(const char* method, D3DObjectKind kind, const IID& iid, ID3D11Resource* resource,
                   const Desc* desc, Interface** view, Describe describe) {
    if (HRESULT fault = Enter(method); fault != S_OK) return fault;
    // With no view description the logged format is 0.
    LogD3DCall(method, resource, desc != nullptr ? desc->Format : 0u);
    D3D11ResourceBody* body = OwnResource(resource);
    if (body == nullptr) return Refuse(method, "not a resource of this device");
    // The describe function fills this zeroed description from the caller's one, which may be
    // null, along with the subresource range the view covers.
    Desc made{};
    ViewRange range;
    if (std::string why = describe(*core_, body->storage(), desc, &made, &range); !why.empty()) {
      return Refuse(method, why);
    }
    if (view == nullptr) return S_FALSE;
    *view = new D3D11ViewObject<Interface, Desc>(kind, owner(), resource, body, made, range, iid);
    return S_OK;
  }

  template <typename Interface, typename Desc>
  HRESULT MakeState(const char* method, D3DObjectKind kind, const Desc* desc,
                    std::string (*check)(const Desc&), const IID& iid, Interface** state) {
    if (HRESULT fault = Enter(method); fault != S_OK) return fault;
    LogD3DCall(method);
    if (desc == nullptr) return Refuse(method, "no description");
    // Each check function returns an empty string to accept the description.
    if (std::string why = check(*desc); !why.empty()) return Refuse(method, why);
    if (state == nullptr) return S_FALSE;
    *state = new D3D11StateObject<Interface, Desc>(kind, core_, *desc, iid);
    return S_OK;
  }

  std::shared_ptr<D3D11DeviceCore> core_;
  ComRef<ID3D11DeviceContext> context_;
  UINT frameLatency_ = kDefaultFrameLatency;
};

}  // namespace

std::shared_ptr<D3D11DeviceCore> D3D11CoreOf(IUnknown* device) {
  // Any object that is not this device type, including a null pointer, yields a null core.
  auto* object = dynamic_cast<D3D11DeviceObject*>(device);
  return object != nullptr ? object->core() : nullptr;
}

// Passing null restores the built-in shader checks for every device.
void SetD3D11ShaderCodeCheck(D3D11ShaderCodeCheck check) { gShaderCodeCheck.store(check); }

HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software,
                          UINT flags, const D3D_FEATURE_LEVEL* featureLevels, UINT levelCount,
                          UINT sdkVersion, ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                          ID3D11DeviceContext** context) {
  constexpr const char* kMethod = "D3D11CreateDevice";
  LogD3DCall(kMethod, adapter, driverType, flags, levelCount);
  // Out pointers are cleared before any check so every failure leaves them null.
  if (device != nullptr) *device = nullptr;
  if (context != nullptr) *context = nullptr;
  if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
  // The SDK version must match exactly, and a software rasterizer module is never accepted.
  if (sdkVersion != D3D11_SDK_VERSION || software != nullptr) return E_INVALIDARG;
  // A null list with any count uses the defaults below, but a real list with zero entries is
  // refused.
  if (featureLevels != nullptr && levelCount == 0) return E_INVALIDARG;

  std::shared_ptr<const DeviceProfile> profile;
  int adapterIndex = 0;
  if (adapter != nullptr) {
    // With an explicit adapter the driver type must be UNKNOWN, and the adapter must be traced
    // back to a profile and index.
    if (driverType != D3D_DRIVER_TYPE_UNKNOWN) return E_INVALIDARG;
    if (!DxgiAdapterOrigin(adapter, &profile, &adapterIndex)) return E_INVALIDARG;
  } else {
    // Without an adapter, UNKNOWN is refused and every type other than HARDWARE reports as
    // unsupported.
    if (driverType == D3D_DRIVER_TYPE_UNKNOWN) return E_INVALIDARG;
    if (driverType != D3D_DRIVER_TYPE_HARDWARE) return DXGI_ERROR_UNSUPPORTED;
    profile = CurrentDeviceProfile();
    // A missing profile, or one listing no adapters, counts as having no device to offer.
    if (profile == nullptr || profile->adapters.empty()) return DXGI_ERROR_UNSUPPORTED;
  }

  static constexpr D3D_FEATURE_LEVEL kDefaultLevels[] = {
      D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
      D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};
  // The default list starts at 11_0, so by default 11_1 is never chosen even when the profile
  // supports it.
  if (featureLevels == nullptr) {
    featureLevels = kDefaultLevels;
    levelCount = static_cast<UINT>(std::size(kDefaultLevels));
  }
  D3D_FEATURE_LEVEL chosen = 0;
  // Every entry is checked even after a level was chosen, so an unknown level anywhere in the list
  // refuses the whole call.
  for (UINT i = 0; i < levelCount; ++i) {
    const D3D_FEATURE_LEVEL level = featureLevels[i];
    if (level != D3D_FEATURE_LEVEL_9_1 && level != D3D_FEATURE_LEVEL_9_2 &&
        level != D3D_FEATURE_LEVEL_9_3 && level != D3D_FEATURE_LEVEL_10_0 &&
        level != D3D_FEATURE_LEVEL_10_1 && level != D3D_FEATURE_LEVEL_11_0 &&
        level != D3D_FEATURE_LEVEL_11_1) {
      return E_INVALIDARG;
    }
    // The first entry the profile can reach wins, not the highest: for a profile at 11_0, the list
    // {10_0, 11_0} picks 10_0 and the call then fails as unsupported.
    if (chosen == 0 && level <= profile->featureLevel) chosen = level;
  }
  // The stand-in draws like an 11.0 card; anything less is a machine without
  // a usable device.
  if (chosen < D3D_FEATURE_LEVEL_11_0) return DXGI_ERROR_UNSUPPORTED;
  // The chosen level is written even when the call then returns S_FALSE.
  if (featureLevel != nullptr) *featureLevel = chosen;
  // Asking for neither a device nor a context only probes the feature level, and no device is
  // built.
  if (device == nullptr && context == nullptr) return S_FALSE;

  auto core = std::make_shared<D3D11DeviceCore>();
  // The creating thread becomes the owner the device's call checks compare against.
  core->owner = std::this_thread::get_id();
  core->featureLevel = chosen;
  core->flags = flags;
  core->adapterIndex = adapterIndex;
  core->profile = profile;
  auto* made = new D3D11DeviceObject(core);
  // The context is handed out with its own reference before the device reference is settled below.
  if (context != nullptr) made->GetImmediateContext(context);
  if (device != nullptr) {
    *device = made;
  } else {
    // When only the context was asked for, the device drops the reference it was made with instead
    // of handing it out.
    made->Release();
  }
  return S_OK;
}

}  // namespace platform
