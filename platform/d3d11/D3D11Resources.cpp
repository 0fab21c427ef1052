// Resources, views, layouts and state objects of the Direct3D 11 stand-in,
// and the checks of the descriptions they are made from.
#include <algorithm>
#include <cstring>

#include "platform/d3d/Formats.h"
#include "platform/d3d11/D3D11Objects.h"
#include "platform/d3d11/D3D11StandIn.h"

namespace platform {
namespace {

// Every texture row is padded to this many bytes, both in layout and in the size estimate.
constexpr UINT kRowAlignment = 16;

// Rounds up to a multiple: AlignUp(20, 16) = 32 and AlignUp(32, 16) = 32.
UINT AlignUp(UINT value, UINT alignment) { return (value + alignment - 1) / alignment * alignment; }

// The length of a full mip chain: halve the largest dimension until it reaches 1. For 256×64×1,
// 256 takes eight halvings, giving 9 levels; 1×1×1 gives 1.
UINT FullMipCount(UINT width, UINT height, UINT depth) {
  UINT largest = std::max({width, height, depth});
  UINT levels = 1;
  while (largest > 1) {
    largest /= 2;
    ++levels;
  }
  return levels;
}

// Why a resource's usage and CPU access do not go together, or "".
std::string CheckUsage(D3D11_USAGE usage, UINT cpuAccess, UINT bindFlags) {
  // The bind flags through which the GPU writes, which immutable and dynamic resources may not
  // have.
  const UINT outputs = D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL |
                       D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_STREAM_OUTPUT;
  // Default takes no CPU access. Immutable takes no CPU access and no GPU output. Dynamic takes
  // exactly CPU write. Staging takes no bind flags, and CPU read, write or both with no other bit.
  // Any other usage is refused.
  switch (usage) {
    case D3D11_USAGE_DEFAULT:
      return cpuAccess == 0 ? "" : "default usage allows no CPU access";
    case D3D11_USAGE_IMMUTABLE:
      if (cpuAccess != 0) return "immutable usage allows no CPU access";
      return (bindFlags & outputs) == 0 ? "" : "immutable resources cannot be written by the GPU";
    case D3D11_USAGE_DYNAMIC:
      if (cpuAccess != D3D11_CPU_ACCESS_WRITE) return "dynamic usage needs CPU write access only";
      return (bindFlags & outputs) == 0 ? "" : "dynamic resources cannot be written by the GPU";
    case D3D11_USAGE_STAGING:
      if (bindFlags != 0) return "staging resources cannot be bound";
      return (cpuAccess & (D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE)) != 0 &&
                     (cpuAccess & ~(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE)) == 0
                 ? ""
                 : "staging usage needs CPU access";
    default:
      return "unknown usage";
  }
}

// Why a texture's bind flags do not fit its format, or "".
std::string CheckTextureBinding(const D3D11DeviceCore& core, UINT format, UINT bindFlags) {
  const UINT known = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET |
                     D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_UNORDERED_ACCESS;
  // Only shader-resource, render-target, depth-stencil and unordered-access bits are allowed; a
  // texture with any other bit is refused before the format is looked at.
  if ((bindFlags & ~known) != 0) return "bind flags a texture cannot have";
  // For a typeless format, this is the combined support of its typed family members.
  const UINT support = core.FormatSupport(format);
  if ((bindFlags & D3D11_BIND_RENDER_TARGET) != 0 && (bindFlags & D3D11_BIND_DEPTH_STENCIL) != 0) {
    return "render target and depth stencil at once";
  }
  if ((bindFlags & D3D11_BIND_RENDER_TARGET) != 0 &&
      (support & D3D11_FORMAT_SUPPORT_RENDER_TARGET) == 0) {
    return "the format cannot be a render target";
  }
  if ((bindFlags & D3D11_BIND_DEPTH_STENCIL) != 0 &&
      (support & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL) == 0) {
    return "the format cannot be a depth stencil";
  }
  // Being a shader resource needs either load or sample support.
  if ((bindFlags & D3D11_BIND_SHADER_RESOURCE) != 0 &&
      (support & (D3D11_FORMAT_SUPPORT_SHADER_LOAD | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE)) == 0) {
    return "shaders cannot read the format";
  }
  return "";
}

// The one format rule of views: the resource's own format, or, for a
// typeless resource, a typed member of its family.
bool ViewFormatFits(UINT resourceFormat, UINT viewFormat) {
  // A typeless resource can be viewed only through a typed member of its family, never through its
  // own typeless format.
  if (viewFormat == resourceFormat) return !IsTypelessFormat(viewFormat);
  return IsTypelessFormat(resourceFormat) && !IsTypelessFormat(viewFormat) &&
         SameFormatFamily(resourceFormat, viewFormat);
}

// A mip range of a view: -1 levels means the rest.
bool MipRange(UINT first, UINT count, UINT available, UINT* resolved) {
  // For example, first 2, count 0xffffffff and 5 levels resolve to 3 levels, while first 2 with
  // count 4 is refused. A count of zero is also refused.
  if (first >= available) return false;
  if (count == 0xffffffffu) count = available - first;
  if (count == 0 || count > available - first) return false;
  *resolved = count;
  return true;
}

// Comparing count with available − first, which first < available keeps from wrapping, avoids
// forming first + count.
bool SliceRange(UINT first, UINT count, UINT available) {
  return count != 0 && first < available && count <= available - first;
}

}  // namespace

// With no profile, nothing is supported. A typeless format ORs the support of every other format
// in its family, so a family with no typed members in the profile gives 0.
UINT D3D11DeviceCore::FormatSupport(UINT format) const {
  if (profile == nullptr) return 0;
  if (!IsTypelessFormat(format)) {
    auto found = profile->formats.find(format);
    return found != profile->formats.end() ? found->second.support : 0;
  }
  UINT support = 0;
  for (const auto& [member, caps] : profile->formats) {
    if (member != format && SameFormatFamily(member, format)) support |= caps.support;
  }
  return support;
}

// qualityLevels is indexed by the sample count itself, which the first test keeps between 1 and
// the maximum. A typeless format takes the highest count offered by any member of its family.
UINT D3D11DeviceCore::QualityLevels(UINT format, UINT sampleCount) const {
  if (profile == nullptr || sampleCount == 0 || sampleCount > D3D11_MAX_MULTISAMPLE_SAMPLE_COUNT) {
    return 0;
  }
  auto levelsOf = [&](UINT member) -> UINT {
    auto found = profile->formats.find(member);
    return found != profile->formats.end() ? found->second.qualityLevels[sampleCount] : 0;
  };
  if (!IsTypelessFormat(format)) return levelsOf(format);
  UINT levels = 0;
  for (const auto& [member, caps] : profile->formats) {
    if (member != format && SameFormatFamily(member, format))
      levels = std::max(levels, levelsOf(member));
  }
  return levels;
}

// True while any subresource has a map type other than 0.
bool ResourceStorage::AnyMapped() const {
  return std::any_of(mapped.begin(), mapped.end(), [](D3D11_MAP type) { return type != 0; });
}

// A buffer is one subresource of width bytes. Texture subresources are laid out slice by slice
// with mips inside: for 2 mips and 2 slices the order is (s0, m0), (s0, m1), (s1, m0), (s1, m1),
// the same index order that D3D11ViewBody::Subresource uses.
void LayOutStorage(ResourceStorage* storage) {
  storage->subresources.clear();
  size_t offset = 0;
  if (storage->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
    SubresourceLayout layout;
    layout.width = storage->width;
    layout.height = 1;
    layout.rowPitch = layout.depthPitch = storage->width;
    layout.rows = 1;
    storage->subresources.push_back(layout);
    offset = storage->width;
  } else {
    for (UINT slice = 0; slice < storage->arraySize; ++slice) {
      for (UINT mip = 0; mip < storage->mipLevels; ++mip) {
        SubresourceLayout layout;
        layout.offset = offset;
        // Each level halves its size but never goes below 1; a width of 5 gives 5, 2, 1.
        layout.width = std::max(1u, storage->width >> mip);
        layout.height = std::max(1u, storage->height >> mip);
        layout.depth = std::max(1u, storage->depth >> mip);
        // The pitch is rounded up to 16 bytes, so a row can hold unused padding. rows counts block
        // rows for block formats.
        layout.rowPitch = AlignUp(RowBytes(storage->format, layout.width), kRowAlignment);
        layout.rows = RowCount(storage->format, layout.height);
        layout.depthPitch = layout.rowPitch * layout.rows;
        offset += size_t{layout.depthPitch} * layout.depth;
        storage->subresources.push_back(layout);
      }
    }
  }
  // The bytes are replaced as a whole and zeroed, and every map state is reset, so laying out
  // again discards any contents.
  storage->bytes = ZeroedBytes(offset);
  storage->mapped.assign(storage->subresources.size(), 0);
}

D3D11ResourceBody* ResourceBodyOf(ID3D11Resource* resource) {
  return dynamic_cast<D3D11ResourceBody*>(resource);
}

D3D11ViewBody* ViewBodyOf(ID3D11View* view) { return dynamic_cast<D3D11ViewBody*>(view); }

// A null output pointer is ignored. Once the device object has ended, the output is set to null.
void GetCoreDevice(const D3D11DeviceCore& core, ID3D11Device** device) {
  if (device == nullptr) return;
  *device = core.device;
  if (*device != nullptr) (*device)->AddRef();
}

// --- Resources ---

D3D11BufferObject::D3D11BufferObject(std::shared_ptr<D3D11DeviceCore> core)
    : D3D11ResourceObject(D3DObjectKind::Buffer, std::move(core), IID_ID3D11Buffer) {}

// The description is rebuilt from the storage; the structure stride comes from the object's own
// field.
void D3D11BufferObject::GetDesc(D3D11_BUFFER_DESC* desc) {
  Check("GetDesc");
  if (desc == nullptr) return;
  const ResourceStorage& s = storage();
  *desc =
      D3D11_BUFFER_DESC{s.width, s.usage, s.bindFlags, s.cpuAccess, s.miscFlags, structureStride};
}

D3D11Texture2DObject::D3D11Texture2DObject(std::shared_ptr<D3D11DeviceCore> core)
    : D3D11ResourceObject(D3DObjectKind::Texture2D, std::move(core), IID_ID3D11Texture2D) {}

void D3D11Texture2DObject::GetDesc(D3D11_TEXTURE2D_DESC* desc) {
  Check("GetDesc");
  if (desc == nullptr) return;
  const ResourceStorage& s = storage();
  *desc = D3D11_TEXTURE2D_DESC{s.width,   s.height, s.mipLevels, s.arraySize, s.format,
                               s.samples, s.usage,  s.bindFlags, s.cpuAccess, s.miscFlags};
}

D3D11Texture3DObject::D3D11Texture3DObject(std::shared_ptr<D3D11DeviceCore> core)
    : D3D11ResourceObject(D3DObjectKind::Texture3D, std::move(core), IID_ID3D11Texture3D) {}

void D3D11Texture3DObject::GetDesc(D3D11_TEXTURE3D_DESC* desc) {
  Check("GetDesc");
  if (desc == nullptr) return;
  const ResourceStorage& s = storage();
  *desc = D3D11_TEXTURE3D_DESC{s.width, s.height,    s.depth,     s.mipLevels, s.format,
                               s.usage, s.bindFlags, s.cpuAccess, s.miscFlags};
}

// Each test returns the first reason it finds, in order: size, array size, format, mips, blocks,
// samples, cube, misc flags, dynamic usage, then usage and binding.
std::string CheckTexture2DDesc(const D3D11DeviceCore& core, const D3D11_TEXTURE2D_DESC& desc) {
  if (desc.Width == 0 || desc.Height == 0 || desc.Width > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
      desc.Height > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION) {
    return "size out of range";
  }
  if (desc.ArraySize == 0 || desc.ArraySize > D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION) {
    return "array size out of range";
  }
  const UINT support = core.FormatSupport(desc.Format);
  if (FindFormat(desc.Format) == nullptr || (support & D3D11_FORMAT_SUPPORT_TEXTURE2D) == 0) {
    return "the format cannot make a 2D texture";
  }
  // A MipLevels of 0 never exceeds the count and so passes; it stands for the full chain.
  if (desc.MipLevels > FullMipCount(desc.Width, desc.Height, 1)) return "too many mip levels";
  if (IsBlockFormat(desc.Format) && (desc.Width % 4 != 0 || desc.Height % 4 != 0)) {
    return "block formats need sizes in whole blocks";
  }
  const UINT count = desc.SampleDesc.Count;
  if (count == 0 || count > D3D11_MAX_MULTISAMPLE_SAMPLE_COUNT) return "sample count out of range";
  if (count == 1 && desc.SampleDesc.Quality != 0) return "quality without multisampling";
  if (count > 1) {
    // The quality must be below the number of levels offered, so a format offering 0 levels
    // refuses every quality.
    if (desc.SampleDesc.Quality >= core.QualityLevels(desc.Format, count)) {
      return "the format does not offer that sample count and quality";
    }
    if (desc.MipLevels != 1) return "multisampled textures have one mip level";
    if (desc.Usage != D3D11_USAGE_DEFAULT) return "multisampled textures have default usage";
  }
  if ((desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0) {
    // Each cube takes six slices of square faces, so 12 slices make two cubes.
    if (desc.ArraySize % 6 != 0 || desc.Width != desc.Height)
      return "a cube needs square faces by six";
    if ((support & D3D11_FORMAT_SUPPORT_TEXTURECUBE) == 0) return "the format cannot make a cube";
    if (count > 1) return "a cube cannot be multisampled";
  }
  const UINT knownMisc = D3D11_RESOURCE_MISC_TEXTURECUBE | D3D11_RESOURCE_MISC_GENERATE_MIPS |
                         D3D11_RESOURCE_MISC_SHARED;
  if ((desc.MiscFlags & ~knownMisc) != 0) return "unknown misc flags";
  // Generated mips need both render-target and shader-resource binding; either one alone is
  // refused.
  if ((desc.MiscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS) != 0 &&
      (desc.BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE)) !=
          (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE)) {
    return "generated mips need render-target and shader-resource binding";
  }
  if (desc.Usage == D3D11_USAGE_DYNAMIC && (desc.MipLevels != 1 || desc.ArraySize != 1)) {
    return "dynamic textures have one mip level and one slice";
  }
  // The binding check runs only when the usage check passes, so only one reason is reported.
  std::string why = CheckUsage(desc.Usage, desc.CPUAccessFlags, desc.BindFlags);
  if (why.empty()) why = CheckTextureBinding(core, desc.Format, desc.BindFlags);
  return why;
}

namespace {

// Why a 3D texture description cannot be made, or "".
std::string CheckTexture3DDesc(const D3D11DeviceCore& core, const D3D11_TEXTURE3D_DESC& desc) {
  // One limit covers all three dimensions.
  const UINT limit = D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION;
  if (desc.Width == 0 || desc.Height == 0 || desc.Depth == 0 || desc.Width > limit ||
      desc.Height > limit || desc.Depth > limit) {
    return "size out of range";
  }
  if (FindFormat(desc.Format) == nullptr ||
      (core.FormatSupport(desc.Format) & D3D11_FORMAT_SUPPORT_TEXTURE3D) == 0) {
    return "the format cannot make a 3D texture";
  }
  if (desc.MipLevels > FullMipCount(desc.Width, desc.Height, desc.Depth))
    return "too many mip levels";
  if (IsBlockFormat(desc.Format) && (desc.Width % 4 != 0 || desc.Height % 4 != 0)) {
    return "block formats need sizes in whole blocks";
  }
  // 3D textures cannot be depth-stencil targets, and of the misc flags they may have only mip
  // generation.
  if ((desc.BindFlags & D3D11_BIND_DEPTH_STENCIL) != 0) return "a 3D texture cannot hold depth";
  if ((desc.MiscFlags & ~D3D11_RESOURCE_MISC_GENERATE_MIPS) != 0)
    return "misc flags a 3D texture cannot have";
  if (desc.Usage == D3D11_USAGE_DYNAMIC && desc.MipLevels != 1)
    return "dynamic textures have one mip level";
  std::string why = CheckUsage(desc.Usage, desc.CPUAccessFlags, desc.BindFlags);
  if (why.empty()) why = CheckTextureBinding(core, desc.Format, desc.BindFlags);
  return why;
}

}  // namespace

// Builds the storage directly from the description, without running CheckTexture2DDesc. Adopt
// takes over the reference of the new object.
ComRef<D3D11Texture2DObject> MakeTexture2D(const std::shared_ptr<D3D11DeviceCore>& core,
                                           const D3D11_TEXTURE2D_DESC& desc) {
  auto texture = ComRef<D3D11Texture2DObject>::Adopt(new D3D11Texture2DObject(core));
  ResourceStorage& s = texture->storage();
  s.dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
  s.format = desc.Format;
  s.width = desc.Width;
  s.height = desc.Height;
  // A MipLevels of 0 stands for the full chain, as in the device's creation.
  s.mipLevels = desc.MipLevels != 0 ? desc.MipLevels : FullMipCount(desc.Width, desc.Height, 1);
  s.arraySize = desc.ArraySize;
  s.samples = desc.SampleDesc;
  s.usage = desc.Usage;
  s.bindFlags = desc.BindFlags;
  s.cpuAccess = desc.CPUAccessFlags;
  s.miscFlags = desc.MiscFlags;
  LayOutStorage(&s);
  return texture;
}

// --- Creation through the device (called by D3D11Device.cpp) ---

// Why the initial data cannot fill the storage, or "" after copying it in.
std::string FillInitialData(ResourceStorage* storage, const D3D11_SUBRESOURCE_DATA* data) {
  // With no initial data, only immutable resources are refused; any other resource stays zeroed.
  if (data == nullptr) {
    return storage->usage == D3D11_USAGE_IMMUTABLE ? "immutable resources need initial data" : "";
  }
  // data holds one entry per subresource in the storage's order. Every entry is checked before any
  // copy, so a refusal leaves the storage as it was.
  for (UINT sub = 0; sub < storage->SubresourceCount(); ++sub) {
    const SubresourceLayout& layout = storage->subresources[sub];
    const D3D11_SUBRESOURCE_DATA& source = data[sub];
    if (source.pSysMem == nullptr) return "initial data without memory";
    const UINT rowBytes = storage->dimension == D3D11_RESOURCE_DIMENSION_BUFFER
                              ? layout.width
                              : RowBytes(storage->format, layout.width);
    // The row pitch is checked only when there is more than one row, and the slice pitch only when
    // there is more than one slice.
    if (layout.rows > 1 && source.SysMemPitch < rowBytes) return "initial data pitch too small";
    if (layout.depth > 1 && source.SysMemSlicePitch < rowBytes * layout.rows) {
      return "initial data slice pitch too small";
    }
  }
  for (UINT sub = 0; sub < storage->SubresourceCount(); ++sub) {
    const SubresourceLayout& layout = storage->subresources[sub];
    const D3D11_SUBRESOURCE_DATA& source = data[sub];
    const UINT rowBytes = storage->dimension == D3D11_RESOURCE_DIMENSION_BUFFER
                              ? layout.width
                              : RowBytes(storage->format, layout.width);
    const auto* from = static_cast<const uint8_t*>(source.pSysMem);
    // Each row copies only its real bytes, so padding past rowBytes stays zero.
    for (UINT z = 0; z < layout.depth; ++z) {
      for (UINT row = 0; row < layout.rows; ++row) {
        std::memcpy(
            storage->Data(sub) + size_t{z} * layout.depthPitch + size_t{row} * layout.rowPitch,
            from + size_t{z} * source.SysMemSlicePitch + size_t{row} * source.SysMemPitch,
            rowBytes);
      }
    }
  }
  return "";
}

std::string DescribeBuffer(const D3D11_BUFFER_DESC& desc, ResourceStorage* storage) {
  // The largest buffer is 128 MiB.
  constexpr UINT kLargestBuffer = 128u << 20;
  if (desc.ByteWidth == 0 || desc.ByteWidth > kLargestBuffer) return "size out of range";
  const UINT known = D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER |
                     D3D11_BIND_CONSTANT_BUFFER | D3D11_BIND_SHADER_RESOURCE |
                     D3D11_BIND_STREAM_OUTPUT | D3D11_BIND_UNORDERED_ACCESS;
  if ((desc.BindFlags & ~known) != 0) return "bind flags a buffer cannot have";
  // A constant buffer takes no other binding, and its size must be whole 16-byte constants: at
  // most D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT × 16 bytes.
  if ((desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER) != 0) {
    if (desc.BindFlags != D3D11_BIND_CONSTANT_BUFFER)
      return "a constant buffer binds as nothing else";
    if (desc.ByteWidth % 16 != 0 || desc.ByteWidth > D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT * 16) {
      return "constant buffer size must be whole 16-byte constants, at most 4096";
    }
  }
  std::string why = CheckUsage(desc.Usage, desc.CPUAccessFlags, desc.BindFlags);
  if (!why.empty()) return why;
  // The storage is written only after every check passes, and only these description fields are
  // set.
  storage->dimension = D3D11_RESOURCE_DIMENSION_BUFFER;
  storage->width = desc.ByteWidth;
  storage->usage = desc.Usage;
  storage->bindFlags = desc.BindFlags;
  storage->cpuAccess = desc.CPUAccessFlags;
  storage->miscFlags = desc.MiscFlags;
  return "";
}

std::string DescribeTexture3D(const D3D11DeviceCore& core, const D3D11_TEXTURE3D_DESC& desc,
                              ResourceStorage* storage) {
  std::string why = CheckTexture3DDesc(core, desc);
  if (!why.empty()) return why;
  storage->dimension = D3D11_RESOURCE_DIMENSION_TEXTURE3D;
  storage->format = desc.Format;
  storage->width = desc.Width;
  storage->height = desc.Height;
  storage->depth = desc.Depth;
  // A MipLevels of 0 is the full chain over all three dimensions.
  storage->mipLevels =
      desc.MipLevels != 0 ? desc.MipLevels : FullMipCount(desc.Width, desc.Height, desc.Depth);
  storage->usage = desc.Usage;
  storage->bindFlags = desc.BindFlags;
  storage->cpuAccess = desc.CPUAccessFlags;
  storage->miscFlags = desc.MiscFlags;
  return "";
}

// Bytes a described resource would need, to refuse sizes no test or game uses.
size_t StorageBytes(const ResourceStorage& storage) {
  // Gives the same total as the offsets LayOutStorage adds up, without building the layout. A
  // buffer takes its width. A texture sums every mip level once, then multiplies by the slice
  // count, because every slice has the same mip sizes.
  if (storage.dimension == D3D11_RESOURCE_DIMENSION_BUFFER) return storage.width;
  size_t total = 0;
  for (UINT mip = 0; mip < storage.mipLevels; ++mip) {
    const UINT w = std::max(1u, storage.width >> mip);
    const UINT h = std::max(1u, storage.height >> mip);
    const UINT d = std::max(1u, storage.depth >> mip);
    total += size_t{AlignUp(RowBytes(storage.format, w), kRowAlignment)} *
             RowCount(storage.format, h) * d;
  }
  return total * storage.arraySize;
}

// --- Views ---

std::string DescribeShaderResourceView(const ResourceStorage& s,
                                       const D3D11_SHADER_RESOURCE_VIEW_DESC* given,
                                       D3D11_SHADER_RESOURCE_VIEW_DESC* desc, ViewRange* view) {
  // Buffers cannot be viewed here, and the resource must have been bound for shaders.
  if (s.dimension == D3D11_RESOURCE_DIMENSION_BUFFER) return "buffer views are not offered";
  if ((s.bindFlags & D3D11_BIND_SHADER_RESOURCE) == 0)
    return "the resource is not bound for shaders";
  D3D11_SHADER_RESOURCE_VIEW_DESC d{};
  // A given description is copied. Without one, the view covers the whole resource, with a
  // dimension chosen by its shape: 3D, multisampled, array, or plain 2D.
  if (given != nullptr) {
    d = *given;
  } else {
    d.Format = s.format;
    if (s.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D) {
      d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
      d.Texture3D = {0, s.mipLevels};
    } else if (s.samples.Count > 1) {
      d.ViewDimension =
          s.arraySize > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY : D3D11_SRV_DIMENSION_TEXTURE2DMS;
      d.Texture2DMSArray = {0, s.arraySize};
    } else if (s.arraySize > 1) {
      d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
      d.Texture2DArray = {0, s.mipLevels, 0, s.arraySize};
    } else {
      d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
      d.Texture2D = {0, s.mipLevels};
    }
  }
  // The format is checked after the default is filled, so a typeless resource without a given
  // description is refused.
  if (!ViewFormatFits(s.format, d.Format)) return "the view format does not fit the resource";
  const bool is2D = s.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D;
  const bool multisampled = s.samples.Count > 1;
  view->format = d.Format;
  // Each case checks that the dimension fits the resource and that the range is inside it. The
  // resolved mip count is written back, so the kept description holds a real count instead of
  // 0xffffffff.
  switch (d.ViewDimension) {
    case D3D11_SRV_DIMENSION_TEXTURE2D:
      if (!is2D || multisampled) return "dimension does not fit the resource";
      if (!MipRange(d.Texture2D.MostDetailedMip, d.Texture2D.MipLevels, s.mipLevels,
                    &view->mipCount)) {
        return "mip range out of the resource";
      }
      d.Texture2D.MipLevels = view->mipCount;
      view->firstMip = d.Texture2D.MostDetailedMip;
      break;
    case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
      if (!is2D || multisampled) return "dimension does not fit the resource";
      if (!MipRange(d.Texture2DArray.MostDetailedMip, d.Texture2DArray.MipLevels, s.mipLevels,
                    &view->mipCount) ||
          !SliceRange(d.Texture2DArray.FirstArraySlice, d.Texture2DArray.ArraySize, s.arraySize)) {
        return "range out of the resource";
      }
      d.Texture2DArray.MipLevels = view->mipCount;
      view->firstMip = d.Texture2DArray.MostDetailedMip;
      view->firstSlice = d.Texture2DArray.FirstArraySlice;
      view->sliceCount = d.Texture2DArray.ArraySize;
      break;
    // A multisampled view keeps the default range: mip 0, one mip, slice 0, one slice.
    case D3D11_SRV_DIMENSION_TEXTURE2DMS:
      if (!is2D || !multisampled) return "dimension does not fit the resource";
      break;
    case D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY:
      if (!is2D || !multisampled ||
          !SliceRange(d.Texture2DMSArray.FirstArraySlice, d.Texture2DMSArray.ArraySize,
                      s.arraySize)) {
        return "dimension does not fit the resource";
      }
      view->firstSlice = d.Texture2DMSArray.FirstArraySlice;
      view->sliceCount = d.Texture2DMSArray.ArraySize;
      break;
    case D3D11_SRV_DIMENSION_TEXTURECUBE:
      if (!is2D || !s.IsCube()) return "dimension does not fit the resource";
      if (!MipRange(d.TextureCube.MostDetailedMip, d.TextureCube.MipLevels, s.mipLevels,
                    &view->mipCount)) {
        return "mip range out of the resource";
      }
      d.TextureCube.MipLevels = view->mipCount;
      view->firstMip = d.TextureCube.MostDetailedMip;
      // A cube view sees six slices from slice 0, that is, the first cube only.
      view->sliceCount = 6;
      break;
    case D3D11_SRV_DIMENSION_TEXTURE3D:
      if (s.dimension != D3D11_RESOURCE_DIMENSION_TEXTURE3D)
        return "dimension does not fit the resource";
      if (!MipRange(d.Texture3D.MostDetailedMip, d.Texture3D.MipLevels, s.mipLevels,
                    &view->mipCount)) {
        return "mip range out of the resource";
      }
      d.Texture3D.MipLevels = view->mipCount;
      view->firstMip = d.Texture3D.MostDetailedMip;
      break;
    default:
      return "unknown view dimension";
  }
  *desc = d;
  return "";
}

namespace {

// The numbers an output view's kind gives its plain, array and
// multisampled dimensions.
struct OutputDimensions {
  // The ViewDimension values the view's kind uses for a plain, an array and a multisampled view.
  UINT plain;
  UINT array;
  UINT multisampled;
};

// Render-target and depth-stencil views alike: one mip level of a 2D
// texture, of a range of its slices, or its multisampled whole.
template <typename Desc, typename FormatCheck>
std::string DescribeOutputView(const ResourceStorage& s, const Desc* given, Desc* desc,
                               ViewRange* view, OutputDimensions dimensions,
                               FormatCheck formatRefusal) {
  // Without a given description, the view covers mip 0 of the whole resource: the array default
  // {0, 0, arraySize} is mip slice 0, first slice 0, all slices.
  Desc d{};
  if (given != nullptr) {
    d = *given;
  } else {
    d.Format = s.format;
    if (s.samples.Count > 1) {
      d.ViewDimension = dimensions.multisampled;
    } else if (s.arraySize > 1) {
      d.ViewDimension = dimensions.array;
      d.Texture2DArray = {0, 0, s.arraySize};
    } else {
      d.ViewDimension = dimensions.plain;
    }
  }
  // The format is refused before the dimension is looked at.
  if (std::string why = formatRefusal(d); !why.empty()) return why;
  view->format = d.Format;
  if (d.ViewDimension == dimensions.plain) {
    // A plain view needs a single-sample resource of one slice and a mip slice inside the chain.
    if (s.samples.Count > 1 || s.arraySize > 1 || d.Texture2D.MipSlice >= s.mipLevels) {
      return "dimension does not fit the resource";
    }
    view->firstMip = d.Texture2D.MipSlice;
  } else if (d.ViewDimension == dimensions.array) {
    if (s.samples.Count > 1 || d.Texture2DArray.MipSlice >= s.mipLevels ||
        !SliceRange(d.Texture2DArray.FirstArraySlice, d.Texture2DArray.ArraySize, s.arraySize)) {
      return "dimension does not fit the resource";
    }
    view->firstMip = d.Texture2DArray.MipSlice;
    view->firstSlice = d.Texture2DArray.FirstArraySlice;
    view->sliceCount = d.Texture2DArray.ArraySize;
  } else if (d.ViewDimension == dimensions.multisampled) {
    // A multisampled view needs a multisampled resource of one slice; it takes the default range.
    if (s.samples.Count <= 1 || s.arraySize > 1) return "dimension does not fit the resource";
  } else {
    return "unknown view dimension";
  }
  *desc = d;
  return "";
}

}  // namespace

std::string DescribeRenderTargetView(const D3D11DeviceCore& core, const ResourceStorage& s,
                                     const D3D11_RENDER_TARGET_VIEW_DESC* given,
                                     D3D11_RENDER_TARGET_VIEW_DESC* desc, ViewRange* view) {
  // Render targets must be 2D textures bound as render targets, and the view format must fit the
  // resource and support drawing.
  if (s.dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D) return "only 2D textures are drawn into";
  if ((s.bindFlags & D3D11_BIND_RENDER_TARGET) == 0) return "the resource is not a render target";
  return DescribeOutputView(
      s, given, desc, view,
      {D3D11_RTV_DIMENSION_TEXTURE2D, D3D11_RTV_DIMENSION_TEXTURE2DARRAY,
       D3D11_RTV_DIMENSION_TEXTURE2DMS},
      [&](const D3D11_RENDER_TARGET_VIEW_DESC& d) -> std::string {
        if (!ViewFormatFits(s.format, d.Format) ||
            (core.FormatSupport(d.Format) & D3D11_FORMAT_SUPPORT_RENDER_TARGET) == 0) {
          return "the view format cannot be drawn into";
        }
        return "";
      });
}

std::string DescribeDepthStencilView(const ResourceStorage& s,
                                     const D3D11_DEPTH_STENCIL_VIEW_DESC* given,
                                     D3D11_DEPTH_STENCIL_VIEW_DESC* desc, ViewRange* view) {
  if (s.dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D) return "only 2D textures hold depth";
  if ((s.bindFlags & D3D11_BIND_DEPTH_STENCIL) == 0) return "the resource is not a depth stencil";
  return DescribeOutputView(
      s, given, desc, view,
      {D3D11_DSV_DIMENSION_TEXTURE2D, D3D11_DSV_DIMENSION_TEXTURE2DARRAY,
       D3D11_DSV_DIMENSION_TEXTURE2DMS},
      [&](const D3D11_DEPTH_STENCIL_VIEW_DESC& d) -> std::string {
        // The view format must fit the resource and hold depth; Flags values above 3 are refused.
        if (!ViewFormatFits(s.format, d.Format) || !IsDepthFormat(d.Format)) {
          return "the view format holds no depth";
        }
        return d.Flags > 3 ? "unknown flags" : "";
      });
}

// --- Input layouts ---

D3D11InputLayoutObject::D3D11InputLayoutObject(std::shared_ptr<D3D11DeviceCore> core,
                                               const D3D11_INPUT_ELEMENT_DESC* given, UINT count,
                                               const void* signatureCode, SIZE_T codeLength)
    : D3DObject<ID3D11InputLayout>(D3DObjectKind::InputLayout, core->owner),
      signatureCode(static_cast<const uint8_t*>(signatureCode),
                    static_cast<const uint8_t*>(signatureCode) + codeLength),
      core_(std::move(core)) {
  // The vector is sized before any element is filled, so it does not move while the names are
  // copied.
  elements.resize(count);
  for (UINT i = 0; i < count; ++i) {
    // The name is copied, so the caller's strings need not outlive the layout.
    elements[i].semanticName = given[i].SemanticName;
    elements[i].desc = given[i];
  }
  // Names point into the strings only once the vector no longer moves.
  for (InputElement& element : elements) element.desc.SemanticName = element.semanticName.c_str();
}

// Hands out the device through the shared core, with a reference.
void D3D11InputLayoutObject::GetDevice(ID3D11Device** device) {
  Check("GetDevice");
  GetCoreDevice(*core_, device);
}

// Besides IUnknown, which AnswerAmong is expected to handle, it answers only the layout and
// device-child interfaces.
void* D3D11InputLayoutObject::Answer(const IID& iid) {
  return AnswerAmong(iid, {&IID_ID3D11InputLayout, &IID_ID3D11DeviceChild});
}

// --- Read-back ---

bool ReadSubresourceRGBA8(ID3D11Resource* resource, UINT subresource, Rgba8Image* image) {
  // Buffers, null pointers and subresources out of range give false. The layout's row count is
  // passed along, so block formats are read by block rows.
  D3D11ResourceBody* body = ResourceBodyOf(resource);
  if (body == nullptr || image == nullptr) return false;
  ResourceStorage& s = body->storage();
  if (s.dimension == D3D11_RESOURCE_DIMENSION_BUFFER || subresource >= s.SubresourceCount()) {
    return false;
  }
  const SubresourceLayout& layout = s.subresources[subresource];
  TextureLevel level{s.Data(subresource), layout.width, layout.height, layout.depth,
                     layout.rowPitch, layout.depthPitch};
  return ReadLevelRGBA8(s.format, level, layout.rows, image);
}

}  // namespace platform
