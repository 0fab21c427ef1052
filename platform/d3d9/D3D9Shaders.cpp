// Vertex declarations and shaders of the Direct3D 9 stand-in. Shader code
// is one of our blobs (platform/d3d/ShaderBlob.h) made for Direct3D 9; as
// the platform passes code without a length, the blob's own fields give it,
// read field by field so nothing past the blob is touched.
#include <cstring>

#include "platform/d3d/ShaderFunctors.h"
#include "platform/d3d9/D3D9Objects.h"

namespace platform {

namespace {

// The length of the blob at `code`, or 0 when the fields are not a blob's.
size_t BlobLength(const uint8_t* code) {
  if (std::memcmp(code, "RZSB", 4) != 0) return 0;
  size_t at = 4;
  // An optional block marked by the bytes 0xFE 0xFF is skipped. Its next two bytes give a
  // little-endian count of 4-byte words, and the block's own 4 bytes are skipped too. For example,
  // FE FF 03 00 gives 3 words, so at moves from 4 to 4 + 4 + 12 = 20.
  if (code[at] == 0xFE && code[at + 1] == 0xFF) {
    const size_t words = code[at + 2] | (size_t{code[at + 3]} << 8);
    at += 4 + words * 4;
  }
  at += 9;  // stage to variant
  const uint8_t count = code[at++];
  // A count above kBlobMaxSignature makes the fields not a blob, and so does any entry length of 0
  // or above kBlobMaxSemantic. The walk then stops before it reads any further.
  if (count > kBlobMaxSignature) return 0;
  for (uint8_t i = 0; i < count; ++i) {
    const uint8_t length = code[at];
    if (length == 0 || length > kBlobMaxSemantic) return 0;
    // Each entry is a length byte, that many bytes, then 2 more bytes, so a length of 8 moves at
    // forward by 11.
    at += 1 + length + 2;
  }
  // The offset just past the last entry is the whole blob's length.
  return at;
}

template <typename Interface>
class D3D9ShaderObject final : public D3DObject<Interface> {
 public:
  // Each object holds a share of the core, so GetDevice can reach the core for the object's whole
  // life.
  D3D9ShaderObject(D3DObjectKind kind, std::shared_ptr<D3D9Core> core, D3D9Shader shader)
      : D3DObject<Interface>(kind, core->owner), core_(std::move(core)), shader_(std::move(shader)) {}

  const D3D9Shader& shader() const { return shader_; }

  HRESULT GetDevice(IDirect3DDevice9** device) override {
    this->Check("GetDevice");
    return GetCoreDevice(*core_, device);
  }
  // With null data only the needed size is reported. With a buffer, *size must be at least the
  // code length, and *size is not rewritten after the copy.
  HRESULT GetFunction(void* data, UINT* size) override {
    this->Check("GetFunction");
    if (size == nullptr) return D3DERR_INVALIDCALL;
    if (data == nullptr) {
      *size = static_cast<UINT>(shader_.code.size());
      return D3D_OK;
    }
    if (*size < shader_.code.size()) return D3DERR_INVALIDCALL;
    std::memcpy(data, shader_.code.data(), shader_.code.size());
    return D3D_OK;
  }

 private:
  std::shared_ptr<D3D9Core> core_;
  D3D9Shader shader_;
};

class D3D9DeclarationObject final : public D3DObject<IDirect3DVertexDeclaration9> {
 public:
  D3D9DeclarationObject(std::shared_ptr<D3D9Core> core, std::vector<D3DVERTEXELEMENT9> elements)
      : D3DObject<IDirect3DVertexDeclaration9>(D3DObjectKind::VertexDeclaration9, core->owner),
        core_(std::move(core)) {
    declaration_.elements = std::move(elements);
  }

  D3D9Declaration* declaration() { return &declaration_; }

  HRESULT GetDevice(IDirect3DDevice9** device) override {
    Check("GetDevice");
    return GetCoreDevice(*core_, device);
  }
  // The count includes the D3DDECL_END terminator, so a buffer receives elements.size() + 1
  // entries. With null elements only *count is set.
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override {
    Check("GetDeclaration");
    if (count == nullptr) return D3DERR_INVALIDCALL;
    const UINT total = static_cast<UINT>(declaration_.elements.size()) + 1;
    if (elements != nullptr) {
      std::copy(declaration_.elements.begin(), declaration_.elements.end(), elements);
      elements[total - 1] = D3DDECL_END;
    }
    *count = total;
    return D3D_OK;
  }

 private:
  std::shared_ptr<D3D9Core> core_;
  D3D9Declaration declaration_;
};

// Shader is filled only when the code is a blob for API 9 of the requested stage and a functor is
// found. Any failure notes the method name and returns false, so the caller returns nullptr.
bool MakeShader(const char* method, const DWORD* code, BlobStage stage, D3D9Shader* shader) {
  if (code == nullptr) {
    NoteD3DStandInError(method, "no code");
    return false;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(code);
  const size_t length = BlobLength(bytes);
  if (length == 0 || !ParseShaderBlob(bytes, length, &shader->blob) || shader->blob.api != 9 ||
      shader->blob.stage != stage || !FindShaderFunctor(shader->blob, &shader->functor)) {
    NoteD3DStandInError(method, "not a Direct3D 9 blob of the stage with a functor");
    return false;
  }
  // Only the measured length is kept, so GetFunction hands back exactly the blob and nothing after
  // it.
  shader->code.assign(bytes, bytes + length);
  return true;
}

}  // namespace

D3D9Declaration* DeclarationOf(IDirect3DVertexDeclaration9* declaration) {
  // Declarations not made by MakeD3D9Declaration fail the cast and give nullptr.
  auto* object = dynamic_cast<D3D9DeclarationObject*>(declaration);
  return object != nullptr ? object->declaration() : nullptr;
}

IDirect3DVertexDeclaration9* MakeD3D9Declaration(std::shared_ptr<D3D9Core> core,
                                                 std::vector<D3DVERTEXELEMENT9> elements) {
  return new D3D9DeclarationObject(std::move(core), std::move(elements));
}

// The vertex type is tried first, then the pixel type. Any other object gives nullptr, and
// ShaderFunctorOf passes that null on.
const D3D9Shader* ShaderOf(IUnknown* shader) {
  if (auto* vertex = dynamic_cast<D3D9ShaderObject<IDirect3DVertexShader9>*>(shader)) {
    return &vertex->shader();
  }
  if (auto* pixel = dynamic_cast<D3D9ShaderObject<IDirect3DPixelShader9>*>(shader)) {
    return &pixel->shader();
  }
  return nullptr;
}

const ShaderFunctor* ShaderFunctorOf(IUnknown* shader) {
  const D3D9Shader* found = ShaderOf(shader);
  return found != nullptr ? &found->functor : nullptr;
}

IDirect3DVertexShader9* MakeD3D9VertexShader(std::shared_ptr<D3D9Core> core, const DWORD* code) {
  D3D9Shader shader;
  if (!MakeShader("IDirect3DDevice9::CreateVertexShader", code, BlobStage::Vertex, &shader)) {
    return nullptr;
  }
  return new D3D9ShaderObject<IDirect3DVertexShader9>(D3DObjectKind::VertexShader9,
                                                      std::move(core), std::move(shader));
}

IDirect3DPixelShader9* MakeD3D9PixelShader(std::shared_ptr<D3D9Core> core, const DWORD* code) {
  D3D9Shader shader;
  if (!MakeShader("IDirect3DDevice9::CreatePixelShader", code, BlobStage::Pixel, &shader)) {
    return nullptr;
  }
  return new D3D9ShaderObject<IDirect3DPixelShader9>(D3DObjectKind::PixelShader9,
                                                     std::move(core), std::move(shader));
}

}  // namespace platform
