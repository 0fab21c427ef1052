// The Direct3D 9 stand-in device: creation from the present parameters, the
// implicit swap chain, the creators with the pool and usage rules, the copies
// between pools, the states and bindings, Present and device loss.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/GdiTypes.h"
#include "platform/d3d/Formats.h"
#include "platform/d3d/VerticalBlank.h"
#include "platform/d3d/WindowPicture.h"
#include "platform/d3d9/D3D9Objects.h"
#include "platform/d3d9/D3D9StandIn.h"
#include "platform/user/Displays.h"
#include "platform/user/Window.h"

namespace platform {
namespace {

// Device loss: devices made before the newest loss are lost until reset.
std::atomic<uint64_t> gLossEpoch{0};
// Raised to the current loss epoch by LetLostD3D9DevicesReset. Once it has caught up with
// gLossEpoch, a device whose epoch_ is behind reports DEVICENOTRESET instead of DEVICELOST, which
// lets the program call Reset.
std::atomic<uint64_t> gResetEpoch{0};

// The device that holds the primary display in full screen, and its mode.
struct FullScreenHold {
  // Guards both fields below. FullScreenMode, EnterFullScreen, LeaveFullScreen and
  // D3D9FullScreenDisplayMode all take it before reading or writing the hold.
  std::mutex lock;
  // Only compared with a device's this pointer and never dereferenced. Null means no device holds
  // the primary display in full screen.
  const void* device = nullptr;
  // Set by EnterFullScreen together with device and read by D3D9FullScreenDisplayMode. It is only
  // reported while device is non-null.
  D3DDISPLAYMODE mode{};
};

// A function-local static is built on first use, and C++ makes that construction thread-safe.
// Every device and the free functions at the end therefore share one hold.
FullScreenHold& Hold() {
  static FullScreenHold hold;
  return hold;
}

// The display format a full-screen back buffer is shown in; UNKNOWN for one
// that is not shown full screen.
D3DFORMAT DisplayFormatOf(D3DFORMAT backBuffer) {
  // Alpha variants map to their X variants because the display keeps no alpha, so an A8R8G8B8 back
  // buffer asks for an X8R8G8B8 mode. R5G6B5 and A2R10G10B10 map to themselves. Any other format
  // gives UNKNOWN, and FullScreenMode then refuses the request.
  switch (backBuffer) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return D3DFMT_X8R8G8B8;
    case D3DFMT_A1R5G5B5:
    case D3DFMT_X1R5G5B5: return D3DFMT_X1R5G5B5;
    case D3DFMT_R5G6B5: return D3DFMT_R5G6B5;
    case D3DFMT_A2R10G10B10: return D3DFMT_A2R10G10B10;
    default: return D3DFMT_UNKNOWN;
  }
}

// Bounds the light index in SetLight and LightEnable, so indices 0 to 255 are accepted.
constexpr UINT kMaxLights = 256;
// 1 << 30 is 1073741824. It caps the element count of a surface (width times height), the texel
// count of a texture (width times height times depth), and the byte length of a buffer.
constexpr size_t kLargestResource = size_t{1} << 30;

// Render states hold floats as their bit pattern in a DWORD; 1.0f becomes 0x3F800000. memcpy
// copies the bits without breaking aliasing rules.
DWORD FloatWord(float value) {
  DWORD word;
  std::memcpy(&word, &value, sizeof(word));
  return word;
}

// Value-initialised to zeros, then the four diagonal entries are set to one. GetTransform returns
// this for any valid transform that was never set.
D3DMATRIX Identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Accepts view, projection, the eight texture transforms, and the world-matrix range 256 to 511.
// Any other value, such as 0, makes SetTransform and GetTransform return INVALIDCALL.
bool ValidTransform(D3DTRANSFORMSTATETYPE state) {
  return state == D3DTS_VIEW || state == D3DTS_PROJECTION ||
         (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) || (state >= 256 && state < 512);
}

// Sampler numbers to slots: 0-15, then D3DVERTEXTEXTURESAMPLER0-3.
bool SamplerSlot(DWORD sampler, UINT* slot) {
  // Pixel samplers 0 to 15 use their own number as the slot.
  if (sampler < 16) {
    *slot = sampler;
    return true;
  }
  // The four vertex texture samplers follow at slots 16 to 19; D3DVERTEXTEXTURESAMPLER2 maps to
  // 18. The textures and samplerStates arrays must therefore have at least 20 entries.
  if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler <= D3DVERTEXTEXTURESAMPLER3) {
    *slot = 16 + (sampler - D3DVERTEXTEXTURESAMPLER0);
    return true;
  }
  // Numbers from 16 up to just below D3DVERTEXTEXTURESAMPLER0, and any past sampler 3, fail here,
  // and every caller turns that into an error.
  return false;
}

// Writes the starting values of a fresh device's render, stage and sampler states into s. Restart
// replaces state_ with a new D3D9DeviceState before this runs, so entries not written here keep
// that type's own initial values.
void DefaultStates(D3D9DeviceState* s, bool autoDepth) {
  auto& rs = s->renderStates;
  // Depth testing starts on only when the parameters asked for an automatic depth buffer. A device
  // with no depth surface bound therefore does not start with Z enabled.
  rs[D3DRS_ZENABLE] = autoDepth ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  // Float-valued states go through FloatWord so that GetRenderState hands back the float's bit
  // pattern, as programs expect.
  rs[D3DRS_FOGEND] = FloatWord(1.0f);
  rs[D3DRS_FOGDENSITY] = FloatWord(1.0f);
  rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = 1;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_POINTSIZE] = FloatWord(1.0f);
  rs[D3DRS_POINTSIZE_MIN] = FloatWord(1.0f);
  rs[D3DRS_POINTSIZE_MAX] = FloatWord(64.0f);
  rs[158] = FloatWord(1.0f);  // D3DRS_POINTSCALE_A
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  // 0xF enables all four colour channels, and the same mask is given to each of the four
  // render-target write masks.
  rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
      rs[D3DRS_COLORWRITEENABLE3] = 0xF;
  rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
  rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  // Stage 0 modulates the texture with the current colour and takes its alpha from the texture.
  // Every later stage starts disabled, so only stage 0 affects a default draw. TEXCOORDINDEX equal
  // to the stage number makes stage n read coordinate set n.
  for (UINT stage = 0; stage < kD3D9Stages; ++stage) {
    auto& ts = s->stageStates[stage];
    ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    ts[D3DTSS_TEXCOORDINDEX] = stage;
    ts[D3DTSS_COLORARG0] = ts[D3DTSS_ALPHAARG0] = ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
  // Every sampler slot, the four vertex samplers included, starts with wrap addressing on all
  // three axes and point filtering for magnification and minification.
  for (auto& sampler : s->samplerStates) {
    sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] =
        D3DTADDRESS_WRAP;
    sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    sampler[D3DSAMP_MAXANISOTROPY] = 1;
  }
}

// The result of GetClientRect is not checked. On failure client stays all zero, the size comes out
// as 0 by 0, and FillParameters raises each side to 1.
SIZE ClientSize(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return SIZE{client.right - client.left, client.bottom - client.top};
}

// Copies a rectangle of whole elements (or blocks) between two levels of one format.
void CopyRect(const D3D9Storage& from, D3D9Level& source, const RECT& rect, D3D9Level& target,
              POINT at) {
  // Block formats are walked in 4 by 4 blocks. Coordinates are divided by 4 and spans are rounded
  // up, so a 10-pixel-wide rectangle covers (10 + 3) / 4 = 3 blocks, and rowBytes is then 3 times
  // the block size.
  const bool block = IsD3D9BlockFormat(from.format);
  const UINT unit = block ? 4 : 1;
  // For a block format this is the byte size of one block, otherwise the byte size of one pixel.
  const size_t element = D3D9ElementBytes(from.format);
  const size_t rowBytes = size_t((rect.right - rect.left + unit - 1) / unit) * element;
  const LONG rows = (rect.bottom - rect.top + static_cast<LONG>(unit) - 1) / static_cast<LONG>(unit);
  // Each row is copied on its own because the source and target levels may have different row
  // pitches. rows counts block rows for block formats and pixel rows otherwise.
  for (LONG row = 0; row < rows; ++row) {
    // Nothing is checked here. The caller must already have confirmed that rect lies inside
    // source, that the target rectangle at at lies inside target, and, for block formats, that
    // both are block-aligned. UpdateSurface does all three before calling.
    const uint8_t* in = source.bytes.data() + size_t(rect.top / unit + row) * source.rowPitch +
                        size_t(rect.left / unit) * element;
    uint8_t* out = target.bytes.data() + size_t(at.y / LONG(unit) + row) * target.rowPitch +
                   size_t(at.x / LONG(unit)) * element;
    std::memcpy(out, in, rowBytes);
  }
}

// Rejects empty or inverted rectangles because it requires left < right and top < bottom. Right
// and bottom are exclusive, so they may equal the level size: on a 64-pixel-wide level {0,0,64,1}
// passes and {0,0,65,1} fails.
bool InsideLevel(const RECT& rect, const D3D9Level& level) {
  return rect.left >= 0 && rect.top >= 0 && rect.left < rect.right && rect.top < rect.bottom &&
         rect.right <= static_cast<LONG>(level.width) &&
         rect.bottom <= static_cast<LONG>(level.height);
}

// Our shader code stands for shader model 2.0 or later, which a card whose
// caps give a lower version refuses.
bool OffersShaderModel2(DWORD version) { return (version & 0xFFFF) >= 0x200; }

// The rectangle covering the whole level. Callers use it when the program passes a null RECT.
RECT WholeLevel(const D3D9Level& level) {
  return RECT{0, 0, static_cast<LONG>(level.width), static_cast<LONG>(level.height)};
}

class D3D9DeviceObject;

// A swap chain keeps its presentation parameters, one surface per back buffer, the refresh rate
// used to pace presents, and the last picture shown. device_ is a plain pointer: the device clears
// it through Forget when it dies, and the chain's destructor calls ForgetChain while it is still
// set.
class D3D9SwapChainObject final : public D3DObject<IDirect3DSwapChain9> {
 public:
  // Shares ownership of core, so the core outlives the device for as long as the program still
  // holds this chain.
  D3D9SwapChainObject(std::shared_ptr<D3D9Core> core, D3D9DeviceObject* device,
                      const D3DPRESENT_PARAMETERS& parameters, int refreshRate)
      : D3DObject<IDirect3DSwapChain9>(D3DObjectKind::SwapChain9, core->owner),
        core_(std::move(core)),
        device_(device),
        parameters_(parameters),
        refreshRate_(refreshRate) {}

  // Throws away any existing buffers and builds BackBufferCount new ones from parameters_.
  // FillParameters has already raised that count to at least 1. If a layout fails it returns false
  // with only the earlier buffers built, and both callers then return INVALIDCALL.
  bool MakeBuffers(bool lockable) {
    buffers_.clear();
    for (UINT i = 0; i < parameters_.BackBufferCount; ++i) {
      auto storage = std::make_shared<D3D9Storage>();
      storage->format = parameters_.BackBufferFormat;
      storage->usage = D3DUSAGE_RENDERTARGET;
      storage->samples = parameters_.MultiSampleType;
      storage->quality = parameters_.MultiSampleQuality;
      storage->backBuffer = true;
      // A back buffer is lockable only when the device profile allows it and the program also set
      // the lockable-back-buffer flag.
      storage->lockable =
          lockable && (parameters_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
      if (!LayOutD3D9Storage(storage.get(), parameters_.BackBufferWidth,
                             parameters_.BackBufferHeight, 1)) {
        return false;
      }
      // Adopt takes over the reference that MakeD3D9Surface handed back without adding another, so
      // buffers_ is the only holder until a caller asks for a buffer.
      buffers_.push_back(ComRef<IDirect3DSurface9>::Adopt(MakeD3D9Surface(core_, storage)));
    }
    return true;
  }

  ~D3D9SwapChainObject() override;

  // An index past the last buffer gives null. GetBackBuffer turns that into INVALIDCALL, and
  // StartStates would bind null as render target 0.
  IDirect3DSurface9* Buffer(UINT index) const {
    return index < buffers_.size() ? buffers_[index].get() : nullptr;
  }
  const D3DPRESENT_PARAMETERS& parameters() const { return parameters_; }
  // After this call, Present and GetFrontBufferData return INVALIDCALL and the destructor no
  // longer calls back into the device. The device calls it from its destructor and when Start
  // replaces chain 0.
  void Forget() { device_ = nullptr; }

  // Shows back buffer 0 in the window, after the interval's blanks.
  HRESULT Show(HWND window, DWORD interval);

  HRESULT Present(const RECT*, const RECT*, HWND window, const void*, DWORD) override;
  HRESULT GetFrontBufferData(IDirect3DSurface9* destination) override;
  HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type,
                        IDirect3DSurface9** surface) override {
    Check("GetBackBuffer");
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = Buffer(index);
    // Only mono back buffers exist. On any failure the output is set back to null so the caller is
    // never left holding a pointer it got no reference for.
    if (*surface == nullptr || type != D3DBACKBUFFER_TYPE_MONO) {
      *surface = nullptr;
      return D3DERR_INVALIDCALL;
    }
    (*surface)->AddRef();
    return D3D_OK;
  }
  // Always reports that the display is not in vertical blank and sits on scanline 0.
  HRESULT GetRasterStatus(D3DRASTER_STATUS* status) override {
    Check("GetRasterStatus");
    if (status == nullptr) return D3DERR_INVALIDCALL;
    *status = D3DRASTER_STATUS{FALSE, 0};
    return D3D_OK;
  }
  // Reports the back buffer's size and format with the rate stored at creation, rather than asking
  // the adapter as the device's GetDisplayMode does.
  HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override {
    Check("GetDisplayMode");
    if (mode == nullptr) return D3DERR_INVALIDCALL;
    *mode = D3DDISPLAYMODE{parameters_.BackBufferWidth, parameters_.BackBufferHeight,
                           static_cast<UINT>(refreshRate_), parameters_.BackBufferFormat};
    return D3D_OK;
  }
  HRESULT GetDevice(IDirect3DDevice9** device) override {
    Check("GetDevice");
    return GetCoreDevice(*core_, device);
  }
  HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) override {
    Check("GetPresentParameters");
    if (parameters == nullptr) return D3DERR_INVALIDCALL;
    *parameters = parameters_;
    return D3D_OK;
  }

 protected:
  // Besides the base interfaces AnswerAmong handles, the only interface named here is
  // IDirect3DSwapChain9.
  void* Answer(const IID& iid) override { return AnswerAmong(iid, {&IID_IDirect3DSwapChain9}); }

 private:
  std::shared_ptr<D3D9Core> core_;
  D3D9DeviceObject* device_;
  D3DPRESENT_PARAMETERS parameters_;
  // The adapter output rate for a windowed chain, or the chosen mode's rate in full screen. Show
  // passes it to WaitForVerticalBlank, and GetDisplayMode reports it.
  int refreshRate_;
  std::vector<ComRef<IDirect3DSurface9>> buffers_;
  // What the last Present showed, and in which window.
  Rgba8Image front_;
  // Scratch image that each Show reads the back buffer into before swapping it with front_. The
  // previous front picture's storage is then reused on the next present.
  Rgba8Image backPicture_;
  // The window the last successful Show drew into. In windowed mode GetFrontBufferData places the
  // picture at that window's client origin.
  HWND frontWindow_ = nullptr;
};

// A device holds every piece of pipeline state in state_. Its creators build D3D9Storage objects
// and wrap them, and its draws pass state_ with a vertex fetch callback to RasteriseD3D9. Start
// must succeed before any other call, because Chain() dereferences swapChain_ without checking it.
class D3D9DeviceObject final : public D3DObject<IDirect3DDevice9Ex> {
 public:
  // epoch_ takes the loss epoch current at creation, so losses that happened before the device
  // existed do not count against it.
  D3D9DeviceObject(IDirect3D9Ex* direct3d, std::shared_ptr<D3D9Core> core, UINT adapter,
                   HWND focus, DWORD flags)
      : D3DObject<IDirect3DDevice9Ex>(D3DObjectKind::Device9, core->owner),
        direct3d_(direct3d),
        core_(std::move(core)),
        adapter_(adapter),
        focus_(focus),
        flags_(flags),
        epoch_(gLossEpoch.load()) {
    // Registers this device in the shared core, which is how GetCoreDevice reaches it from objects
    // made through the core. The destructor clears the entry again.
    core_->device = this;
  }
  // Gives the display back first, then detaches every chain so none of them calls ForgetChain on a
  // dead device, and only then unregisters from the core.
  ~D3D9DeviceObject() override {
    LeaveFullScreen();
    if (swapChain_) static_cast<D3D9SwapChainObject*>(swapChain_.get())->Forget();
    for (D3D9SwapChainObject* chain : additional_) chain->Forget();
    core_->device = nullptr;
  }

  // Makes the swap chain, the automatic depth buffer and the display mode
  // from the parameters, once what they leave to the device is filled in.
  HRESULT Start(const char* method, D3DPRESENT_PARAMETERS* parameters) {
    // FillParameters writes the resolved values back into the caller's structure and puts the
    // window to present into in window.
    HWND window = nullptr;
    if (const HRESULT filled = FillParameters(parameters, &window); filled != D3D_OK) {
      return filled;
    }
    D3DDISPLAYMODE fullScreen{};
    // A windowed request may not name a refresh rate. A full-screen request must match a listed
    // mode, and it fails before any chain or buffer is built.
    if (parameters->Windowed) {
      if (parameters->FullScreen_RefreshRateInHz != 0) return D3DERR_INVALIDCALL;
    } else {
      const HRESULT listed = FullScreenMode(method, *parameters, &fullScreen);
      if (listed != D3D_OK) return listed;
    }
    // The copy records the resolved window, so Show can fall back to it when Present is given a
    // null window.
    D3DPRESENT_PARAMETERS chain = *parameters;
    chain.hDeviceWindow = window;
    // A chain the program still holds from before a reset no longer presents.
    if (swapChain_) Chain().Forget();
    // A windowed chain paces presents at the adapter output's rate; a full-screen chain uses the
    // rate of the mode FullScreenMode chose.
    auto* swapChain = new D3D9SwapChainObject(
        core_, this, chain,
        parameters->Windowed ? RefreshRate() : static_cast<int>(fullScreen.RefreshRate));
    // Assigning releases the previous chain 0. If the program holds no reference to it, it is
    // destroyed here; Forget above means its destructor leaves additional_ alone.
    swapChain_ = ComRef<IDirect3DSwapChain9>::Adopt(swapChain);
    // On a layout failure the device returns INVALIDCALL. MakeD3D9Device then releases the device,
    // and Reset or ResetEx return the code to the program.
    if (!swapChain->MakeBuffers(core_->profile->d3d9->lockableBackBuffer)) {
      return D3DERR_INVALIDCALL;
    }
    return StartStates(parameters, fullScreen);
  }

  // Fills in what the parameters leave to the device; `window` gets the
  // window the chain shows in.
  HRESULT FillParameters(D3DPRESENT_PARAMETERS* parameters, HWND* window) {
    // Rejects more back buffers than the platform maximum, swap effects outside DISCARD to FLIPEX,
    // FLIPEX on a non-Ex device, and multisampling with any swap effect other than DISCARD.
    if (parameters->BackBufferCount > D3DPRESENT_BACK_BUFFERS_MAX ||
        parameters->SwapEffect < D3DSWAPEFFECT_DISCARD ||
        parameters->SwapEffect > D3DSWAPEFFECT_FLIPEX ||
        (parameters->SwapEffect == D3DSWAPEFFECT_FLIPEX && !core_->ex) ||
        (parameters->MultiSampleType != D3DMULTISAMPLE_NONE &&
         parameters->SwapEffect != D3DSWAPEFFECT_DISCARD)) {
      return D3DERR_INVALIDCALL;
    }
    *window = parameters->hDeviceWindow != nullptr ? parameters->hDeviceWindow : focus_;
    if (*window == nullptr) return D3DERR_INVALIDCALL;
    // A count of 0 means one back buffer. It is written back into the caller's parameters, as are
    // the size and format filled in below.
    if (parameters->BackBufferCount == 0) parameters->BackBufferCount = 1;
    if (parameters->Windowed) {
      // Only windowed chains take their size from the window. Each zero side gets the client size,
      // with a floor of 1, so a window whose client area is 0 by 0 gives a 1 by 1 back buffer.
      if (parameters->BackBufferWidth == 0 || parameters->BackBufferHeight == 0) {
        const SIZE client = ClientSize(*window);
        if (parameters->BackBufferWidth == 0) {
          parameters->BackBufferWidth = static_cast<UINT>(std::max<LONG>(client.cx, 1));
        }
        if (parameters->BackBufferHeight == 0) {
          parameters->BackBufferHeight = static_cast<UINT>(std::max<LONG>(client.cy, 1));
        }
      }
      // A windowed chain with no format takes the display mode format of the device profile. A
      // full-screen chain must name its own format.
      if (parameters->BackBufferFormat == D3DFMT_UNKNOWN) {
        parameters->BackBufferFormat = core_->profile->d3d9->displayMode.Format;
      }
    }
    // Runs for both modes. It catches a full-screen request with a zero side, a format with no
    // element size, and a depth format asked for as a back buffer.
    if (parameters->BackBufferWidth == 0 || parameters->BackBufferHeight == 0 ||
        D3D9ElementBytes(parameters->BackBufferFormat) == 0 ||
        IsD3D9DepthFormat(parameters->BackBufferFormat)) {
      return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
  }

  // The states of a fresh device, its automatic depth buffer and the display mode.
  HRESULT StartStates(D3DPRESENT_PARAMETERS* parameters, const D3DDISPLAYMODE& fullScreen) {
    // Relies on Start having just built chain 0, whose buffer 0 becomes render target 0.
    D3D9SwapChainObject* swapChain = &Chain();
    DefaultStates(&state_, parameters->EnableAutoDepthStencil != FALSE);
    state_.renderTargets[0] = swapChain->Buffer(0);
    // The depth binding is cleared before a new automatic buffer is made, so a failed creation
    // leaves no depth surface bound.
    state_.depthStencil = ComRef<IDirect3DSurface9>();
    if (parameters->EnableAutoDepthStencil) {
      if (!IsD3D9DepthFormat(parameters->AutoDepthStencilFormat)) return D3DERR_INVALIDCALL;
      IDirect3DSurface9* depth = nullptr;
      // The automatic depth buffer takes the back buffer's size and multisample type and quality,
      // so it matches render target 0. It is not asked to be lockable, although MakeSurface still
      // makes the lockable depth formats lockable.
      const HRESULT result = MakeSurface(
          parameters->BackBufferWidth, parameters->BackBufferHeight,
          parameters->AutoDepthStencilFormat, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
          parameters->MultiSampleType, parameters->MultiSampleQuality, false, &depth);
      if (result != D3D_OK) return result;
      state_.depthStencil = ComRef<IDirect3DSurface9>::Adopt(depth);
    }
    // Viewport and scissor start out covering the whole back buffer, with a depth range of 0 to 1.
    state_.viewport = D3DVIEWPORT9{0, 0, parameters->BackBufferWidth,
                                   parameters->BackBufferHeight, 0.0f, 1.0f};
    state_.scissor = RECT{0, 0, static_cast<LONG>(parameters->BackBufferWidth),
                          static_cast<LONG>(parameters->BackBufferHeight)};
    state_.material = D3DMATERIAL9{};
    // Going windowed hands the desktop its mode back if this device held full screen, as in a
    // reset from full screen to windowed. Otherwise LeaveFullScreen returns at once.
    if (parameters->Windowed) {
      LeaveFullScreen();
      return D3D_OK;
    }
    // The rate is put into the mode change only when the program asked for a specific one.
    return EnterFullScreen(fullScreen, parameters->FullScreen_RefreshRateInHz != 0);
  }

  // The listed display mode a full-screen device asks for.
  HRESULT FullScreenMode(const char* method, const D3DPRESENT_PARAMETERS& parameters,
                         D3DDISPLAYMODE* mode) {
    // Only the primary display changes its mode here.
    if (adapter_ != 0) return Refuse(method, "full screen is offered on the primary display only");
    {
      // Another device holding full screen makes this request fail. This same device may ask
      // again, which is what lets a full-screen Reset re-enter its mode.
      FullScreenHold& hold = Hold();
      std::lock_guard<std::mutex> lock(hold.lock);
      if (hold.device != nullptr && hold.device != this) {
        return Refuse(method, "another device holds the display in full screen");
      }
    }
    // The back buffer format is turned into its display format, and the profile's list of modes
    // for that display format is searched.
    const D3DFORMAT display = DisplayFormatOf(parameters.BackBufferFormat);
    const auto& modes = core_->profile->d3d9->modes;
    const auto found = modes.find(display);
    if (display == D3DFMT_UNKNOWN || found == modes.end()) return D3DERR_INVALIDCALL;
    // The first listed mode of the right size wins, and a requested rate of 0 accepts any rate.
    // With 0 asked and 800x600 listed at 75 Hz before 60 Hz, the 75 Hz entry is taken, and its
    // rate goes to the chain.
    for (const D3DDISPLAYMODE& listed : found->second) {
      if (listed.Width == parameters.BackBufferWidth &&
          listed.Height == parameters.BackBufferHeight &&
          (parameters.FullScreen_RefreshRateInHz == 0 ||
           listed.RefreshRate == parameters.FullScreen_RefreshRateInHz)) {
        *mode = listed;
        return D3D_OK;
      }
    }
    // No listed mode of that size and rate, so the request fails.
    return D3DERR_INVALIDCALL;
  }

  // Switches the primary display to the mode; without a rate asked for, the
  // display keeps any rate it lists for the size.
  HRESULT EnterFullScreen(const D3DDISPLAYMODE& mode, bool withRate) {
    // DEVMODEW must carry its own size, and dmFields names which members the change applies.
    DEVMODEW wanted{};
    wanted.dmSize = sizeof(wanted);
    wanted.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    wanted.dmPelsWidth = mode.Width;
    wanted.dmPelsHeight = mode.Height;
    // Only four display formats get this far through DisplayFormatOf: 32 bits for the 8-8-8 and
    // 10-10-10-2 formats, and 16 bits for the 5-5-5 and 5-6-5 ones.
    wanted.dmBitsPerPel =
        mode.Format == D3DFMT_X8R8G8B8 || mode.Format == D3DFMT_A2R10G10B10 ? 32 : 16;
    if (withRate) {
      wanted.dmFields |= DM_DISPLAYFREQUENCY;
      wanted.dmDisplayFrequency = mode.RefreshRate;
    }
    // If the change fails, LeaveFullScreen restores the desktop only if this device was already
    // the holder, as when a full-screen reset fails. The call then reports NOTAVAILABLE.
    if (ChangeDisplaySettingsW(&wanted, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) {
      LeaveFullScreen();
      return D3DERR_NOTAVAILABLE;
    }
    // The hold is recorded only after the display change has succeeded.
    FullScreenHold& hold = Hold();
    std::lock_guard<std::mutex> lock(hold.lock);
    hold.device = this;
    hold.mode = mode;
    return D3D_OK;
  }

  // Gives the desktop its own mode back when this device changed it.
  void LeaveFullScreen() {
    // Any device may call this: one that is not the holder returns without touching the display,
    // which is why the destructor and a windowed start call it unconditionally.
    FullScreenHold& hold = Hold();
    {
      std::lock_guard<std::mutex> lock(hold.lock);
      if (hold.device != this) return;
      hold.device = nullptr;
    }
    // Passing null with no flags restores the mode stored in the registry. This call runs after
    // the lock has been released.
    ChangeDisplaySettingsW(nullptr, 0);
  }

  const D3D9DeviceState& state() const { return state_; }

  // --- IDirect3DDevice9 ---

  HRESULT TestCooperativeLevel() override {
    // Returns D3D_OK, DEVICELOST, or DEVICENOTRESET once the loss epochs allow a reset.
    Check("TestCooperativeLevel");
    return LossResult();
  }
  UINT GetAvailableTextureMem() override {
    Check("GetAvailableTextureMem");
    // Reports the figure stored in the device profile; this file keeps no count of memory in use.
    return core_->profile->d3d9->availableTextureMemory;
  }
  HRESULT EvictManagedResources() override {
    Check("EvictManagedResources");
    // Managed resources are never evicted here, so this always succeeds.
    return D3D_OK;
  }
  HRESULT GetDirect3D(IDirect3D9** direct3d) override {
    Check("GetDirect3D");
    if (direct3d == nullptr) return D3DERR_INVALIDCALL;
    *direct3d = direct3d_.get();
    direct3d_->AddRef();
    return D3D_OK;
  }
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
    Check("GetDeviceCaps");
    return direct3d_->GetDeviceCaps(adapter_, D3DDEVTYPE_HAL, caps);
  }
  HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override {
    Check("GetDisplayMode");
    // The index is only checked to name a live chain. The mode comes from the adapter, whichever
    // chain was named.
    if (ChainAt(swapChain) == nullptr) return D3DERR_INVALIDCALL;
    return direct3d_->GetAdapterDisplayMode(adapter_, mode);
  }
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override {
    Check("GetCreationParameters");
    if (parameters == nullptr) return D3DERR_INVALIDCALL;
    *parameters = D3DDEVICE_CREATION_PARAMETERS{adapter_, D3DDEVTYPE_HAL, focus_, flags_};
    return D3D_OK;
  }
  HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters,
                                    IDirect3DSwapChain9** swapChain) override {
    constexpr const char* kMethod = "IDirect3DDevice9::CreateAdditionalSwapChain";
    Check("CreateAdditionalSwapChain");
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod);
    // Both pointers are checked only after the fault check and the log entry.
    if (swapChain == nullptr || parameters == nullptr) return D3DERR_INVALIDCALL;
    *swapChain = nullptr;
    // Only the device's own chain may be full screen, and then it is the only one.
    if (!parameters->Windowed || !Chain().parameters().Windowed) {
      return Refuse(kMethod, "additional swap chains are windowed beside a windowed device");
    }
    HWND window = nullptr;
    // Fills the caller's parameters in the same way Start does, so the caller sees the resolved
    // size, format and count.
    if (const HRESULT filled = FillParameters(parameters, &window); filled != D3D_OK) {
      return filled;
    }
    // Checked after filling in, because an additional chain is always windowed and may not name a
    // rate.
    if (parameters->FullScreen_RefreshRateInHz != 0) return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS chain = *parameters;
    chain.hDeviceWindow = window;
    // An additional chain paces presents at the adapter output's refresh rate.
    auto* made = new D3D9SwapChainObject(core_, this, chain, RefreshRate());
    // Release destroys the chain here. Its destructor calls ForgetChain, which finds nothing
    // because the chain was not yet added to additional_.
    if (!made->MakeBuffers(core_->profile->d3d9->lockableBackBuffer)) {
      made->Release();
      return D3DERR_INVALIDCALL;
    }
    // The reference from new goes to the caller, and additional_ keeps only a raw pointer. When
    // the caller's last release destroys the chain, it removes itself and later chains move down
    // one index: with chains 1 and 2, releasing 1 makes the old 2 into chain 1.
    additional_.push_back(made);
    *swapChain = made;
    return D3D_OK;
  }
  HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) override {
    Check("GetSwapChain");
    if (swapChain == nullptr) return D3DERR_INVALIDCALL;
    *swapChain = ChainAt(index);
    if (*swapChain == nullptr) return D3DERR_INVALIDCALL;
    (*swapChain)->AddRef();
    return D3D_OK;
  }
  UINT GetNumberOfSwapChains() override {
    Check("GetNumberOfSwapChains");
    // Chain 0 plus every additional chain still alive.
    return 1 + static_cast<UINT>(additional_.size());
  }
  HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override {
    constexpr const char* kMethod = "IDirect3DDevice9::Reset";
    Check("Reset");
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod);
    if (parameters == nullptr) return D3DERR_INVALIDCALL;
    // Only a device that still cannot be reset is refused. DEVICENOTRESET and D3D_OK both go on to
    // Restart.
    if (LossResult() == D3DERR_DEVICELOST) return D3DERR_DEVICELOST;
    // DEFAULT-pool resources the program still holds keep a reset from working.
    const HRESULT result = Restart(kMethod, parameters);
    // The epoch moves up only on success, so a failed reset leaves the device in its lost or
    // not-reset state.
    if (result == D3D_OK) epoch_ = gLossEpoch.load();
    return result;
  }
  HRESULT Present(const RECT*, const RECT*, HWND window, const void*) override {
    constexpr const char* kMethod = "IDirect3DDevice9::Present";
    Check("Present");
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod);
    // Always presents chain 0. The rectangles and dirty region are ignored; window, if non-null,
    // replaces the chain's window for this present.
    return PresentChain(window);
  }
  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                        IDirect3DSurface9** surface) override {
    Check("GetBackBuffer");
    D3D9SwapChainObject* chain = ChainAt(swapChain);
    // A bad chain index still clears the caller's output pointer before failing.
    if (chain == nullptr) {
      if (surface != nullptr) *surface = nullptr;
      return D3DERR_INVALIDCALL;
    }
    return chain->GetBackBuffer(index, type, surface);
  }
  HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) override {
    Check("GetRasterStatus");
    D3D9SwapChainObject* chain = ChainAt(swapChain);
    return chain != nullptr ? chain->GetRasterStatus(status) : D3DERR_INVALIDCALL;
  }
  // Accepted only when chain 0's back buffer was created with the lockable flag. The setting is
  // then stored in dialogBoxMode_.
  HRESULT SetDialogBoxMode(BOOL enable) override {
    Check("SetDialogBoxMode");
    LogD3DCall("IDirect3DDevice9::SetDialogBoxMode", enable);
    // Dialogs show on a back buffer the program may lock.
    if ((Chain().parameters().Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) == 0) {
      return Refuse("IDirect3DDevice9::SetDialogBoxMode", "the back buffer does not lock");
    }
    dialogBoxMode_ = enable != FALSE;
    return D3D_OK;
  }

  // Three texture creators share TextureStorage for validation and layout, and differ only in
  // shape and in which wrapper they build.
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) override {
    constexpr const char* kMethod = "IDirect3DDevice9::CreateTexture";
    Check("CreateTexture");
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    std::shared_ptr<D3D9Storage> storage;
    // The result may be D3DOK_NOAUTOGEN, which is a success code, so SUCCEEDED rather than
    // equality with D3D_OK decides whether a texture is made. That code is returned to the caller
    // as it is.
    const HRESULT result = TextureStorage(kMethod, D3D9Shape::Texture, width, height, 1, levels,
                                          usage, format, pool, shared, &storage);
    if (SUCCEEDED(result)) *texture = MakeD3D9Texture(core_, storage);
    return result;
  }
  HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                              D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                              HANDLE* shared) override {
    constexpr const char* kMethod = "IDirect3DDevice9::CreateVolumeTexture";
    Check("CreateVolumeTexture");
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    std::shared_ptr<D3D9Storage> storage;
    const HRESULT result = TextureStorage(kMethod, D3D9Shape::VolumeTexture, width, height, depth,
                                          levels, usage, format, pool, shared, &storage);
    if (SUCCEEDED(result)) *texture = MakeD3D9VolumeTexture(core_, storage);
    return result;
  }
  HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** texture, HANDLE* shared) override {
    constexpr const char* kMethod = "IDirect3DDevice9::CreateCubeTexture";
    Check("CreateCubeTexture");
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    std::shared_ptr<D3D9Storage> storage;
    // A cube takes edge as both width and height with depth 1. TextureStorage gives it six faces.
    const HRESULT result = TextureStorage(kMethod, D3D9Shape::CubeTexture, edge, edge, 1, levels,
                                          usage, format, pool, shared, &storage);
    if (SUCCEEDED(result)) *texture = MakeD3D9CubeTexture(core_, storage);
    return result;
  }
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer9** buffer, HANDLE* shared) override {
    constexpr const char* kMethod = "IDirect3DDevice9::CreateVertexBuffer";
    Check("CreateVertexBuffer");
    if (buffer == nullptr) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    std::shared_ptr<D3D9Storage> storage;
    // Vertex buffers carry the VERTEXDATA format, and the FVF is recorded once the storage exists.
    const HRESULT result = BufferStorage(kMethod, D3D9Shape::VertexBuffer, length, usage,
                                         D3DFMT_VERTEXDATA, pool, shared, &storage);
    if (result != D3D_OK) return result;
    storage->fvf = fvf;
    *buffer = MakeD3D9VertexBuffer(core_, storage);
    return D3D_OK;
  }
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** buffer, HANDLE* shared) override {
    constexpr const char* kMethod = "IDirect3DDevice9::CreateIndexBuffer";
    Check("CreateIndexBuffer");
    if (buffer == nullptr) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // The index format is checked before any storage is built; only 16-bit and 32-bit indices
    // exist.
    if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    std::shared_ptr<D3D9Storage> storage;
    const HRESULT result = BufferStorage(kMethod, D3D9Shape::IndexBuffer, length, usage, format,
                                         pool, shared, &storage);
    if (result == D3D_OK) *buffer = MakeD3D9IndexBuffer(core_, storage);
    return result;
  }
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                             D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL lockable,
                             IDirect3DSurface9** surface, HANDLE* shared) override {
    constexpr const char* kMethod = "IDirect3DDevice9::CreateRenderTarget";
    Check("CreateRenderTarget");
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod, width, height, format, samples, quality, lockable);
    // Render targets cannot be shared and may not use a depth format.
    if (shared != nullptr || IsD3D9DepthFormat(format)) return D3DERR_INVALIDCALL;
    // Always in DEFAULT. The surface is lockable only when the program asks, and MakeSurface
    // refuses lockable multisampled targets.
    return MakeSurface(width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, samples,
                       quality, lockable != FALSE, surface);
  }
  // The unnamed BOOL is the discard flag and has no effect here.
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                    D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL,
                                    IDirect3DSurface9** surface, HANDLE* shared) override {
    constexpr const char* kMethod = "IDirect3DDevice9::CreateDepthStencilSurface";
    Check("CreateDepthStencilSurface");
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod, width, height, format, samples, quality);
    if (shared != nullptr || !IsD3D9DepthFormat(format)) return D3DERR_INVALIDCALL;
    // Depth surfaces are never asked to be lockable here. The lockable depth formats are still
    // made lockable by MakeSurface.
    return MakeSurface(width, height, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, samples,
                       quality, false, surface);
  }
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, HANDLE* shared) override {
    constexpr const char* kMethod = "IDirect3DDevice9::CreateOffscreenPlainSurface";
    Check("CreateOffscreenPlainSurface");
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod, width, height, format, pool);
    // Plain surfaces may live in DEFAULT, SYSTEMMEM or SCRATCH. MANAGED, any pool past SCRATCH,
    // sharing and depth formats are refused.
    if (shared != nullptr || pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH ||
        IsD3D9DepthFormat(format)) {
      return D3DERR_INVALIDCALL;
    }
    // Usage 0 with lockable true means MakeSurface always makes an offscreen plain surface
    // lockable.
    const HRESULT result = MakeSurface(width, height, format, 0, pool, D3DMULTISAMPLE_NONE, 0,
                                       true, surface);
    if (result == D3D_OK) {
      D3D9SurfaceView view;
      SurfaceViewOf(*surface, &view);
      // The offscreen mark is what lets StretchRect copy between two plain DEFAULT surfaces,
      // neither of which is a render target.
      view.storage->offscreen = true;
    }
    return result;
  }

  HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect,
                        IDirect3DSurface9* destination, const POINT* destinationPoint) override {
    constexpr const char* kMethod = "IDirect3DDevice9::UpdateSurface";
    Check("UpdateSurface");
    LogD3DCall(kMethod, source, destination);
    D3D9SurfaceView from, to;
    if (!SurfaceViewOf(source, &from) || !SurfaceViewOf(destination, &to)) {
      return Refuse(kMethod, "a surface is missing or foreign");
    }
    // The copy direction is fixed: from SYSTEMMEM to DEFAULT only.
    if (from.storage->pool != D3DPOOL_SYSTEMMEM || to.storage->pool != D3DPOOL_DEFAULT) {
      return Refuse(kMethod, "the copy goes from SYSTEMMEM to DEFAULT only");
    }
    if (from.storage->format != to.storage->format) return Refuse(kMethod, "formats differ");
    if (from.storage->IsDepth() || to.storage->IsDepth() ||
        from.storage->samples != D3DMULTISAMPLE_NONE ||
        to.storage->samples != D3DMULTISAMPLE_NONE) {
      return Refuse(kMethod, "depth or multisampled surface");
    }
    D3D9Level& in = from.Level();
    D3D9Level& out = to.Level();
    // A null source rectangle means the whole source level, and a null point means the
    // destination's origin.
    const RECT rect = sourceRect != nullptr ? *sourceRect : WholeLevel(in);
    const POINT at = destinationPoint != nullptr ? *destinationPoint : POINT{0, 0};
    // The destination rectangle has the source rectangle's size, placed at the point: {8,8,24,16}
    // copied to {0,4} gives {0,4,16,12}.
    const RECT target{at.x, at.y, at.x + (rect.right - rect.left), at.y + (rect.bottom - rect.top)};
    if (!InsideLevel(rect, in) || !InsideLevel(target, out)) {
      return Refuse(kMethod, "the rectangle is outside a surface");
    }
    // For block formats, the left and top edges and the destination point must be multiples of 4.
    // Width and height must also be multiples of 4 unless the rectangle reaches the source's right
    // or bottom edge: on a 30-wide source, a rectangle from 28 to 30 passes.
    if (IsD3D9BlockFormat(from.storage->format) &&
        (((rect.left | rect.top | at.x | at.y) & 3) != 0 ||
         ((rect.right - rect.left) % 4 != 0 && rect.right != LONG(in.width)) ||
         ((rect.bottom - rect.top) % 4 != 0 && rect.bottom != LONG(in.height)))) {
      return Refuse(kMethod, "the rectangle splits blocks");
    }
    CopyRect(*from.storage, in, rect, out, at);
    return D3D_OK;
  }

  HRESULT UpdateTexture(IDirect3DBaseTexture9* source,
                        IDirect3DBaseTexture9* destination) override {
    constexpr const char* kMethod = "IDirect3DDevice9::UpdateTexture";
    Check("UpdateTexture");
    LogD3DCall(kMethod, source, destination);
    // Both must be textures made by this device. Shapes and formats must match, and the copy goes
    // from SYSTEMMEM to DEFAULT only.
    D3D9Storage* from = TextureStorageOf(source);
    D3D9Storage* to = TextureStorageOf(destination);
    if (from == nullptr || to == nullptr) return Refuse(kMethod, "a texture is missing or foreign");
    if (from->pool != D3DPOOL_SYSTEMMEM || to->pool != D3DPOOL_DEFAULT) {
      return Refuse(kMethod, "the copy goes from SYSTEMMEM to DEFAULT only");
    }
    if (from->shape != to->shape || from->format != to->format) {
      return Refuse(kMethod, "types or formats differ");
    }
    // The destination's top level matches some level of the source.
    const D3D9Level& top = to->Level(0, 0);
    UINT skip = 0;
    while (skip < from->levelCount &&
           (from->Level(0, skip).width != top.width || from->Level(0, skip).height != top.height ||
            from->Level(0, skip).depth != top.depth)) {
      ++skip;
    }
    // An autogen destination takes only its top level; the other levels are left for generation.
    const bool autogen = (to->usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
    const UINT copied = autogen ? 1 : to->levelCount;
    // With skip 2 and a 9-level source, a 7-level destination fits because 2 + 7 = 9, but an
    // 8-level one fails. When no source level matches, skip equals levelCount and this check fails
    // too.
    if (skip + copied > from->levelCount) return Refuse(kMethod, "the levels do not match");
    // Shapes are equal, so both textures have the same number of faces.
    for (UINT face = 0; face < to->faces; ++face) {
      for (UINT level = 0; level < copied; ++level) {
        // Each level's bytes are copied whole. Only the destination's top level was compared for
        // size; levels below it are paired by order.
        CopyBytes(from->Level(face, skip + level).bytes, &to->Level(face, level).bytes);
      }
    }
    return D3D_OK;
  }

  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget,
                              IDirect3DSurface9* destination) override {
    constexpr const char* kMethod = "IDirect3DDevice9::GetRenderTargetData";
    Check("GetRenderTargetData");
    LogD3DCall(kMethod, renderTarget, destination);
    D3D9SurfaceView from, to;
    if (!SurfaceViewOf(renderTarget, &from) || !SurfaceViewOf(destination, &to)) {
      return Refuse(kMethod, "a surface is missing or foreign");
    }
    // The source must be a single-sample render target in DEFAULT, and the destination must be in
    // SYSTEMMEM with the same format and size.
    if (!from.storage->IsRenderTarget() || from.storage->pool != D3DPOOL_DEFAULT ||
        from.storage->samples != D3DMULTISAMPLE_NONE) {
      return Refuse(kMethod, "the source is not a single-sample render target");
    }
    if (to.storage->pool != D3DPOOL_SYSTEMMEM) return Refuse(kMethod, "the target is not SYSTEMMEM");
    D3D9Level& in = from.Level();
    D3D9Level& out = to.Level();
    if (from.storage->format != to.storage->format || in.width != out.width ||
        in.height != out.height) {
      return Refuse(kMethod, "shapes differ");
    }
    // Same format and size, so the whole level is copied byte for byte.
    CopyBytes(in.bytes, &out.bytes);
    return D3D_OK;
  }

  HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destination) override {
    Check("GetFrontBufferData");
    D3D9SwapChainObject* chain = ChainAt(swapChain);
    return chain != nullptr ? chain->GetFrontBufferData(destination) : D3DERR_INVALIDCALL;
  }

  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                      IDirect3DSurface9* destination, const RECT* destinationRect,
                      D3DTEXTUREFILTERTYPE filter) override;

  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override {
    constexpr const char* kMethod = "IDirect3DDevice9::ColorFill";
    Check("ColorFill");
    LogD3DCall(kMethod, surface, color);
    D3D9SurfaceView view;
    if (!SurfaceViewOf(surface, &view)) return Refuse(kMethod, "the surface is missing or foreign");
    D3D9Storage& s = *view.storage;
    if (s.pool != D3DPOOL_DEFAULT) return Refuse(kMethod, "the surface is not in DEFAULT");
    // A plain surface of any usage can be filled, but a texture level only when it is a render
    // target.
    if (s.shape != D3D9Shape::Surface && !s.IsRenderTarget()) {
      return Refuse(kMethod, "a texture level that is not a render target");
    }
    D3D9Level& level = view.Level();
    const RECT area = rect != nullptr ? *rect : WholeLevel(level);
    if (!InsideLevel(area, level)) return Refuse(kMethod, "the rectangle is outside the surface");
    uint8_t element[16];
    // Unpacks the ARGB D3DCOLOR into floats in RGBA order: 0x80FF0000 becomes red 1, green 0, blue
    // 0, alpha 128/255.
    const float rgba[4] = {((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                           (color & 0xFF) / 255.0f, (color >> 24) / 255.0f};
    // Depth formats are refused, and so is any format EncodeColor cannot write. The buffer of 16
    // bytes holds the largest element.
    if (s.IsDepth() || !EncodeColor(FormatOfD3D9(s.format), rgba, element)) {
      return Refuse(kMethod, "the format does not take a colour");
    }
    const UINT bytes = D3D9ElementBytes(s.format);
    for (LONG y = area.top; y < area.bottom; ++y) {
      for (LONG x = area.left; x < area.right; ++x) {
        // The element is copied pixel by pixel over the rectangle, using the level's row pitch.
        std::memcpy(level.bytes.data() + size_t(y) * level.rowPitch + size_t(x) * bytes, element,
                    bytes);
      }
    }
    return D3D_OK;
  }

  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override {
    constexpr const char* kMethod = "IDirect3DDevice9::SetRenderTarget";
    Check("SetRenderTarget");
    LogD3DCall(kMethod, index, surface);
    // The slot index must be below both 8 and the card's simultaneous target count, so a card that
    // reports 1 accepts only slot 0.
    if (index >= std::min<DWORD>(8, core_->profile->d3d9->caps.NumSimultaneousRTs)) {
      return Refuse(kMethod, "no such render target");
    }
    if (surface == nullptr) {
      // Slot 0 may never be empty; any other slot is unbound with null.
      if (index == 0) return Refuse(kMethod, "render target 0 cannot be null");
      state_.renderTargets[index] = ComRef<IDirect3DSurface9>();
      return D3D_OK;
    }
    D3D9SurfaceView view;
    if (!SurfaceViewOf(surface, &view) || !view.storage->IsRenderTarget() ||
        view.storage->pool != D3DPOOL_DEFAULT) {
      return Refuse(kMethod, "not a render target");
    }
    state_.renderTargets[index] = surface;
    // Binding target 0 resets the viewport and scissor to its full size, replacing whatever the
    // program had set.
    if (index == 0) {
      const D3D9Level& level = view.Level();
      state_.viewport = D3DVIEWPORT9{0, 0, level.width, level.height, 0.0f, 1.0f};
      state_.scissor = WholeLevel(level);
    }
    return D3D_OK;
  }
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override {
    Check("GetRenderTarget");
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // The getter checks against the fixed 8 slots rather than the card's count, and an empty slot
    // gives NOTFOUND.
    if (index >= 8) return D3DERR_INVALIDCALL;
    if (!state_.renderTargets[index]) return D3DERR_NOTFOUND;
    *surface = state_.renderTargets[index].get();
    (*surface)->AddRef();
    return D3D_OK;
  }
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override {
    constexpr const char* kMethod = "IDirect3DDevice9::SetDepthStencilSurface";
    Check("SetDepthStencilSurface");
    LogD3DCall(kMethod, surface);
    D3D9SurfaceView view;
    // Null unbinds the depth surface. Any other surface must be a depth surface made by this
    // device; its size is not compared with the render target's.
    if (surface != nullptr && (!SurfaceViewOf(surface, &view) || !view.storage->IsDepth())) {
      return Refuse(kMethod, "not a depth surface");
    }
    state_.depthStencil = surface;
    return D3D_OK;
  }
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override {
    Check("GetDepthStencilSurface");
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = state_.depthStencil.get();
    // No depth surface bound gives NOTFOUND with a null output.
    if (*surface == nullptr) return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return D3D_OK;
  }
  HRESULT BeginScene() override {
    Check("BeginScene");
    LogD3DCall("IDirect3DDevice9::BeginScene");
    // Scenes do not nest. Draw requires inScene_, and Present refuses while it is set.
    if (inScene_) return Refuse("IDirect3DDevice9::BeginScene", "already in a scene");
    inScene_ = true;
    return D3D_OK;
  }
  HRESULT EndScene() override {
    Check("EndScene");
    LogD3DCall("IDirect3DDevice9::EndScene");
    if (!inScene_) return Refuse("IDirect3DDevice9::EndScene", "not in a scene");
    inScene_ = false;
    return D3D_OK;
  }
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                DWORD stencil) override;

  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
    Check("SetTransform");
    LogD3DCall("IDirect3DDevice9::SetTransform", state);
    // Stored in a map keyed by the state. GetTransform gives the identity for any valid state
    // never set.
    if (matrix == nullptr || !ValidTransform(state)) return D3DERR_INVALIDCALL;
    state_.transforms[state] = *matrix;
    return D3D_OK;
  }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override {
    Check("GetTransform");
    if (matrix == nullptr || !ValidTransform(state)) return D3DERR_INVALIDCALL;
    const auto found = state_.transforms.find(state);
    *matrix = found != state_.transforms.end() ? found->second : Identity();
    return D3D_OK;
  }
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override {
    Check("SetViewport");
    // Width and height must be nonzero, MinZ at least 0 and MaxZ at most 1. Written as a negated
    // conjunction, the test also rejects NaN, since every comparison with NaN is false.
    if (viewport == nullptr || viewport->Width == 0 || viewport->Height == 0 ||
        !(viewport->MinZ >= 0.0f && viewport->MaxZ <= 1.0f)) {
      return D3DERR_INVALIDCALL;
    }
    LogD3DCall("IDirect3DDevice9::SetViewport", viewport->X, viewport->Y, viewport->Width,
               viewport->Height);
    state_.viewport = *viewport;
    return D3D_OK;
  }
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override {
    Check("GetViewport");
    if (viewport == nullptr) return D3DERR_INVALIDCALL;
    *viewport = state_.viewport;
    return D3D_OK;
  }
  HRESULT SetMaterial(const D3DMATERIAL9* material) override {
    Check("SetMaterial");
    LogD3DCall("IDirect3DDevice9::SetMaterial");
    if (material == nullptr) return D3DERR_INVALIDCALL;
    state_.material = *material;
    return D3D_OK;
  }
  HRESULT GetMaterial(D3DMATERIAL9* material) override {
    Check("GetMaterial");
    if (material == nullptr) return D3DERR_INVALIDCALL;
    *material = state_.material;
    return D3D_OK;
  }
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override {
    Check("SetLight");
    LogD3DCall("IDirect3DDevice9::SetLight", index);
    // The light type must lie in the range from point to directional, which takes in spot as well.
    if (light == nullptr || index >= kMaxLights || light->Type < D3DLIGHT_POINT ||
        light->Type > D3DLIGHT_DIRECTIONAL) {
      return D3DERR_INVALIDCALL;
    }
    state_.lights[index] = *light;
    return D3D_OK;
  }
  HRESULT GetLight(DWORD index, D3DLIGHT9* light) override {
    Check("GetLight");
    const auto found = state_.lights.find(index);
    // Only a light that was set, or created by LightEnable, can be read back.
    if (light == nullptr || found == state_.lights.end()) return D3DERR_INVALIDCALL;
    *light = found->second;
    return D3D_OK;
  }
  HRESULT LightEnable(DWORD index, BOOL enable) override {
    Check("LightEnable");
    LogD3DCall("IDirect3DDevice9::LightEnable", index, enable);
    if (index >= kMaxLights) return D3DERR_INVALIDCALL;
    // Enabling a light never set gives it the default directional light.
    if (state_.lights.find(index) == state_.lights.end()) {
      D3DLIGHT9 light{};
      light.Type = D3DLIGHT_DIRECTIONAL;
      light.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 0.0f};
      light.Direction = D3DVECTOR{0.0f, 0.0f, 1.0f};
      state_.lights[index] = light;
    }
    // The enabled flag is kept apart from the light itself, so disabling a light keeps its
    // settings.
    state_.lightsEnabled[index] = enable != FALSE;
    return D3D_OK;
  }
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override {
    Check("GetLightEnable");
    // A light never set or enabled gives INVALIDCALL rather than FALSE.
    if (enable == nullptr || state_.lights.find(index) == state_.lights.end()) {
      return D3DERR_INVALIDCALL;
    }
    *enable = state_.lightsEnabled[index] ? TRUE : FALSE;
    return D3D_OK;
  }
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
    Check("SetRenderState");
    LogD3DCall("IDirect3DDevice9::SetRenderState", state, value);
    // Any state index below kD3D9RenderStateCount is stored, without checking that the number is a
    // real state.
    if (state >= kD3D9RenderStateCount) return D3DERR_INVALIDCALL;
    state_.renderStates[state] = value;
    return D3D_OK;
  }
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override {
    Check("GetRenderState");
    if (value == nullptr || state >= kD3D9RenderStateCount) return D3DERR_INVALIDCALL;
    *value = state_.renderStates[state];
    return D3D_OK;
  }
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override {
    Check("GetTexture");
    UINT slot = 0;
    // An empty slot succeeds and hands back null. A bound texture gets a reference added for the
    // caller.
    if (texture == nullptr || !SamplerSlot(stage, &slot)) return D3DERR_INVALIDCALL;
    *texture = state_.textures[slot].get();
    if (*texture != nullptr) (*texture)->AddRef();
    return D3D_OK;
  }
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
    constexpr const char* kMethod = "IDirect3DDevice9::SetTexture";
    Check("SetTexture");
    LogD3DCall(kMethod, stage, texture);
    UINT slot = 0;
    if (!SamplerSlot(stage, &slot)) return Refuse(kMethod, "no such sampler");
    if (texture != nullptr) {
      D3D9Storage* storage = TextureStorageOf(texture);
      if (storage == nullptr) return Refuse(kMethod, "a foreign texture");
      // Only textures the card can sample may be bound, which means DEFAULT and MANAGED.
      if (storage->pool == D3DPOOL_SYSTEMMEM || storage->pool == D3DPOOL_SCRATCH) {
        return Refuse(kMethod, "a texture the card cannot read");
      }
    }
    state_.textures[slot] = texture;
    return D3D_OK;
  }
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                               DWORD* value) override {
    Check("GetTextureStageState");
    // The stage must be below kD3D9Stages and the state type below kD3D9StageStateCount.
    if (value == nullptr || stage >= kD3D9Stages || type >= kD3D9StageStateCount) {
      return D3DERR_INVALIDCALL;
    }
    *value = state_.stageStates[stage][type];
    return D3D_OK;
  }
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
    Check("SetTextureStageState");
    LogD3DCall("IDirect3DDevice9::SetTextureStageState", stage, type, value);
    if (stage >= kD3D9Stages || type >= kD3D9StageStateCount) return D3DERR_INVALIDCALL;
    state_.stageStates[stage][type] = value;
    return D3D_OK;
  }
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override {
    Check("GetSamplerState");
    UINT slot = 0;
    // Sampler numbers go through SamplerSlot, so vertex samplers reach slots 16 to 19.
    if (value == nullptr || !SamplerSlot(sampler, &slot) || type >= kD3D9SamplerStateCount) {
      return D3DERR_INVALIDCALL;
    }
    *value = state_.samplerStates[slot][type];
    return D3D_OK;
  }
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
    Check("SetSamplerState");
    LogD3DCall("IDirect3DDevice9::SetSamplerState", sampler, type, value);
    UINT slot = 0;
    if (!SamplerSlot(sampler, &slot) || type >= kD3D9SamplerStateCount) return D3DERR_INVALIDCALL;
    state_.samplerStates[slot][type] = value;
    return D3D_OK;
  }
  HRESULT SetScissorRect(const RECT* rect) override {
    Check("SetScissorRect");
    LogD3DCall("IDirect3DDevice9::SetScissorRect");
    // The rectangle is stored without any check. Clear applies it only while scissor testing is
    // on.
    if (rect == nullptr) return D3DERR_INVALIDCALL;
    state_.scissor = *rect;
    return D3D_OK;
  }
  HRESULT GetScissorRect(RECT* rect) override {
    Check("GetScissorRect");
    if (rect == nullptr) return D3DERR_INVALIDCALL;
    *rect = state_.scissor;
    return D3D_OK;
  }

  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitives) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex,
                               UINT vertices, UINT startIndex, UINT primitives) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* vertices,
                          UINT stride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices,
                                 UINT primitives, const void* indices, D3DFORMAT indexFormat,
                                 const void* vertexData, UINT stride) override;

  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                  IDirect3DVertexDeclaration9** declaration) override;
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override {
    Check("SetVertexDeclaration");
    LogD3DCall("IDirect3DDevice9::SetVertexDeclaration", declaration);
    // A declaration this device did not make is refused; null unbinds.
    if (declaration != nullptr && DeclarationOf(declaration) == nullptr) {
      return D3DERR_INVALIDCALL;
    }
    state_.declaration = declaration;
    return D3D_OK;
  }
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override {
    Check("GetVertexDeclaration");
    return Hand(state_.declaration, declaration);
  }
  HRESULT SetFVF(DWORD fvf) override {
    Check("SetFVF");
    LogD3DCall("IDirect3DDevice9::SetFVF", fvf);
    // The FVF is stored even when it is 0, and 0 leaves any declaration bound.
    state_.fvf = fvf;
    // An FVF replaces the declaration.
    if (fvf != 0) state_.declaration = ComRef<IDirect3DVertexDeclaration9>();
    return D3D_OK;
  }
  HRESULT GetFVF(DWORD* fvf) override {
    Check("GetFVF");
    if (fvf == nullptr) return D3DERR_INVALIDCALL;
    *fvf = state_.fvf;
    return D3D_OK;
  }
  HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override {
    Check("CreateVertexShader");
    LogD3DCall("IDirect3DDevice9::CreateVertexShader");
    if (shader == nullptr) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    if (HRESULT fault = TakeD3DFault("IDirect3DDevice9::CreateVertexShader"); fault != S_OK) {
      return fault;
    }
    // Vertices processed in software run any vertex shader.
    if ((flags_ & D3DCREATE_SOFTWARE_VERTEXPROCESSING) == 0 &&
        !OffersShaderModel2(core_->profile->d3d9->caps.VertexShaderVersion)) {
      return Refuse("IDirect3DDevice9::CreateVertexShader", "the card runs no shader 2.0");
    }
    *shader = MakeD3D9VertexShader(core_, function);
    return *shader != nullptr ? D3D_OK : D3DERR_INVALIDCALL;
  }
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override {
    Check("SetVertexShader");
    LogD3DCall("IDirect3DDevice9::SetVertexShader", shader);
    if (shader != nullptr && ShaderOf(shader) == nullptr) return D3DERR_INVALIDCALL;
    state_.vertexShader = shader;
    return D3D_OK;
  }
  HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override {
    Check("GetVertexShader");
    return Hand(state_.vertexShader, shader);
  }
  HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override {
    Check("SetVertexShaderConstantF");
    LogD3DCall("IDirect3DDevice9::SetVertexShaderConstantF", start, count);
    // Float constants are counted in four-float registers: start 2 with count 3 writes floats 8 to
    // 19.
    return SetConstants(&state_.vertexF, 4, start, data, count);
  }
  HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT count) override {
    Check("GetVertexShaderConstantF");
    return GetConstants(state_.vertexF, 4, start, data, count);
  }
  HRESULT SetVertexShaderConstantI(UINT start, const int* data, UINT count) override {
    Check("SetVertexShaderConstantI");
    LogD3DCall("IDirect3DDevice9::SetVertexShaderConstantI", start, count);
    // Integer constants are also four to a register.
    return SetConstants(&state_.vertexI, 4, start, data, count);
  }
  HRESULT GetVertexShaderConstantI(UINT start, int* data, UINT count) override {
    Check("GetVertexShaderConstantI");
    return GetConstants(state_.vertexI, 4, start, data, count);
  }
  HRESULT SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) override {
    Check("SetVertexShaderConstantB");
    LogD3DCall("IDirect3DDevice9::SetVertexShaderConstantB", start, count);
    // Boolean constants are one value per register.
    return SetConstants(&state_.vertexB, 1, start, data, count);
  }
  HRESULT GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) override {
    Check("GetVertexShaderConstantB");
    return GetConstants(state_.vertexB, 1, start, data, count);
  }
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                          UINT stride) override {
    Check("SetStreamSource");
    LogD3DCall("IDirect3DDevice9::SetStreamSource", stream, buffer, offset, stride);
    // The stream must be below kD3D9Streams, and a non-null buffer must be a buffer made by this
    // device.
    if (stream >= kD3D9Streams || (buffer != nullptr && BufferStorageOf(buffer) == nullptr)) {
      return D3DERR_INVALIDCALL;
    }
    // Replaces the whole binding. Binding null with some offset stores an empty buffer with that
    // offset and stride.
    state_.streams[stream] = D3D9Stream{ComRef<IDirect3DVertexBuffer9>(buffer), offset, stride};
    return D3D_OK;
  }
  HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                          UINT* stride) override {
    Check("GetStreamSource");
    if (stream >= kD3D9Streams || buffer == nullptr || offset == nullptr || stride == nullptr) {
      return D3DERR_INVALIDCALL;
    }
    *offset = state_.streams[stream].offset;
    *stride = state_.streams[stream].stride;
    // Offset and stride are written before the buffer, so they are set even when the stream is
    // empty.
    return Hand(state_.streams[stream].buffer, buffer);
  }
  HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override {
    Check("SetIndices");
    LogD3DCall("IDirect3DDevice9::SetIndices", indices);
    if (indices != nullptr && BufferStorageOf(indices) == nullptr) return D3DERR_INVALIDCALL;
    state_.indices = indices;
    return D3D_OK;
  }
  HRESULT GetIndices(IDirect3DIndexBuffer9** indices) override {
    Check("GetIndices");
    return Hand(state_.indices, indices);
  }
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override {
    Check("CreatePixelShader");
    LogD3DCall("IDirect3DDevice9::CreatePixelShader");
    if (shader == nullptr) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    if (HRESULT fault = TakeD3DFault("IDirect3DDevice9::CreatePixelShader"); fault != S_OK) {
      return fault;
    }
    // Pixel shaders have no software path, so the card's pixel shader caps alone decide.
    if (!OffersShaderModel2(core_->profile->d3d9->caps.PixelShaderVersion)) {
      return Refuse("IDirect3DDevice9::CreatePixelShader", "the card runs no shader 2.0");
    }
    *shader = MakeD3D9PixelShader(core_, function);
    return *shader != nullptr ? D3D_OK : D3DERR_INVALIDCALL;
  }
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override {
    Check("SetPixelShader");
    LogD3DCall("IDirect3DDevice9::SetPixelShader", shader);
    if (shader != nullptr && ShaderOf(shader) == nullptr) return D3DERR_INVALIDCALL;
    state_.pixelShader = shader;
    return D3D_OK;
  }
  HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override {
    Check("GetPixelShader");
    return Hand(state_.pixelShader, shader);
  }
  HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override {
    Check("SetPixelShaderConstantF");
    LogD3DCall("IDirect3DDevice9::SetPixelShaderConstantF", start, count);
    return SetConstants(&state_.pixelF, 4, start, data, count);
  }
  HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT count) override {
    Check("GetPixelShaderConstantF");
    return GetConstants(state_.pixelF, 4, start, data, count);
  }
  HRESULT SetPixelShaderConstantI(UINT start, const int* data, UINT count) override {
    Check("SetPixelShaderConstantI");
    LogD3DCall("IDirect3DDevice9::SetPixelShaderConstantI", start, count);
    return SetConstants(&state_.pixelI, 4, start, data, count);
  }
  HRESULT GetPixelShaderConstantI(UINT start, int* data, UINT count) override {
    Check("GetPixelShaderConstantI");
    return GetConstants(state_.pixelI, 4, start, data, count);
  }
  HRESULT SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) override {
    Check("SetPixelShaderConstantB");
    LogD3DCall("IDirect3DDevice9::SetPixelShaderConstantB", start, count);
    return SetConstants(&state_.pixelB, 1, start, data, count);
  }
  HRESULT GetPixelShaderConstantB(UINT start, BOOL* data, UINT count) override {
    Check("GetPixelShaderConstantB");
    return GetConstants(state_.pixelB, 1, start, data, count);
  }

  // --- IDirect3DDevice9Ex ---

  HRESULT SetMaximumFrameLatency(UINT latency) override {
    Check("SetMaximumFrameLatency");
    LogD3DCall("IDirect3DDevice9Ex::SetMaximumFrameLatency", latency);
    // Latencies above 20 are refused, and 0 selects the default of 3.
    if (latency > 20) return D3DERR_INVALIDCALL;
    frameLatency_ = latency == 0 ? 3 : latency;
    return D3D_OK;
  }
  HRESULT GetMaximumFrameLatency(UINT* latency) override {
    Check("GetMaximumFrameLatency");
    if (latency == nullptr) return D3DERR_INVALIDCALL;
    *latency = frameLatency_;
    return D3D_OK;
  }
  HRESULT CheckDeviceState(HWND) override {
    Check("CheckDeviceState");
    // Unlike TestCooperativeLevel, both the lost and the not-reset state report DEVICELOST here.
    return LossResult() == D3D_OK ? D3D_OK : D3DERR_DEVICELOST;
  }
  HRESULT PresentEx(const RECT*, const RECT*, HWND window, const void*, DWORD) override {
    constexpr const char* kMethod = "IDirect3DDevice9Ex::PresentEx";
    Check("PresentEx");
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod);
    return PresentChain(window);
  }
  // A full-screen ResetEx must name a mode of the back buffer's size; only Width and Height are
  // compared. It goes straight to Restart without the lost-device check Reset makes.
  HRESULT ResetEx(D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullscreenMode) override {
    Check("ResetEx");
    if (parameters == nullptr) return D3DERR_INVALIDCALL;
    // A full-screen reset names its mode, of the back buffer's size.
    if (!parameters->Windowed &&
        (fullscreenMode == nullptr || fullscreenMode->Width != parameters->BackBufferWidth ||
         fullscreenMode->Height != parameters->BackBufferHeight)) {
      return D3DERR_INVALIDCALL;
    }
    const HRESULT result = Restart("IDirect3DDevice9Ex::ResetEx", parameters);
    if (result == D3D_OK) epoch_ = gLossEpoch.load();
    return result;
  }

  // Device epoch 0: LoseD3D9Devices makes the loss epoch 1, and the device reports DEVICELOST.
  // LetLostD3D9DevicesReset makes the reset epoch 1, and it reports DEVICENOTRESET. A successful
  // Reset sets epoch_ to 1, and it reports D3D_OK again.
  HRESULT LossResult() const {
    if (epoch_ >= gLossEpoch.load()) return D3D_OK;
    return gResetEpoch.load() >= gLossEpoch.load() ? D3DERR_DEVICENOTRESET : D3DERR_DEVICELOST;
  }
  HRESULT PresentChain(HWND window) { return PresentSwapChain(Chain(), window); }
  HRESULT PresentSwapChain(D3D9SwapChainObject& chain, HWND window) {
    // Both the lost and the not-reset state report DEVICELOST to a present.
    if (LossResult() != D3D_OK) return D3DERR_DEVICELOST;
    if (inScene_) return Refuse("IDirect3DDevice9::Present", "inside a scene");
    // Presents at the interval the chain was created with.
    return chain.Show(window, chain.parameters().PresentationInterval);
  }
  // Start must have succeeded first, since swapChain_ is used without a null check.
  D3D9SwapChainObject& Chain() { return *static_cast<D3D9SwapChainObject*>(swapChain_.get()); }
  // Swap chain 0 is the device's own; the additional ones follow while they live.
  D3D9SwapChainObject* ChainAt(UINT index) {
    if (index == 0) return &Chain();
    // Index 1 is additional_[0], and an index past the last additional chain gives null.
    return index <= additional_.size() ? additional_[index - 1] : nullptr;
  }
  void ForgetChain(D3D9SwapChainObject* chain) {
    // Removes every entry equal to the chain, closing the gap so later chains move down one index.
    additional_.erase(std::remove(additional_.begin(), additional_.end(), chain),
                      additional_.end());
  }
  int RefreshRate() const {
    // The adapter list is rebuilt from the profile on each call. An adapter number past its end
    // falls back to 60 Hz.
    const std::vector<D3D9Adapter> adapters = D3D9Adapters(*core_->profile);
    return adapter_ < adapters.size() ? adapters[adapter_].output.refreshRate : 60;
  }

 protected:
  // IDirect3DDevice9Ex is answered only by a device made through the Ex path.
  void* Answer(const IID& iid) override {
    if (IsEqualGUID(iid, IID_IDirect3DDevice9)) return static_cast<IDirect3DDevice9*>(this);
    if (core_->ex && IsEqualGUID(iid, IID_IDirect3DDevice9Ex)) {
      return static_cast<IDirect3DDevice9Ex*>(this);
    }
    return D3DObject::Answer(iid);
  }

 private:
  // Records why the call failed through NoteD3DStandInError, then returns INVALIDCALL.
  HRESULT Refuse(const char* method, const char* why) {
    NoteD3DStandInError(method, why);
    return D3DERR_INVALIDCALL;
  }

  template <typename T>
  static HRESULT Hand(const ComRef<T>& held, T** out) {
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = held.get();
    if (*out != nullptr) (*out)->AddRef();
    return D3D_OK;
  }

  template <typename T>
  static HRESULT SetConstants(std::vector<T>* file, UINT width, UINT start, const T* data,
                              UINT count) {
    // The bound is computed in 64 bits, so start 0xFFFFFFFF with count 2 cannot wrap around and
    // pass. The limit is in registers, since the vector's size is divided by width.
    if (data == nullptr || uint64_t{start} + count > file->size() / width) {
      return D3DERR_INVALIDCALL;
    }
    std::copy_n(data, size_t{count} * width, file->begin() + size_t{start} * width);
    return D3D_OK;
  }
  template <typename T>
  static HRESULT GetConstants(const std::vector<T>& file, UINT width, UINT start, T* data,
                              UINT count) {
    if (data == nullptr || uint64_t{start} + count > file.size() / width) {
      return D3DERR_INVALIDCALL;
    }
    std::copy_n(file.begin() + size_t{start} * width, size_t{count} * width, data);
    return D3D_OK;
  }

  HRESULT Restart(const char* method, D3DPRESENT_PARAMETERS* parameters) {
    // A fresh state drops every binding, including the old render targets and depth buffer, before
    // Start builds the new chain and defaults.
    state_ = D3D9DeviceState{};
    inScene_ = false;
    return Start(method, parameters);
  }

  HRESULT MakeSurface(UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                      D3DMULTISAMPLE_TYPE samples, DWORD quality, bool lockable,
                      IDirect3DSurface9** surface) {
    // At most 16 samples, and a multisampled surface may not be lockable.
    if (samples > D3DMULTISAMPLE_16_SAMPLES || (samples != 0 && lockable)) {
      return D3DERR_INVALIDCALL;
    }
    if (samples != D3DMULTISAMPLE_NONE) {
      const auto& levels = core_->profile->d3d9->multisampleLevels;
      const auto found = levels.find({format, samples});
      // Quality must be below the level count the profile lists for the format and sample count:
      // with 4 listed, qualities 0 to 3 work. A pair that is not listed gives NOTAVAILABLE.
      if (found == levels.end() || quality >= found->second) return D3DERR_NOTAVAILABLE;
    }
    auto storage = std::make_shared<D3D9Storage>();
    storage->format = format;
    storage->usage = usage;
    storage->pool = pool;
    storage->samples = samples;
    storage->quality = quality;
    // Lockable depth formats lock; other DEFAULT targets only when asked.
    storage->lockable = pool != D3DPOOL_DEFAULT || lockable ||
                        format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE ||
                        usage == 0;
    // The pixel count is checked in size_t before layout, so very large requests fail with
    // INVALIDCALL.
    if (size_t{width} * height > kLargestResource ||
        !LayOutD3D9Storage(storage.get(), width, height, 1)) {
      return D3DERR_INVALIDCALL;
    }
    *surface = MakeD3D9Surface(core_, storage);
    return D3D_OK;
  }

  HRESULT TextureStorage(const char* method, D3D9Shape shape, UINT width, UINT height,
                         UINT depth, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                         HANDLE* shared, std::shared_ptr<D3D9Storage>* out) {
    if (HRESULT fault = TakeD3DFault(method); fault != S_OK) return fault;
    LogD3DCall(method, width, height, depth, levels, usage, format, pool);
    constexpr DWORD kKnown = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC |
                             D3DUSAGE_AUTOGENMIPMAP;
    // Shared handles need the Ex device. Pools past SCRATCH and usage bits outside the four known
    // ones are refused.
    if ((shared != nullptr && !core_->ex) || pool > D3DPOOL_SCRATCH || (usage & ~kKnown) != 0) {
      return D3DERR_INVALIDCALL;
    }
    const bool target = (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0;
    // Render-target and depth textures must live in DEFAULT.
    if (target && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    // Dynamic textures may not be managed or used as targets.
    if ((usage & D3DUSAGE_DYNAMIC) != 0 && (pool == D3DPOOL_MANAGED || target)) {
      return D3DERR_INVALIDCALL;
    }
    if ((usage & D3DUSAGE_DEPTHSTENCIL) != 0 && !IsD3D9DepthFormat(format)) {
      return D3DERR_INVALIDCALL;
    }
    // A format the card makes no mipmaps for still gives a texture, of one
    // level, with a success code that says so.
    HRESULT made = D3D_OK;
    // Autogen is refused for SYSTEMMEM textures, for requests of more than one level, and for
    // volume textures.
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) != 0) {
      if (pool == D3DPOOL_SYSTEMMEM || levels > 1 || shape == D3D9Shape::VolumeTexture) {
        return D3DERR_INVALIDCALL;
      }
      const D3D9Profile& card = *core_->profile->d3d9;
      const D3DRESOURCETYPE type =
          shape == D3D9Shape::CubeTexture ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
      if ((card.caps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP) != 0 &&
          D3D9ProfileSupports(card, format, type, D3DUSAGE_AUTOGENMIPMAP)) {
        // When the card can generate mipmaps for the format, the level count becomes 0 and goes to
        // LayOutD3D9Storage as if the program had asked for 0.
        levels = 0;
      } else {
        usage &= ~D3DUSAGE_AUTOGENMIPMAP;
        levels = 1;
        // The autogen bit is dropped and one level is made. The call still succeeds, with this
        // code.
        made = D3DOK_NOAUTOGEN;
      }
    }
    // Volume textures cannot be render or depth targets. This test comes after the autogen
    // handling, which never changes the target bits.
    if (shape == D3D9Shape::VolumeTexture && target) return D3DERR_INVALIDCALL;
    // Volume textures are bounded by the volume extent cap. Other shapes use MaxTextureWidth for
    // every side; their depth is 1.
    const DWORD limit = shape == D3D9Shape::VolumeTexture
                            ? core_->profile->d3d9->caps.MaxVolumeExtent
                            : core_->profile->d3d9->caps.MaxTextureWidth;
    if (width > limit || height > limit || depth > limit) return D3DERR_INVALIDCALL;
    // The texel count is checked in 64 bits. 2048 by 2048 by 512 is 2^31, over the 2^30 limit, so
    // it fails with OUTOFVIDEOMEMORY.
    if (uint64_t{width} * height * depth > kLargestResource) return D3DERR_OUTOFVIDEOMEMORY;
    auto storage = std::make_shared<D3D9Storage>();
    storage->shape = shape;
    storage->format = format;
    storage->usage = usage;
    storage->pool = pool;
    storage->levelCount = levels;
    storage->faces = shape == D3D9Shape::CubeTexture ? 6 : 1;
    // DEFAULT textures lock only when dynamic.
    storage->lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0;
    // On a card without linear minification, generated mipmaps are filtered with point sampling.
    if ((core_->profile->d3d9->caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFLINEAR) == 0) {
      storage->autoGenFilter = D3DTEXF_POINT;
    }
    if (!LayOutD3D9Storage(storage.get(), width, height, depth)) return D3DERR_INVALIDCALL;
    *out = std::move(storage);
    // Either D3D_OK or D3DOK_NOAUTOGEN, both success codes.
    return made;
  }

  HRESULT BufferStorage(const char* method, D3D9Shape shape, UINT length, DWORD usage,
                        D3DFORMAT format, D3DPOOL pool, HANDLE* shared,
                        std::shared_ptr<D3D9Storage>* out) {
    if (HRESULT fault = TakeD3DFault(method); fault != S_OK) return fault;
    LogD3DCall(method, length, usage, format, pool);
    constexpr DWORD kKnown = D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING |
                             D3DUSAGE_DONOTCLIP | D3DUSAGE_POINTS | D3DUSAGE_DYNAMIC | 0x80 |
                             0x100;
    // Refuses zero or oversized lengths, shared handles, the SCRATCH pool and anything past it,
    // unknown usage bits, and dynamic buffers in MANAGED.
    if (length == 0 || length > kLargestResource || shared != nullptr || pool > D3DPOOL_SCRATCH ||
        pool == D3DPOOL_SCRATCH || (usage & ~kKnown) != 0 ||
        ((usage & D3DUSAGE_DYNAMIC) != 0 && pool == D3DPOOL_MANAGED)) {
      return D3DERR_INVALIDCALL;
    }
    auto storage = std::make_shared<D3D9Storage>();
    storage->shape = shape;
    storage->format = format;
    storage->usage = usage;
    storage->pool = pool;
    // A buffer is one level, one row high, whose width and pitches are its length in bytes. Its
    // bytes start out zeroed, and the draws read them through levels[0].
    D3D9Level level;
    level.width = length;
    level.height = level.depth = level.rows = 1;
    level.rowPitch = level.slicePitch = length;
    level.bytes = ZeroedBytes(length);
    storage->levels.push_back(std::move(level));
    *out = std::move(storage);
    return D3D_OK;
  }

  HRESULT Draw(const char* method, D3DPRIMITIVETYPE type, UINT primitives,
               const D3D9VertexFetch& fetch, UINT vertexCount);

  // Keeps the factory alive; GetDirect3D and GetDeviceCaps use it.
  ComRef<IDirect3D9Ex> direct3d_;
  std::shared_ptr<D3D9Core> core_;
  UINT adapter_;
  HWND focus_;
  DWORD flags_;
  // The loss epoch the device was last good at. It is set at creation and after each successful
  // reset, and LossResult compares it with the global epochs.
  uint64_t epoch_;
  // The device's reference to swap chain 0, which Start replaces.
  ComRef<IDirect3DSwapChain9> swapChain_;
  std::vector<D3D9SwapChainObject*> additional_;  // not held: each leaves on its release
  D3D9DeviceState state_;
  bool inScene_ = false;
  // Set only by SetDialogBoxMode.
  bool dialogBoxMode_ = false;
  // SetMaximumFrameLatency stores its value here, mapping 0 to this same default of 3.
  UINT frameLatency_ = 3;
};

HRESULT D3D9SwapChainObject::Show(HWND window, DWORD interval) {
  // A null window means the chain's own window, which FillParameters resolved.
  if (window == nullptr) window = parameters_.hDeviceWindow;
  UINT blanks = 0;
  // DEFAULT and ONE wait one blank; TWO to FOUR wait that many. IMMEDIATE and any other value wait
  // none.
  switch (interval) {
    case D3DPRESENT_INTERVAL_DEFAULT:
    case D3DPRESENT_INTERVAL_ONE: blanks = 1; break;
    case D3DPRESENT_INTERVAL_TWO: blanks = 2; break;
    case D3DPRESENT_INTERVAL_THREE: blanks = 3; break;
    case D3DPRESENT_INTERVAL_FOUR: blanks = 4; break;
    default: blanks = 0; break;
  }
  // The waits come before the back buffer is read, so the frame is shown only once they end.
  for (UINT i = 0; i < blanks; ++i) WaitForVerticalBlank(refreshRate_);
  D3D9SurfaceView view;
  // If the back buffer cannot be read as RGBA8, the front picture stays as it was and Present
  // still returns D3D_OK.
  if (SurfaceViewOf(Buffer(0), &view) &&
      ReadLevelRGBA8(FormatOfD3D9(view.storage->format), D3D9TextureLevel(view.Level()),
                     view.Level().rows, &backPicture_)) {
    std::swap(front_, backPicture_);  // the old front's bytes are read into next time
    // ShowPicture also receives the number of blanks waited.
    ShowPicture(window, front_, blanks);
    frontWindow_ = window;
  }
  return D3D_OK;
}

// A chain that was not forgotten removes itself from the device's list. The device has no entry
// for chain 0, so the removal does nothing for it.
D3D9SwapChainObject::~D3D9SwapChainObject() {
  if (device_ != nullptr) device_->ForgetChain(this);
}

// The screen as the chain last showed it, as A8R8G8B8: the picture at its
// window's place (the whole screen in full screen), opaque black around it.
HRESULT D3D9SwapChainObject::GetFrontBufferData(IDirect3DSurface9* destination) {
  constexpr const char* kMethod = "IDirect3DSwapChain9::GetFrontBufferData";
  Check("GetFrontBufferData");
  if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
  LogD3DCall(kMethod);
  D3D9SurfaceView view;
  D3DDISPLAYMODE screen{};
  // The screen size comes from the device's display mode; index 0 always names a live chain.
  if (device_ == nullptr || !SurfaceViewOf(destination, &view) ||
      device_->GetDisplayMode(0, &screen) != D3D_OK) {
    return D3DERR_INVALIDCALL;
  }
  const D3D9Storage& s = *view.storage;
  D3D9Level& level = view.Level();
  // The destination must be screen-sized A8R8G8B8 in SYSTEMMEM or SCRATCH and not locked.
  if (s.format != D3DFMT_A8R8G8B8 || (s.pool != D3DPOOL_SYSTEMMEM && s.pool != D3DPOOL_SCRATCH) ||
      level.width != screen.Width || level.height != screen.Height || level.locked) {
    NoteD3DStandInError(kMethod, "the target is not a screen-sized A8R8G8B8 memory surface");
    return D3DERR_INVALIDCALL;
  }
  // Loss is checked only after the arguments have passed.
  if (device_->LossResult() != D3D_OK) return D3DERR_DEVICELOST;
  POINT origin{0, 0};
  // In windowed mode the picture starts at the window's client origin in screen coordinates. In
  // full screen it starts at the top-left corner, 0,0.
  if (parameters_.Windowed && frontWindow_ != nullptr) ClientToScreen(frontWindow_, &origin);
  for (UINT y = 0; y < level.height; ++y) {
    uint8_t* row = level.bytes.data() + size_t{y} * level.rowPitch;
    for (UINT x = 0; x < level.width; ++x) {
      uint8_t* out = row + size_t{x} * 4;
      out[0] = out[1] = out[2] = 0;
      out[3] = 0xFF;
      // Signed 64-bit offsets allow screen pixels left of or above the window. With the client at
      // (100,50), screen pixel (100,50) takes front pixel (0,0), and pixel (99,50) stays black.
      const int64_t fx = int64_t{x} - origin.x;
      const int64_t fy = int64_t{y} - origin.y;
      if (fx < 0 || fy < 0 || fx >= front_.width || fy >= front_.height) continue;
      const uint8_t* in =
          front_.pixels.data() + (size_t(fy) * size_t(front_.width) + size_t(fx)) * 4;
      // The front picture is RGBA, while A8R8G8B8 stores blue, green, red and alpha in memory
      // order, so red and blue swap. Alpha stays 0xFF.
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  return D3D_OK;
}

HRESULT D3D9SwapChainObject::Present(const RECT*, const RECT*, HWND window, const void*, DWORD) {
  constexpr const char* kMethod = "IDirect3DSwapChain9::Present";
  Check("Present");
  if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
  LogD3DCall(kMethod);
  // A chain whose device has gone cannot present.
  if (device_ == nullptr) return D3DERR_INVALIDCALL;
  // Presenting through the device applies its loss and scene checks. The interval used is this
  // chain's own.
  return device_->PresentSwapChain(*this, window);
}

// Colour formats go through floats when they differ; point and linear
// filters sample the source at each destination pixel's centre.
HRESULT D3D9DeviceObject::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                                      IDirect3DSurface9* destination,
                                      const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter) {
  constexpr const char* kMethod = "IDirect3DDevice9::StretchRect";
  Check("StretchRect");
  LogD3DCall(kMethod, source, destination, filter);
  D3D9SurfaceView from, to;
  if (!SurfaceViewOf(source, &from) || !SurfaceViewOf(destination, &to)) {
    return Refuse(kMethod, "a surface is missing or foreign");
  }
  // Only NONE, POINT and LINEAR filters are accepted.
  if (filter > D3DTEXF_LINEAR) return Refuse(kMethod, "unknown filter");
  if (from.storage->pool != D3DPOOL_DEFAULT || to.storage->pool != D3DPOOL_DEFAULT) {
    return Refuse(kMethod, "a surface is not in DEFAULT");
  }
  const bool toTarget = to.storage->IsRenderTarget();
  // Two offscreen plain surfaces may be copied between, even though neither is a render target.
  const bool plainPair = from.storage->offscreen && to.storage->offscreen;
  if (!toTarget && !plainPair) return Refuse(kMethod, "the destination is not a render target");
  // A texture level that is not a render target may be read only into a
  // render target, and only by a device that says it can.
  const bool fromTextures =
      (core_->profile->d3d9->caps.DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES) != 0;
  if (from.storage->shape != D3D9Shape::Surface && !from.storage->IsRenderTarget() &&
      !(fromTextures && toTarget)) {
    return Refuse(kMethod, "the source is a texture level that is not a render target");
  }
  D3D9Level& in = from.Level();
  D3D9Level& out = to.Level();
  const RECT src = sourceRect != nullptr ? *sourceRect : WholeLevel(in);
  const RECT dst = destinationRect != nullptr ? *destinationRect : WholeLevel(out);
  if (!InsideLevel(src, in) || !InsideLevel(dst, out)) {
    return Refuse(kMethod, "a rectangle is outside its surface");
  }
  const LONG sw = src.right - src.left, sh = src.bottom - src.top;
  const LONG dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  // Depth copies require equal formats and rectangle sizes, no filter, and no open scene. The copy
  // then moves the whole level's bytes.
  if (from.storage->IsDepth() || to.storage->IsDepth()) {
    if (from.storage->format != to.storage->format || sw != dw || sh != dh ||
        filter != D3DTEXF_NONE || inScene_) {
      return Refuse(kMethod, "depth surfaces copy whole, unstretched and outside a scene");
    }
    CopyBytes(in.bytes, &out.bytes);
    return D3D_OK;
  }
  // The overlap test applies only when both views are the same level of the same storage.
  if (&in == &out && src.left < dst.right && dst.left < src.right && src.top < dst.bottom &&
      dst.top < src.bottom) {
    return Refuse(kMethod, "the rectangles overlap on one surface");
  }
  if (IsD3D9BlockFormat(from.storage->format) || IsD3D9BlockFormat(to.storage->format)) {
    return Refuse(kMethod, "compressed surfaces do not stretch");
  }
  const UINT inFormat = FormatOfD3D9(from.storage->format);
  const UINT outFormat = FormatOfD3D9(to.storage->format);
  const UINT inBytes = D3D9ElementBytes(from.storage->format);
  const UINT outBytes = D3D9ElementBytes(to.storage->format);
  const bool same = from.storage->format == to.storage->format;
  // A format FormatOfD3D9 maps to 0 has no conversion, which only matters when the two formats
  // differ.
  if (!same && (inFormat == 0 || outFormat == 0)) return Refuse(kMethod, "no conversion");
  const TextureLevel level = D3D9TextureLevel(in);
  // Coordinates are clamped into the source rectangle, so linear filtering at its edges repeats
  // the edge pixels.
  auto texel = [&](LONG x, LONG y) {
    x = std::clamp(x, src.left, src.right - 1);
    y = std::clamp(y, src.top, src.bottom - 1);
    return FetchTexel(inFormat, level, static_cast<UINT>(x), static_cast<UINT>(y), 0);
  };
  for (LONG y = 0; y < dh; ++y) {
    for (LONG x = 0; x < dw; ++x) {
      // u and v are source offsets from each destination pixel's centre. With sw 4 and dw 2, x 0
      // gives u 1.0 and x 1 gives u 3.0.
      const double u = (x + 0.5) * sw / dw;
      const double v = (y + 0.5) * sh / dh;
      uint8_t* target = out.bytes.data() + size_t(dst.top + y) * out.rowPitch +
                        size_t(dst.left + x) * outBytes;
      // Same format without linear filtering copies the nearest pixel's bytes. The min keeps the
      // offset below sw, guarding against rounding at the far edge.
      if (filter != D3DTEXF_LINEAR && same) {
        const LONG sx = src.left + std::min<LONG>(static_cast<LONG>(u), sw - 1);
        const LONG sy = src.top + std::min<LONG>(static_cast<LONG>(v), sh - 1);
        std::memcpy(target, in.bytes.data() + size_t(sy) * in.rowPitch + size_t(sx) * inBytes,
                    inBytes);
        continue;
      }
      Vec4 colour;
      if (filter == D3DTEXF_LINEAR) {
        // Subtracting 0.5 moves u into pixel-centre space: u 1.0 gives fx = left + 0.5, so pixels
        // left and left + 1 are blended half and half.
        const double fx = src.left + u - 0.5, fy = src.top + v - 0.5;
        const LONG x0 = static_cast<LONG>(std::floor(fx)), y0 = static_cast<LONG>(std::floor(fy));
        const float ax = static_cast<float>(fx - x0), ay = static_cast<float>(fy - y0);
        const Vec4 a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1),
                   d = texel(x0 + 1, y0 + 1);
        for (int i = 0; i < 4; ++i) {
          const float top = a[i] + (b[i] - a[i]) * ax;
          const float bottom = c[i] + (d[i] - c[i]) * ax;
          colour[i] = top + (bottom - top) * ay;
        }
      } else {
        // Point sampling between different formats fetches one texel as floats and encodes it in
        // the destination format.
        colour = texel(src.left + static_cast<LONG>(u), src.top + static_cast<LONG>(v));
      }
      // A failed encode stops the copy, leaving the pixels before it already written.
      if (!EncodeColor(outFormat, colour.data(), target)) return Refuse(kMethod, "no conversion");
    }
  }
  return D3D_OK;
}

HRESULT D3D9DeviceObject::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                                float z, DWORD stencil) {
  constexpr const char* kMethod = "IDirect3DDevice9::Clear";
  Check("Clear");
  LogD3DCall(kMethod, count, flags, color);
  // A nonzero count needs rectangles, and only the target, Z-buffer and stencil flags (bits 1, 2
  // and 4) may be set.
  if ((count != 0 && rects == nullptr) || (flags & ~7u) != 0) return D3DERR_INVALIDCALL;
  D3D9SurfaceView depth;
  // An unbound or foreign depth surface counts as no depth buffer, and then Z or stencil clears
  // are refused.
  const bool hasDepth = SurfaceViewOf(state_.depthStencil.get(), &depth);
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && !hasDepth) {
    return Refuse(kMethod, "no depth buffer");
  }
  // The viewport, then the scissor when it is on, bound every rectangle.
  RECT bound{static_cast<LONG>(state_.viewport.X), static_cast<LONG>(state_.viewport.Y),
             static_cast<LONG>(state_.viewport.X + state_.viewport.Width),
             static_cast<LONG>(state_.viewport.Y + state_.viewport.Height)};
  // Scissor testing narrows the viewport bound only while the render state is nonzero.
  if (state_.renderStates[D3DRS_SCISSORTESTENABLE]) {
    bound.left = std::max(bound.left, state_.scissor.left);
    bound.top = std::max(bound.top, state_.scissor.top);
    bound.right = std::min(bound.right, state_.scissor.right);
    bound.bottom = std::min(bound.bottom, state_.scissor.bottom);
  }
  std::vector<RECT> areas;
  // With no rectangles, the whole bound is cleared.
  if (count == 0) {
    areas.push_back(bound);
  } else {
    for (DWORD i = 0; i < count; ++i) {
      // Each rectangle is clipped to the bound. One that ends up empty, with left at or past
      // right, clears nothing.
      areas.push_back(RECT{std::max(rects[i].x1, bound.left), std::max(rects[i].y1, bound.top),
                           std::min(rects[i].x2, bound.right),
                           std::min(rects[i].y2, bound.bottom)});
    }
  }
  // Clips each area once more to the level's size and calls write for every element address. Only
  // the depth clear uses it.
  auto fill = [&](D3D9Level& level, UINT bytes, const auto& write) {
    for (const RECT& area : areas) {
      const LONG right = std::min<LONG>(area.right, level.width);
      const LONG bottom = std::min<LONG>(area.bottom, level.height);
      for (LONG y = std::max<LONG>(area.top, 0); y < bottom; ++y) {
        for (LONG x = std::max<LONG>(area.left, 0); x < right; ++x) {
          write(level.bytes.data() + size_t(y) * level.rowPitch + size_t(x) * bytes);
        }
      }
    }
  };
  if ((flags & D3DCLEAR_TARGET) != 0) {
    const float rgba[4] = {((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                           (color & 0xFF) / 255.0f, (color >> 24) / 255.0f};
    // Every bound render target is cleared. Unbound slots, and targets whose format cannot take
    // the colour, are skipped without error.
    for (const ComRef<IDirect3DSurface9>& target : state_.renderTargets) {
      D3D9SurfaceView view;
      if (!SurfaceViewOf(target.get(), &view)) continue;
      uint8_t element[16];
      if (!EncodeColor(FormatOfD3D9(view.storage->format), rgba, element)) continue;
      const UINT bytes = D3D9ElementBytes(view.storage->format);
      D3D9Level& level = view.Level();
      for (const RECT& area : areas) {
        const LONG left = std::max<LONG>(area.left, 0);
        const LONG right = std::min<LONG>(area.right, level.width);
        if (left >= right) continue;
        for (LONG y = std::max<LONG>(area.top, 0); y < std::min<LONG>(area.bottom, level.height); ++y) {
          // Writes the encoded element across one clipped row in a single call.
          RepeatElement(element, bytes, size_t(right - left),
                        level.bytes.data() + size_t(y) * level.rowPitch + size_t(left) * bytes);
        }
      }
    }
  }
  if (hasDepth && (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0) {
    const UINT format = FormatOfD3D9(depth.storage->format);
    // z is clamped to 0 through 1 and stencil is cut to 8 bits, so 0x1FF is written as 0xFF. The
    // flags say whether depth, stencil or both are written.
    fill(depth.Level(), D3D9ElementBytes(depth.storage->format), [&](uint8_t* at) {
      EncodeDepthStencil(format, (flags & D3DCLEAR_ZBUFFER) != 0, std::clamp(z, 0.0f, 1.0f),
                         (flags & D3DCLEAR_STENCIL) != 0, static_cast<uint8_t>(stencil), at);
    });
  }
  return D3D_OK;
}

HRESULT D3D9DeviceObject::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** declaration) {
  constexpr const char* kMethod = "IDirect3DDevice9::CreateVertexDeclaration";
  Check("CreateVertexDeclaration");
  LogD3DCall(kMethod);
  if (declaration == nullptr) return D3DERR_INVALIDCALL;
  *declaration = nullptr;
  if (elements == nullptr) return D3DERR_INVALIDCALL;
  std::vector<D3DVERTEXELEMENT9> list;
  // Reads until the end element, stream 0xFF, which is not stored. If no end element appears
  // within MAXD3DDECLLENGTH entries, the call is refused.
  for (UINT i = 0;; ++i) {
    if (i >= MAXD3DDECLLENGTH) return Refuse(kMethod, "no end element");
    const D3DVERTEXELEMENT9& e = elements[i];
    if (e.Stream == 0xFF) break;
    // Each element's stream, type and usage must be in range, and its offset must be a multiple of
    // 4.
    if (e.Stream >= kD3D9Streams || e.Type >= D3DDECLTYPE_UNUSED ||
        e.Usage > D3DDECLUSAGE_SAMPLE || e.Method > 6 || (e.Offset & 3) != 0) {
      return Refuse(kMethod, "a bad element");
    }
    // A usage and usage index pair may appear only once; a second TEXCOORD 0 is refused.
    for (const D3DVERTEXELEMENT9& other : list) {
      if (other.Usage == e.Usage && other.UsageIndex == e.UsageIndex) {
        return Refuse(kMethod, "a usage appears twice");
      }
    }
    list.push_back(e);
  }
  *declaration = MakeD3D9Declaration(core_, std::move(list));
  return D3D_OK;
}

// --- Draws ---

UINT VerticesOf(D3DPRIMITIVETYPE type, UINT primitives) {
  // Two triangles need 6 vertices as a list and 4 as a strip or fan. An unknown type gives 0.
  switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
  }
}

HRESULT D3D9DeviceObject::Draw(const char* method, D3DPRIMITIVETYPE type, UINT primitives,
                               const D3D9VertexFetch& fetch, UINT vertexCount) {
  // Only the six primitive types are drawn, and only inside a scene.
  if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return Refuse(method, "unknown type");
  if (!inScene_) return Refuse(method, "outside a scene");
  // A nonzero FVF or a bound declaration must say how vertices are laid out.
  if (state_.fvf == 0 && !state_.declaration) return Refuse(method, "no vertex format");
  // Zero primitives succeed without drawing, once the checks above have passed.
  if (primitives == 0) return D3D_OK;
  (void)vertexCount;
  // The rasteriser pulls each vertex's bytes through fetch, which returns null for any read it
  // cannot serve.
  RasteriseD3D9(state_, D3D9DrawInput{type, VerticesOf(type, primitives)}, fetch);
  return D3D_OK;
}

HRESULT D3D9DeviceObject::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex,
                                        UINT primitives) {
  constexpr const char* kMethod = "IDirect3DDevice9::DrawPrimitive";
  Check("DrawPrimitive");
  LogD3DCall(kMethod, type, startVertex, primitives);
  const D3D9DeviceState& s = state_;
  // The address is offset plus stride times (startVertex + vertex), computed in 64 bits. With
  // offset 16, stride 32, start 10 and vertex 2 it is 400. An unbound stream, or a read past the
  // buffer's end, gives null.
  auto fetch = [&s, startVertex](UINT stream, UINT vertex, UINT size) -> const uint8_t* {
    const D3D9Stream& source = s.streams[stream];
    D3D9Storage* storage = BufferStorageOf(source.buffer.get());
    if (storage == nullptr) return nullptr;
    const uint64_t at =
        source.offset + uint64_t{source.stride} * (uint64_t{startVertex} + vertex);
    const ZeroedBytes& bytes = storage->levels[0].bytes;
    return at + size <= bytes.size() ? bytes.data() + at : nullptr;
  };
  return Draw(kMethod, type, primitives, fetch, VerticesOf(type, primitives));
}

HRESULT D3D9DeviceObject::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex,
                                               UINT minIndex, UINT vertices, UINT startIndex,
                                               UINT primitives) {
  constexpr const char* kMethod = "IDirect3DDevice9::DrawIndexedPrimitive";
  Check("DrawIndexedPrimitive");
  LogD3DCall(kMethod, type, baseVertex, minIndex, vertices, startIndex, primitives);
  // An index buffer must be bound.
  D3D9Storage* indices = BufferStorageOf(state_.indices.get());
  if (indices == nullptr) return Refuse(kMethod, "no index buffer");
  const UINT size = indices->format == D3DFMT_INDEX32 ? 4 : 2;
  const UINT count = VerticesOf(type, primitives);
  // The whole index range is checked up front, so fetch can read list without checks. startIndex 6
  // with 6 indices of 2 bytes needs 24 bytes.
  if ((uint64_t{startIndex} + count) * size > indices->levels[0].bytes.size()) {
    return Refuse(kMethod, "indices past the buffer's end");
  }
  const D3D9DeviceState& s = state_;
  const uint8_t* list = indices->levels[0].bytes.data() + size_t{startIndex} * size;
  auto fetch = [&s, list, size, baseVertex](UINT stream, UINT vertex,
                                            UINT bytesWanted) -> const uint8_t* {
    uint32_t index = 0;
    // Copies 2 or 4 bytes into a zeroed 32-bit value, so 16-bit indices fill its low bytes on the
    // little-endian hosts this platform runs on.
    std::memcpy(&index, list + size_t{vertex} * size, size);
    // baseVertex is added as a signed value, and a negative result gives null.
    const int64_t at = int64_t{index} + baseVertex;
    const D3D9Stream& source = s.streams[stream];
    D3D9Storage* storage = BufferStorageOf(source.buffer.get());
    if (storage == nullptr || at < 0) return nullptr;
    const uint64_t offset = source.offset + uint64_t{source.stride} * uint64_t(at);
    const ZeroedBytes& bytes = storage->levels[0].bytes;
    return offset + bytesWanted <= bytes.size() ? bytes.data() + offset : nullptr;
  };
  // minIndex and vertices are logged, but the fetch bounds each read by the vertex buffer's size
  // instead.
  return Draw(kMethod, type, primitives, fetch, count);
}

HRESULT D3D9DeviceObject::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives,
                                          const void* vertices, UINT stride) {
  constexpr const char* kMethod = "IDirect3DDevice9::DrawPrimitiveUP";
  Check("DrawPrimitiveUP");
  LogD3DCall(kMethod, type, primitives, stride);
  if (vertices == nullptr || stride == 0) return Refuse(kMethod, "no vertices");
  const auto* bytes = static_cast<const uint8_t*>(vertices);
  // The caller's vertices are its own to size, as on the platform.
  auto fetch = [bytes, stride](UINT stream, UINT vertex, UINT wanted) -> const uint8_t* {
    // Only stream 0 exists, and no read may be wider than the stride.
    return stream == 0 && wanted <= stride ? bytes + size_t{vertex} * stride : nullptr;
  };
  const HRESULT result = Draw(kMethod, type, primitives, fetch, VerticesOf(type, primitives));
  // The user-pointer draws unbind stream 0 and the indices.
  state_.streams[0] = D3D9Stream{};
  // Stream 0 is unbound whatever Draw returned, so even a refused draw leaves it empty.
  return result;
}

HRESULT D3D9DeviceObject::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex,
                                                 UINT vertices, UINT primitives,
                                                 const void* indices, D3DFORMAT indexFormat,
                                                 const void* vertexData, UINT stride) {
  constexpr const char* kMethod = "IDirect3DDevice9::DrawIndexedPrimitiveUP";
  Check("DrawIndexedPrimitiveUP");
  LogD3DCall(kMethod, type, minIndex, vertices, primitives, indexFormat, stride);
  if (indices == nullptr || vertexData == nullptr || stride == 0 ||
      (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32)) {
    return Refuse(kMethod, "no vertices or indices");
  }
  const UINT size = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
  const auto* list = static_cast<const uint8_t*>(indices);
  const auto* bytes = static_cast<const uint8_t*>(vertexData);
  // The end is exclusive: minIndex 4 with 10 vertices lets indices 4 to 13 be read.
  const UINT end = minIndex + vertices;
  auto fetch = [=](UINT stream, UINT vertex, UINT wanted) -> const uint8_t* {
    uint32_t index = 0;
    std::memcpy(&index, list + size_t{vertex} * size, size);
    // Indices outside the range the caller gave are not read.
    if (stream != 0 || wanted > stride || index < minIndex || index >= end) return nullptr;
    // The address is index times stride from the caller's pointer; minIndex is not subtracted.
    return bytes + size_t{index} * stride;
  };
  const HRESULT result = Draw(kMethod, type, primitives, fetch, VerticesOf(type, primitives));
  // After a user-pointer indexed draw, stream 0 and the index buffer are both left unbound.
  state_.streams[0] = D3D9Stream{};
  state_.indices = ComRef<IDirect3DIndexBuffer9>();
  return result;
}

}  // namespace

// Builds a core for this one device and starts it. On failure Release destroys the device, whose
// destructor gives the display back and unregisters from the core. The output is written only on
// success.
HRESULT MakeD3D9Device(const char* method, IDirect3D9Ex* direct3d,
                       std::shared_ptr<const DeviceProfile> profile, bool ex, UINT adapter,
                       HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* parameters,
                       IDirect3DDevice9Ex** device) {
  auto core = std::make_shared<D3D9Core>();
  // Records the creating thread as the owner that objects built on this core are given.
  core->owner = std::this_thread::get_id();
  core->profile = std::move(profile);
  core->ex = ex;
  auto* made = new D3D9DeviceObject(direct3d, core, adapter, focus, flags);
  const HRESULT result = made->Start(method, parameters);
  if (result != D3D_OK) {
    made->Release();
    return result;
  }
  *device = made;
  return D3D_OK;
}

// Reads a surface made by this device as RGBA8, for code outside the device. A null image or a
// foreign surface gives false.
bool ReadD3D9SurfaceRGBA8(IDirect3DSurface9* surface, Rgba8Image* image) {
  D3D9SurfaceView view;
  if (image == nullptr || !SurfaceViewOf(surface, &view)) return false;
  return ReadLevelRGBA8(FormatOfD3D9(view.storage->format), D3D9TextureLevel(view.Level()),
                        view.Level().rows, image);
}

// Reports the held mode only while some device holds full screen; otherwise it returns false and
// leaves mode untouched.
bool D3D9FullScreenDisplayMode(D3DDISPLAYMODE* mode) {
  FullScreenHold& hold = Hold();
  std::lock_guard<std::mutex> lock(hold.lock);
  if (hold.device == nullptr) return false;
  *mode = hold.mode;
  return true;
}

// The face and level must exist in the texture, or it returns false.
bool ReadD3D9TextureLevelRGBA8(IDirect3DBaseTexture9* texture, UINT face, UINT level,
                               Rgba8Image* image) {
  D3D9Storage* storage = TextureStorageOf(texture);
  if (image == nullptr || storage == nullptr || face >= storage->faces ||
      level >= storage->levelCount) {
    return false;
  }
  D3D9Level& read = storage->Level(face, level);
  return ReadLevelRGBA8(FormatOfD3D9(storage->format), D3D9TextureLevel(read), read.rows, image);
}

// Every existing device has an epoch at or below the old loss epoch, so each one becomes lost.
// Devices made afterwards take the new epoch and are not lost.
void LoseD3D9Devices() { gLossEpoch.fetch_add(1); }

// Lets every device lost so far report DEVICENOTRESET and accept Reset. A later LoseD3D9Devices
// puts the loss epoch ahead again, and devices not yet reset report DEVICELOST once more.
void LetLostD3D9DevicesReset() { gResetEpoch.store(gLossEpoch.load()); }

}  // namespace platform
