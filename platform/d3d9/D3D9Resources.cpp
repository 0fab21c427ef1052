// Surfaces, textures, volumes and buffers of the Direct3D 9 stand-in: real
// bytes per level, locks that follow the pool and usage rules, and surfaces
// and volumes of a texture's levels that keep their texture alive.
#include <algorithm>
#include <cstring>

#include "platform/d3d/Formats.h"
#include "platform/d3d/Sampling.h"
#include "platform/d3d9/D3D9Objects.h"
#include "platform/gdi/Dib.h"
#include "platform/gdi/Gdi.h"

namespace platform {
namespace {

// Formats the devices keep but Formats.h does not read.
struct OwnSize {
  // A format whose element size is given here rather than by Formats.h; D3D9ElementBytes checks
  // this table first.
  D3DFORMAT format;
  UINT bytes;
};
constexpr OwnSize kOwnSizes[] = {
    {D3DFMT_P8, 1},           {D3DFMT_A8P8, 2},         {D3DFMT_V8U8, 2},
    {D3DFMT_L6V5U5, 2},       {D3DFMT_X8L8V8U8, 4},     {D3DFMT_Q8W8V8U8, 4},
    {D3DFMT_V16U16, 4},       {D3DFMT_A2W10V10U10, 4},  {D3DFMT_Q16W16V16U16, 8},
    {D3DFMT_D15S1, 2},        {D3DFMT_D24FS8, 4},       {D3DFMT_VERTEXDATA, 1},
    {D3DFMT_INDEX16, 2},      {D3DFMT_INDEX32, 4},
};

// A rectangle inside the level, whole blocks for block formats; null: all.
bool LockArea(const D3D9Storage& storage, const D3D9Level& level, const RECT* rect,
              RECT* area) {
  *area = RECT{0, 0, static_cast<LONG>(level.width), static_cast<LONG>(level.height)};
  // A null rectangle locks the whole level.
  if (rect == nullptr) return true;
  // The rectangle must be non-empty and inside the level; e.g. right equal to the width is
  // allowed, right one past it is not.
  if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
      rect->top >= rect->bottom || rect->right > area->right || rect->bottom > area->bottom) {
    return false;
  }
  // Block formats need left and top on a 4-texel boundary, so left 6 is refused while left 8 is
  // accepted; right and bottom are not checked for alignment.
  if (IsD3D9BlockFormat(storage.format) && ((rect->left | rect->top) & 3) != 0) return false;
  *area = *rect;
  return true;
}

// Locks one level of a lockable storage: at most one lock per level, and the returned pointer
// starts at the rectangle's first texel, or first block for block formats.
HRESULT LockLevel(const char* method, D3D9Storage& storage, D3D9Level& level, const RECT* rect,
                  D3DLOCKED_RECT* locked) {
  if (locked == nullptr) return D3DERR_INVALIDCALL;
  if (!storage.lockable) {
    NoteD3DStandInError(method, "the resource does not lock");
    return D3DERR_INVALIDCALL;
  }
  if (level.locked) {
    NoteD3DStandInError(method, "already locked");
    return D3DERR_INVALIDCALL;
  }
  RECT area;
  if (!LockArea(storage, level, rect, &area)) {
    NoteD3DStandInError(method, "the rectangle is outside the level");
    return D3DERR_INVALIDCALL;
  }
  const bool block = IsD3D9BlockFormat(storage.format);
  // For a block format row and column count 4x4 blocks, so top 8 is block row 2.
  const size_t row = block ? size_t(area.top / 4) : size_t(area.top);
  const size_t column = block ? size_t(area.left / 4) : size_t(area.left);
  level.locked = true;
  locked->Pitch = static_cast<INT>(level.rowPitch);
  // e.g. a 4-byte format with pitch 256, left 8 and top 2 gives an offset of 2 * 256 + 8 * 4 =
  // 544; flags are not used.
  locked->pBits = level.bytes.data() + row * level.rowPitch +
                  column * D3D9ElementBytes(storage.format);
  return D3D_OK;
}

// Clears the level's lock flag; the locked area is not kept, so nothing else is undone.
HRESULT UnlockLevel(const char* method, D3D9Level& level) {
  if (!level.locked) {
    NoteD3DStandInError(method, "not locked");
    return D3DERR_INVALIDCALL;
  }
  level.locked = false;
  return D3D_OK;
}

// Like LockLevel for volume levels, adding a slice offset; a null box locks the whole level and
// there is no block alignment check.
HRESULT LockVolumeLevel(const char* method, D3D9Storage& storage, D3D9Level& level,
                        const D3DBOX* box, D3DLOCKED_BOX* locked) {
  if (locked == nullptr) return D3DERR_INVALIDCALL;
  if (!storage.lockable) {
    NoteD3DStandInError(method, "the resource does not lock");
    return D3DERR_INVALIDCALL;
  }
  if (level.locked) {
    NoteD3DStandInError(method, "already locked");
    return D3DERR_INVALIDCALL;
  }
  D3DBOX area{0, 0, level.width, level.height, 0, level.depth};
  if (box != nullptr) {
    if (box->Left >= box->Right || box->Top >= box->Bottom || box->Front >= box->Back ||
        box->Right > level.width || box->Bottom > level.height || box->Back > level.depth) {
      NoteD3DStandInError(method, "the box is outside the level");
      return D3DERR_INVALIDCALL;
    }
    area = *box;
  }
  level.locked = true;
  locked->RowPitch = static_cast<INT>(level.rowPitch);
  locked->SlicePitch = static_cast<INT>(level.slicePitch);
  // e.g. front 1, top 2, left 3 with slice pitch 4096, row pitch 64 and 4-byte texels gives 4096 +
  // 128 + 12 = 4236.
  locked->pBits = level.bytes.data() + size_t{area.Front} * level.slicePitch +
                  size_t{area.Top} * level.rowPitch +
                  size_t{area.Left} * D3D9ElementBytes(storage.format);
  return D3D_OK;
}

// The members every resource interface shares.
template <typename Interface>
class D3D9Resource : public D3DObject<Interface>, public D3D9ResourceBody {
 public:
  // iid_ is the one extra interface the object also answers to; a null iid leaves only what the
  // base answers.
  D3D9Resource(D3DObjectKind kind, std::shared_ptr<D3D9Core> core,
               std::shared_ptr<D3D9Storage> storage, D3DRESOURCETYPE type, const IID* iid)
      : D3DObject<Interface>(kind, core->owner),
        D3D9ResourceBody(core, std::move(storage)),
        type_(type),
        iid_(iid) {}

  HRESULT GetDevice(IDirect3DDevice9** device) override {
    this->Check("GetDevice");
    return GetCoreDevice(*core(), device);
  }
  DWORD SetPriority(DWORD priority) override {
    this->Check("SetPriority");
    // Returns the previous priority; the value is only stored.
    return std::exchange(priority_, priority);
  }
  DWORD GetPriority() override {
    this->Check("GetPriority");
    return priority_;
  }
  void PreLoad() override { this->Check("PreLoad"); }
  D3DRESOURCETYPE GetType() override {
    this->Check("GetType");
    return type_;
  }

 protected:
  void* Answer(const IID& iid) override {
    if (iid_ != nullptr && IsEqualGUID(iid, *iid_)) return static_cast<Interface*>(this);
    return D3DObject<Interface>::Answer(iid);
  }
  // Builds "Kind::method" into name_ and returns a pointer into it, which stays valid only until
  // the next Name call on the same object.
  const char* Name(const char* method) {
    name_ = std::string(D3DObjectKindName(this->kind())) + "::" + method;
    return name_.c_str();
  }

 private:
  D3DRESOURCETYPE type_;
  const IID* iid_;
  DWORD priority_ = 0;
  std::string name_;
};

// A surface over one face and level of a storage; a surface of a texture level holds its texture
// as container_, keeping it alive.
class D3D9SurfaceObject final : public D3D9Resource<IDirect3DSurface9> {
 public:
  D3D9SurfaceObject(std::shared_ptr<D3D9Core> core, std::shared_ptr<D3D9Storage> storage,
                    UINT face, UINT level, IUnknown* container)
      : D3D9Resource(D3DObjectKind::Surface9, std::move(core), std::move(storage),
                     D3DRTYPE_SURFACE, &IID_IDirect3DSurface9),
        face_(face),
        level_(level),
        container_(container) {}
  // A context still out keeps what was drawn.
  ~D3D9SurfaceObject() override { CloseDc(); }

  D3D9SurfaceView View() { return D3D9SurfaceView{storage().get(), face_, level_}; }

  HRESULT GetContainer(REFIID iid, void** container) override {
    Check("GetContainer");
    if (container == nullptr) return D3DERR_INVALIDCALL;
    *container = nullptr;
    // A surface of a texture answers through its texture.
    if (container_) return container_->QueryInterface(iid, container);
    // A lone surface's container is its device.
    IDirect3DDevice9* device = nullptr;
    if (GetCoreDevice(*core(), &device) != D3D_OK) return E_NOINTERFACE;
    const HRESULT result = device->QueryInterface(iid, container);
    device->Release();
    return result;
  }
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override {
    Check("GetDesc");
    if (desc == nullptr) return D3DERR_INVALIDCALL;
    const D3D9Storage& s = *storage();
    const D3D9Level& level = View().Level();
    *desc = D3DSURFACE_DESC{s.format,  D3DRTYPE_SURFACE, s.usage,      s.pool,
                            s.samples, s.quality,        level.width, level.height};
    return D3D_OK;
  }
  // Checks run in order: injected fault, multisampling, then LockLevel's lock and rectangle
  // checks.
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
    const char* method = Name("LockRect");
    Check("LockRect");
    if (HRESULT fault = TakeD3DFault(method); fault != S_OK) return fault;
    LogD3DCall(method, flags);
    if (storage()->samples != D3DMULTISAMPLE_NONE) {
      NoteD3DStandInError(method, "a multisampled surface does not lock");
      return D3DERR_INVALIDCALL;
    }
    return LockLevel(method, *storage(), View().Level(), rect, locked);
  }
  HRESULT UnlockRect() override {
    Check("UnlockRect");
    return UnlockLevel(Name("UnlockRect"), View().Level());
  }
  // A memory context drawing into a DIB section that holds the surface's
  // pixels; ReleaseDC puts what was drawn back into the surface. Meanwhile
  // the surface counts as locked.
  HRESULT GetDC(HDC* dc) override {
    // A GDI failure after both checks gives D3DERR_OUTOFVIDEOMEMORY and leaves the surface
    // unlocked.
    const char* method = Name("GetDC");
    Check("GetDC");
    if (HRESULT fault = TakeD3DFault(method); fault != S_OK) return fault;
    LogD3DCall(method);
    if (dc == nullptr) return D3DERR_INVALIDCALL;
    *dc = nullptr;
    D3D9Storage& s = *storage();
    D3D9Level& level = View().Level();
    // The format check comes first, so an unsupported format fails even when the surface is also
    // locked.
    BITMAPINFO* info = DcHeader(s.format, core()->ex, level);
    if (info == nullptr) {
      NoteD3DStandInError(method, "no device context for the format");
      return D3DERR_INVALIDCALL;
    }
    if (s.samples != D3DMULTISAMPLE_NONE || level.locked) {
      NoteD3DStandInError(method, "the surface is locked or multisampled");
      return D3DERR_INVALIDCALL;
    }
    HDC context = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(context, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (context == nullptr || bitmap == nullptr) {
      if (bitmap != nullptr) DeleteObject(bitmap);
      if (context != nullptr) DeleteDC(context);
      return D3DERR_OUTOFVIDEOMEMORY;
    }
    // DIB rows have their own padded width from DibRowBytes, so copies go row by row between the
    // two pitches.
    dibRowBytes_ = static_cast<size_t>(
        DibRowBytes(info->bmiHeader.biWidth, info->bmiHeader.biBitCount));
    dibBits_ = static_cast<uint8_t*>(bits);
    CopyRows(level, true);
    dc_ = context;
    bitmap_ = bitmap;
    previous_ = SelectObject(context, bitmap);
    // Marking the level locked makes LockRect and a second GetDC fail until ReleaseDC or the
    // destructor closes the context.
    level.locked = true;
    *dc = context;
    return D3D_OK;
  }
  HRESULT ReleaseDC(HDC dc) override {
    const char* method = Name("ReleaseDC");
    Check("ReleaseDC");
    LogD3DCall(method);
    // Only the context this surface gave out is accepted.
    if (dc == nullptr || dc != dc_) {
      NoteD3DStandInError(method, "not the surface's device context");
      return D3DERR_INVALIDCALL;
    }
    CloseDc();
    return D3D_OK;
  }

 private:
  // The top-down DIB header of a format GDI draws on: 16, 24 and 32-bit RGB
  // without alpha, and on 9Ex devices the two with alpha as well.
  BITMAPINFO* DcHeader(D3DFORMAT format, bool ex, const D3D9Level& level) {
    // Negative height makes the DIB top-down, so DIB row 0 is surface row 0 and CopyRows needs no
    // flip.
    header_ = DcHeaderBytes{};
    BITMAPINFOHEADER& h = header_.header;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = static_cast<LONG>(level.width);
    h.biHeight = -static_cast<LONG>(level.height);
    h.biPlanes = 1;
    h.biCompression = BI_RGB;
    switch (format) {
      case D3DFMT_A8R8G8B8:
        if (!ex) return nullptr;
        [[fallthrough]];
      case D3DFMT_X8R8G8B8: h.biBitCount = 32; break;
      case D3DFMT_R8G8B8: h.biBitCount = 24; break;
      case D3DFMT_A1R5G5B5:
        if (!ex) return nullptr;
        [[fallthrough]];
      case D3DFMT_X1R5G5B5: h.biBitCount = 16; break;
      case D3DFMT_R5G6B5:
        h.biBitCount = 16;
        h.biCompression = BI_BITFIELDS;
        // Five red, six green and five blue bits, the only layout here that needs masks after the
        // header.
        header_.masks[0] = 0xF800;
        header_.masks[1] = 0x07E0;
        header_.masks[2] = 0x001F;
        break;
      default: return nullptr;
    }
    return reinterpret_cast<BITMAPINFO*>(&header_);
  }
  // Rows between the level and the DIB section, either way.
  void CopyRows(D3D9Level& level, bool intoDib) {
    // Only width times element bytes is copied per row, leaving any padding at the end of either
    // row untouched.
    const size_t rowBytes = size_t{level.width} * D3D9ElementBytes(storage()->format);
    for (UINT row = 0; row < level.height; ++row) {
      uint8_t* surface = level.bytes.data() + size_t{row} * level.rowPitch;
      uint8_t* dib = dibBits_ + size_t{row} * dibRowBytes_;
      if (intoDib) {
        std::memcpy(dib, surface, rowBytes);
      } else {
        std::memcpy(surface, dib, rowBytes);
      }
    }
  }
  // The drawn pixels are copied back while dibBits_ still points into the bitmap, which is deleted
  // only afterwards; the old object is selected back before deletion.
  void CloseDc() {
    if (dc_ == nullptr) return;
    D3D9Level& level = View().Level();
    CopyRows(level, false);
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    dc_ = nullptr;
    bitmap_ = nullptr;
    dibBits_ = nullptr;
    level.locked = false;
  }

  UINT face_;
  UINT level_;
  ComRef<IUnknown> container_;
  // A BITMAPINFO with room for the three colour masks after the header.
  struct DcHeaderBytes {
    BITMAPINFOHEADER header;
    uint32_t masks[3];
  } header_{};
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  uint8_t* dibBits_ = nullptr;
  size_t dibRowBytes_ = 0;
};

// A volume over one level of a volume texture's storage; it exists only through GetVolumeLevel, so
// container_ is always that texture.
class D3D9VolumeObject final : public D3DObject<IDirect3DVolume9>, public D3D9ResourceBody {
 public:
  D3D9VolumeObject(std::shared_ptr<D3D9Core> core, std::shared_ptr<D3D9Storage> storage,
                   UINT level, IUnknown* container)
      : D3DObject<IDirect3DVolume9>(D3DObjectKind::Volume9, core->owner),
        D3D9ResourceBody(core, std::move(storage)),
        level_(level),
        container_(container) {}

  HRESULT GetDevice(IDirect3DDevice9** device) override {
    Check("GetDevice");
    return GetCoreDevice(*core(), device);
  }
  HRESULT GetContainer(REFIID iid, void** container) override {
    Check("GetContainer");
    if (container == nullptr) return D3DERR_INVALIDCALL;
    return container_->QueryInterface(iid, container);
  }
  HRESULT GetDesc(D3DVOLUME_DESC* desc) override {
    Check("GetDesc");
    if (desc == nullptr) return D3DERR_INVALIDCALL;
    const D3D9Storage& s = *storage();
    const D3D9Level& level = s.levels[level_];
    *desc = D3DVOLUME_DESC{s.format,    D3DRTYPE_VOLUME, s.usage,    s.pool,
                           level.width, level.height,    level.depth};
    return D3D_OK;
  }
  // Lock flags are not used, and no fault injection or logging happens here, unlike the texture's
  // LockBox.
  HRESULT LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD) override {
    Check("LockBox");
    return LockVolumeLevel("IDirect3DVolume9::LockBox", *storage(), storage()->levels[level_],
                           box, locked);
  }
  HRESULT UnlockBox() override {
    Check("UnlockBox");
    return UnlockLevel("IDirect3DVolume9::UnlockBox", storage()->levels[level_]);
  }

 private:
  UINT level_;
  ComRef<IUnknown> container_;
};

// The members the three texture kinds share.
template <typename Interface>
class D3D9TextureBase : public D3D9Resource<Interface> {
 public:
  using D3D9Resource<Interface>::D3D9Resource;

  // Only managed textures store a LOD, and others return 0; the value is capped at the last level
  // and the previous one returned, e.g. SetLOD(9) on five levels stores 4.
  DWORD SetLOD(DWORD lod) override {
    this->Check("SetLOD");
    if (this->storage()->pool != D3DPOOL_MANAGED) return 0;
    return std::exchange(lod_, std::min<DWORD>(lod, this->storage()->levelCount - 1));
  }
  DWORD GetLOD() override {
    this->Check("GetLOD");
    return lod_;
  }
  DWORD GetLevelCount() override {
    this->Check("GetLevelCount");
    // A texture that makes its own mipmaps shows one level.
    return (this->storage()->usage & D3DUSAGE_AUTOGENMIPMAP) != 0 ? 1
                                                                   : this->storage()->levelCount;
  }
  HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override {
    this->Check("SetAutoGenFilterType");
    D3D9Storage& s = *this->storage();
    LogD3DCall(this->Name("SetAutoGenFilterType"), filter);
    // Any filter the card minifies with, but no "none".
    DWORD needed = 0;
    switch (filter) {
      case D3DTEXF_POINT: needed = D3DPTFILTERCAPS_MINFPOINT; break;
      case D3DTEXF_LINEAR: needed = D3DPTFILTERCAPS_MINFLINEAR; break;
      case D3DTEXF_ANISOTROPIC: needed = D3DPTFILTERCAPS_MINFANISOTROPIC; break;
      case D3DTEXF_PYRAMIDALQUAD: needed = D3DPTFILTERCAPS_MINFPYRAMIDALQUAD; break;
      case D3DTEXF_GAUSSIANQUAD: needed = D3DPTFILTERCAPS_MINFGAUSSIANQUAD; break;
      default: return D3DERR_INVALIDCALL;
    }
    const D3DCAPS9& caps = this->core()->profile->d3d9->caps;
    const DWORD offered =
        s.shape == D3D9Shape::CubeTexture ? caps.CubeTextureFilterCaps : caps.TextureFilterCaps;
    // The call also fails on a texture without automatic mipmaps; on success the sub-levels are
    // rebuilt at once with the new filter.
    if (!s.AutoGen() || (offered & needed) == 0) return D3DERR_INVALIDCALL;
    s.autoGenFilter = filter;
    GenerateD3D9SubLevels(&s);
    return D3D_OK;
  }
  D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override {
    this->Check("GetAutoGenFilterType");
    return this->storage()->AutoGen() ? this->storage()->autoGenFilter : D3DTEXF_NONE;
  }
  void GenerateMipSubLevels() override {
    this->Check("GenerateMipSubLevels");
    LogD3DCall(this->Name("GenerateMipSubLevels"));
    GenerateD3D9SubLevels(this->storage().get());
  }

 protected:
  // Levels are checked against VisibleLevels, so an auto-generating texture accepts only level 0.
  bool ValidLevel(UINT face, UINT level) {
    return face < this->storage()->faces && level < this->storage()->VisibleLevels();
  }
  HRESULT LevelDesc(UINT face, UINT level, D3DSURFACE_DESC* desc) {
    if (desc == nullptr || !ValidLevel(face, level)) return D3DERR_INVALIDCALL;
    const D3D9Storage& s = *this->storage();
    const D3D9Level& l = this->storage()->Level(face, level);
    *desc = D3DSURFACE_DESC{s.format,  D3DRTYPE_SURFACE, s.usage, s.pool,
                            s.samples, s.quality,        l.width, l.height};
    return D3D_OK;
  }
  // Each call makes a new surface object over the same storage; the texture becomes its container.
  HRESULT Surface(const char* name, UINT face, UINT level, IDirect3DSurface9** surface) {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (HRESULT fault = TakeD3DFault(this->Name(name)); fault != S_OK) return fault;
    if (!ValidLevel(face, level)) return D3DERR_INVALIDCALL;
    *surface = new D3D9SurfaceObject(this->core(), this->storage(), face, level,
                                     static_cast<Interface*>(this));
    return D3D_OK;
  }
  HRESULT Lock(const char* name, UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
               DWORD flags) {
    const char* method = this->Name(name);
    if (HRESULT fault = TakeD3DFault(method); fault != S_OK) return fault;
    LogD3DCall(method, face, level, flags);
    if (!ValidLevel(face, level)) return D3DERR_INVALIDCALL;
    return LockLevel(method, *this->storage(), this->storage()->Level(face, level), rect, locked);
  }
  HRESULT Unlock(const char* name, UINT face, UINT level) {
    if (!ValidLevel(face, level)) return D3DERR_INVALIDCALL;
    return UnlockLevel(this->Name(name), this->storage()->Level(face, level));
  }

 private:
  DWORD lod_ = 0;
};

class D3D9TextureObject final : public D3D9TextureBase<IDirect3DTexture9> {
 public:
  D3D9TextureObject(std::shared_ptr<D3D9Core> core, std::shared_ptr<D3D9Storage> storage)
      : D3D9TextureBase(D3DObjectKind::Texture9, std::move(core), std::move(storage),
                        D3DRTYPE_TEXTURE, &IID_IDirect3DTexture9) {}

  // All faces of a cube share level sizes, so face 0 describes every face.
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
    Check("GetLevelDesc");
    return LevelDesc(0, level, desc);
  }
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override {
    Check("GetSurfaceLevel");
    return Surface("GetSurfaceLevel", 0, level, surface);
  }
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
    Check("LockRect");
    return Lock("LockRect", 0, level, locked, rect, flags);
  }
  HRESULT UnlockRect(UINT level) override {
    Check("UnlockRect");
    return Unlock("UnlockRect", 0, level);
  }
  HRESULT AddDirtyRect(const RECT*) override {
    Check("AddDirtyRect");
    return D3D_OK;
  }
};

class D3D9CubeTextureObject final : public D3D9TextureBase<IDirect3DCubeTexture9> {
 public:
  D3D9CubeTextureObject(std::shared_ptr<D3D9Core> core, std::shared_ptr<D3D9Storage> storage)
      : D3D9TextureBase(D3DObjectKind::CubeTexture9, std::move(core), std::move(storage),
                        D3DRTYPE_CUBETEXTURE, nullptr) {}

  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
    Check("GetLevelDesc");
    return LevelDesc(0, level, desc);
  }
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                            IDirect3DSurface9** surface) override {
    Check("GetCubeMapSurface");
    return Surface("GetCubeMapSurface", face, level, surface);
  }
  HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                   DWORD flags) override {
    Check("LockRect");
    return Lock("LockRect", face, level, locked, rect, flags);
  }
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override {
    Check("UnlockRect");
    return Unlock("UnlockRect", face, level);
  }
  HRESULT AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) override {
    Check("AddDirtyRect");
    return D3D_OK;
  }
};

class D3D9VolumeTextureObject final : public D3D9TextureBase<IDirect3DVolumeTexture9> {
 public:
  D3D9VolumeTextureObject(std::shared_ptr<D3D9Core> core, std::shared_ptr<D3D9Storage> storage)
      : D3D9TextureBase(D3DObjectKind::VolumeTexture9, std::move(core), std::move(storage),
                        D3DRTYPE_VOLUMETEXTURE, nullptr) {}

  HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override {
    Check("GetLevelDesc");
    // Volume levels are read by plain index, which lines up with Level(0, level) for a single-face
    // storage.
    if (desc == nullptr || !ValidLevel(0, level)) return D3DERR_INVALIDCALL;
    const D3D9Storage& s = *storage();
    const D3D9Level& l = storage()->levels[level];
    *desc = D3DVOLUME_DESC{s.format, D3DRTYPE_VOLUME, s.usage, s.pool, l.width, l.height, l.depth};
    return D3D_OK;
  }
  HRESULT GetVolumeLevel(UINT level, IDirect3DVolume9** volume) override {
    Check("GetVolumeLevel");
    if (volume == nullptr) return D3DERR_INVALIDCALL;
    *volume = nullptr;
    if (!ValidLevel(0, level)) return D3DERR_INVALIDCALL;
    *volume = new D3D9VolumeObject(core(), storage(), level,
                                   static_cast<IDirect3DVolumeTexture9*>(this));
    return D3D_OK;
  }
  HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override {
    Check("LockBox");
    const char* method = Name("LockBox");
    if (HRESULT fault = TakeD3DFault(method); fault != S_OK) return fault;
    LogD3DCall(method, level, flags);
    if (!ValidLevel(0, level)) return D3DERR_INVALIDCALL;
    return LockVolumeLevel(method, *storage(), storage()->levels[level], box, locked);
  }
  HRESULT UnlockBox(UINT level) override {
    Check("UnlockBox");
    // Unlock goes through the shared path, which takes face 0 for a volume.
    return Unlock("UnlockBox", 0, level);
  }
  HRESULT AddDirtyBox(const D3DBOX*) override {
    Check("AddDirtyBox");
    return D3D_OK;
  }
};

// Vertex and index buffers: one level of bytes; locks nest.
template <typename Interface, typename Desc>
class D3D9BufferObject final : public D3D9Resource<Interface> {
 public:
  D3D9BufferObject(D3DObjectKind kind, std::shared_ptr<D3D9Core> core,
                   std::shared_ptr<D3D9Storage> storage, D3DRESOURCETYPE type)
      : D3D9Resource<Interface>(kind, std::move(core), std::move(storage), type, nullptr) {}

  // Locks nest: each successful Lock raises bufferLocks and each Unlock lowers it. Size 0 with
  // offset 0 locks the whole buffer; size 0 with a non-zero offset locks nothing at that offset.
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
    this->Check("Lock");
    const char* method = this->Name("Lock");
    if (HRESULT fault = TakeD3DFault(method); fault != S_OK) return fault;
    LogD3DCall(method, offset, size, flags);
    if (data == nullptr) return D3DERR_INVALIDCALL;
    D3D9Storage& s = *this->storage();
    ZeroedBytes& bytes = s.levels[0].bytes;
    if (size == 0 && offset == 0) size = static_cast<UINT>(bytes.size());
    // The sum is taken in 64 bits so that e.g. offset 0xFFFFFFF0 plus size 0x20 cannot wrap to a
    // small value and pass.
    if (uint64_t{offset} + size > bytes.size()) {
      NoteD3DStandInError(method, "the range is outside the buffer");
      *data = nullptr;
      return D3DERR_INVALIDCALL;
    }
    ++s.bufferLocks;
    *data = bytes.data() + offset;
    return D3D_OK;
  }
  HRESULT Unlock() override {
    this->Check("Unlock");
    D3D9Storage& s = *this->storage();
    if (s.bufferLocks == 0) {
      NoteD3DStandInError(this->Name("Unlock"), "not locked");
      return D3DERR_INVALIDCALL;
    }
    --s.bufferLocks;
    return D3D_OK;
  }
  HRESULT GetDesc(Desc* desc) override {
    this->Check("GetDesc");
    if (desc == nullptr) return D3DERR_INVALIDCALL;
    const D3D9Storage& s = *this->storage();
    desc->Format = s.format;
    desc->Type = this->GetType();
    desc->Usage = s.usage;
    desc->Pool = s.pool;
    desc->Size = static_cast<UINT>(s.levels[0].bytes.size());
    if constexpr (std::is_same_v<Desc, D3DVERTEXBUFFER_DESC>) desc->FVF = s.fvf;
    return D3D_OK;
  }
};

}  // namespace

bool D3D9Storage::IsDepth() const { return IsD3D9DepthFormat(format); }

// Sizes from kOwnSizes take precedence over Formats.h; a format neither knows gives 0, which
// LayOutD3D9Storage refuses.
UINT D3D9ElementBytes(D3DFORMAT format) {
  for (const OwnSize& own : kOwnSizes) {
    if (own.format == format) return own.bytes;
  }
  const FormatInfo* info = FindFormat(FormatOfD3D9(format));
  return info != nullptr ? info->elementBytes : 0;
}

bool IsD3D9BlockFormat(D3DFORMAT format) {
  return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 ||
         format == D3DFMT_DXT4 || format == D3DFMT_DXT5;
}

bool IsD3D9DepthFormat(D3DFORMAT format) {
  // The enumeration range from D16_LOCKABLE to D16 covers the integer depth formats; the two float
  // depth formats are added separately.
  return (format >= D3DFMT_D16_LOCKABLE && format <= D3DFMT_D16) ||
         format == D3DFMT_D32F_LOCKABLE || format == D3DFMT_D24FS8;
}

// Lays out every level of every face, face by face, as zeroed bytes; false for a zero size, an
// unknown format or more levels than the chain allows.
bool LayOutD3D9Storage(D3D9Storage* storage, UINT width, UINT height, UINT depth) {
  const UINT element = D3D9ElementBytes(storage->format);
  if (element == 0 || width == 0 || height == 0 || depth == 0) return false;
  const bool block = IsD3D9BlockFormat(storage->format);
  UINT chain = 1;
  // Counts the full chain down to 1x1x1; e.g. 256x64x1 gives 256, 128, 64, 32, 16, 8, 4, 2, 1,
  // nine levels, since each dimension stops halving at 1.
  for (UINT w = width, h = height, d = depth; w > 1 || h > 1 || d > 1; ++chain) {
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
    d = std::max(d / 2, 1u);
  }
  // A level count of 0 asks for the full chain.
  if (storage->levelCount == 0 || storage->levelCount > chain) {
    if (storage->levelCount > chain) return false;
    storage->levelCount = chain;
  }
  storage->levels.clear();
  for (UINT face = 0; face < storage->faces; ++face) {
    UINT w = width, h = height, d = depth;
    for (UINT level = 0; level < storage->levelCount; ++level) {
      D3D9Level l;
      l.width = w;
      l.height = h;
      l.depth = d;
      // Block formats count 4x4 blocks per row and column; e.g. a width of 10 with 8-byte blocks
      // gives 3 * 8 = 24 bytes per row.
      l.rowPitch = block ? (w + 3) / 4 * element : w * element;
      l.rows = block ? (h + 3) / 4 : h;
      l.slicePitch = l.rowPitch * l.rows;
      l.bytes = ZeroedBytes(size_t{l.slicePitch} * d);
      storage->levels.push_back(std::move(l));
      w = std::max(w / 2, 1u);
      h = std::max(h / 2, 1u);
      d = std::max(d / 2, 1u);
    }
  }
  return true;
}

bool SurfaceViewOf(IDirect3DSurface9* surface, D3D9SurfaceView* view) {
  // Only surfaces made in this file have a view; any other gives false.
  auto* object = dynamic_cast<D3D9SurfaceObject*>(surface);
  if (object == nullptr) return false;
  *view = object->View();
  return true;
}

D3D9Storage* TextureStorageOf(IDirect3DBaseTexture9* texture) {
  auto* body = dynamic_cast<D3D9ResourceBody*>(texture);
  return body != nullptr ? body->storage().get() : nullptr;
}

D3D9Storage* BufferStorageOf(IUnknown* buffer) {
  auto* body = dynamic_cast<D3D9ResourceBody*>(buffer);
  return body != nullptr ? body->storage().get() : nullptr;
}

IDirect3DSurface9* MakeD3D9Surface(std::shared_ptr<D3D9Core> core,
                                   std::shared_ptr<D3D9Storage> storage) {
  return new D3D9SurfaceObject(std::move(core), std::move(storage), 0, 0, nullptr);
}

IDirect3DTexture9* MakeD3D9Texture(std::shared_ptr<D3D9Core> core,
                                   std::shared_ptr<D3D9Storage> storage) {
  return new D3D9TextureObject(std::move(core), std::move(storage));
}

IDirect3DCubeTexture9* MakeD3D9CubeTexture(std::shared_ptr<D3D9Core> core,
                                           std::shared_ptr<D3D9Storage> storage) {
  return new D3D9CubeTextureObject(std::move(core), std::move(storage));
}

IDirect3DVolumeTexture9* MakeD3D9VolumeTexture(std::shared_ptr<D3D9Core> core,
                                               std::shared_ptr<D3D9Storage> storage) {
  return new D3D9VolumeTextureObject(std::move(core), std::move(storage));
}

IDirect3DVertexBuffer9* MakeD3D9VertexBuffer(std::shared_ptr<D3D9Core> core,
                                             std::shared_ptr<D3D9Storage> storage) {
  return new D3D9BufferObject<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>(
      D3DObjectKind::VertexBuffer9, std::move(core), std::move(storage), D3DRTYPE_VERTEXBUFFER);
}

IDirect3DIndexBuffer9* MakeD3D9IndexBuffer(std::shared_ptr<D3D9Core> core,
                                           std::shared_ptr<D3D9Storage> storage) {
  return new D3D9BufferObject<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>(
      D3DObjectKind::IndexBuffer9, std::move(core), std::move(storage), D3DRTYPE_INDEXBUFFER);
}

// Rebuilds each level from the one above it, in order, so every level is made from freshly made
// data; level 0 is the source and is never written.
void GenerateD3D9SubLevels(D3D9Storage* storage) {
  if (storage == nullptr || !storage->AutoGen()) return;
  const UINT format = FormatOfD3D9(storage->format);
  const size_t element = D3D9ElementBytes(storage->format);
  const bool point = storage->autoGenFilter == D3DTEXF_POINT;
  for (UINT face = 0; face < storage->faces; ++face) {
    for (UINT level = 1; level < storage->levelCount; ++level) {
      D3D9Level& above = storage->Level(face, level - 1);
      D3D9Level& below = storage->Level(face, level);
      const TextureLevel read = D3D9TextureLevel(above);
      // The point filter takes texel (2x, 2y, 2z) alone; otherwise each texel averages a 2x2x2
      // box, narrowed to 1 along a dimension that is already 1, e.g. 2x2 for a plain texture.
      const UINT spanX = point || above.width == 1 ? 1 : 2;
      const UINT spanY = point || above.height == 1 ? 1 : 2;
      const UINT spanZ = point || above.depth == 1 ? 1 : 2;
      const float count = static_cast<float>(spanX * spanY * spanZ);
      for (UINT z = 0; z < below.depth; ++z) {
        for (UINT y = 0; y < below.height; ++y) {
          for (UINT x = 0; x < below.width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (UINT dz = 0; dz < spanZ; ++dz) {
              for (UINT dy = 0; dy < spanY; ++dy) {
                for (UINT dx = 0; dx < spanX; ++dx) {
                  const Vec4 texel = FetchTexel(format, read, 2 * x + dx, 2 * y + dy, 2 * z + dz);
                  for (int c = 0; c < 4; ++c) sum[c] += texel[c];
                }
              }
            }
            for (float& channel : sum) channel /= count;
            uint8_t* out = below.bytes.data() + size_t{z} * below.slicePitch +
                           size_t{y} * below.rowPitch + size_t{x} * element;
            // A format EncodeColor cannot write stops all generation, leaving the remaining levels
            // as they were.
            if (!EncodeColor(format, sum, out)) return;
          }
        }
      }
    }
  }
}

bool D3D9ProfileSupports(const D3D9Profile& profile, D3DFORMAT format, D3DRESOURCETYPE type,
                         DWORD usage) {
  for (const D3D9FormatSupport& entry : profile.formats) {
    // An entry must offer every requested usage bit; a usage of 0 matches any entry of that format
    // and type.
    if (entry.format == format && entry.type == type && (entry.usage & usage) == usage) {
      return true;
    }
  }
  return false;
}

TextureLevel D3D9TextureLevel(D3D9Level& level) {
  // The level is not copied: the view points at the level's own bytes, valid while the level keeps
  // them.
  return TextureLevel{level.bytes.data(), level.width,    level.height,
                      level.depth,        level.rowPitch, level.slicePitch};
}

HRESULT GetCoreDevice(const D3D9Core& core, IDirect3DDevice9** device) {
  if (device == nullptr) return D3DERR_INVALIDCALL;
  *device = core.device;
  if (core.device == nullptr) return D3DERR_INVALIDCALL;
  // The caller gets its own reference and must release it; with no device the output is set to
  // null and the call fails.
  core.device->AddRef();
  return D3D_OK;
}

}  // namespace platform
