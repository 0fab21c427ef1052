// Swap chains of the DXGI stand-in: buffer 0 is a real texture on the
// device; Present stretches it to the window's client size, keeps the
// picture in the capture list and shows it in the window's SDL surface.
#include <algorithm>

#include "platform/d3d/DeviceObservation.h"
#include "platform/d3d/Formats.h"
#include "platform/d3d/VerticalBlank.h"
#include "platform/d3d/WindowPicture.h"
#include "platform/d3d11/D3D11Objects.h"
#include "platform/d3d11/D3D11StandIn.h"
#include "platform/dxgi/DxgiObjects.h"
#include "platform/gdi/Dib.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Window.h"

namespace platform {
namespace {

// Present rejects larger sync intervals; each unit waits one vertical blank.
constexpr UINT kMaxSyncInterval = 4;
// Upper bound for BufferCount in CheckBufferDesc and ResizeBuffers.
constexpr UINT kMaxBuffers = 16;

// The RECT starts zeroed, so a failing GetClientRect reports 0 by 0, which the callers raise to 1.
SIZE ClientSize(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return SIZE{client.right - client.left, client.bottom - client.top};
}

// Area of the intersection. For (0,0,100,100) and (50,50,200,200) it is 50 x 50 = 2500. Rectangles
// that only touch or are disjoint give 0.
LONG OverlapArea(const RECT& a, const RECT& b) {
  const LONG width = std::min(a.right, b.right) - std::max(a.left, b.left);
  const LONG height = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return width > 0 && height > 0 ? width * height : 0;
}

// desc_ is the live description: ResizeBuffers replaces it, and its Windowed field records whether
// EnterFullscreen has been applied. buffer_ is the one texture the program draws into.
// windowedRect_ holds the window's rect from the last EnterFullscreen for LeaveFullscreen to
// restore.
class DxgiSwapChainObject final : public D3DObject<IDXGISwapChain1> {
 public:
  DxgiSwapChainObject(std::shared_ptr<D3D11DeviceCore> core,
                      std::shared_ptr<const DeviceProfile> profile,
                      const DXGI_SWAP_CHAIN_DESC& desc)
      : D3DObject<IDXGISwapChain1>(D3DObjectKind::SwapChain, core->owner),
        core_(std::move(core)),
        profile_(std::move(profile)),
        desc_(desc) {}

  // Makes buffer 0 for the current description.
  void MakeBuffer() {
    // Makes a single texture with one mip level and one array layer, using the description's size,
    // format and sampling. The render-target-output usage maps to a render target bind and shader
    // input maps to a shader resource bind; CheckBufferDesc has already required at least one of
    // them.
    D3D11_TEXTURE2D_DESC texture{};
    texture.Width = desc_.BufferDesc.Width;
    texture.Height = desc_.BufferDesc.Height;
    texture.MipLevels = 1;
    texture.ArraySize = 1;
    texture.Format = desc_.BufferDesc.Format;
    texture.SampleDesc = desc_.SampleDesc;
    texture.Usage = D3D11_USAGE_DEFAULT;
    texture.BindFlags =
        ((desc_.BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT) != 0 ? D3D11_BIND_RENDER_TARGET
                                                                    : 0) |
        ((desc_.BufferUsage & DXGI_USAGE_SHADER_INPUT) != 0 ? D3D11_BIND_SHADER_RESOURCE : 0);
    buffer_ = MakeTexture2D(core_, texture);
  }

  HRESULT Present(UINT syncInterval, UINT flags) override {
    constexpr const char* kMethod = "IDXGISwapChain::Present";
    CheckCall(kMethod);
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod, syncInterval, flags);
    if (syncInterval > kMaxSyncInterval) return DXGI_ERROR_INVALID_CALL;
    const HRESULT result = profile_->presentResult;
    // A test present, or a profile presentResult other than S_OK, returns at once without waiting
    // or reading back.
    if ((flags & DXGI_PRESENT_TEST) != 0 || result != S_OK) return result;
    const int refreshRate = ContainingRefreshRate();
    // Waits syncInterval blanks at the refresh rate of the output holding the window, so interval
    // 2 on a 60 Hz output waits two blanks. Interval 0 does not wait.
    for (UINT i = 0; i < syncInterval; ++i) WaitForVerticalBlank(refreshRate);
    // A new chain reads into the bytes of a frame let go, not fresh pages.
    if (picture_.pixels.empty()) picture_.pixels = TakeSpareFrameBytes();
    // The picture is shown only when buffer 0 could be read back as RGBA8; otherwise nothing is
    // drawn and the result is still returned.
    if (ReadSubresourceRGBA8(buffer_.get(), 0, &picture_)) {
      ShowPictureTaking(desc_.OutputWindow, &picture_, syncInterval);
    }
    return result;
  }

  HRESULT GetBuffer(UINT index, REFIID iid, void** surface) override {
    constexpr const char* kMethod = "IDXGISwapChain::GetBuffer";
    CheckCall(kMethod);
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod, index);
    if (surface == nullptr) return DXGI_ERROR_INVALID_CALL;
    *surface = nullptr;
    // The discard effects give the program buffer 0 only.
    if (index != 0) return DXGI_ERROR_INVALID_CALL;
    return buffer_->QueryInterface(iid, surface);
  }

  HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) override {
    constexpr const char* kMethod = "IDXGISwapChain::SetFullscreenState";
    CheckCall(kMethod);
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod, fullscreen, target);
    // A target is accepted only when going full screen, and only if it is an output made by this
    // code.
    if (target != nullptr &&
        (fullscreen == FALSE || dynamic_cast<DxgiOutputObject*>(target) == nullptr)) {
      return DXGI_ERROR_INVALID_CALL;
    }
    // Asking for the state already held changes nothing: fullscreen TRUE while desc_.Windowed is
    // FALSE returns S_OK at once.
    if ((fullscreen != FALSE) == (desc_.Windowed == FALSE)) return S_OK;
    if (fullscreen != FALSE) {
      OutputProfile output;
      if (target != nullptr) {
        output = dynamic_cast<DxgiOutputObject*>(target)->output();
      } else if (!ContainingOutput(&output)) {
        return DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
      }
      EnterFullscreen(output);
    } else {
      LeaveFullscreen();
    }
    return S_OK;
  }

  HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override {
    constexpr const char* kMethod = "IDXGISwapChain::GetDesc";
    CheckCall(kMethod);
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod);
    if (desc == nullptr) return DXGI_ERROR_INVALID_CALL;
    *desc = desc_;
    return S_OK;
  }

  HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format,
                        UINT flags) override {
    constexpr const char* kMethod = "IDXGISwapChain::ResizeBuffers";
    CheckCall(kMethod);
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod, count, width, height, format, flags);
    // Every reference to the buffers must be gone, views and bindings included.
    if (buffer_->references() != 1) return DXGI_ERROR_INVALID_CALL;
    if (count > kMaxBuffers) return DXGI_ERROR_INVALID_CALL;
    DXGI_SWAP_CHAIN_DESC next = desc_;
    // A count of 0 keeps BufferCount and DXGI_FORMAT_UNKNOWN keeps the format. A width or height
    // of 0 takes the client size, at least 1, so an 800 by 0 client gives 800 x 1. The flags are
    // replaced outright.
    if (count != 0) next.BufferCount = count;
    if (format != DXGI_FORMAT_UNKNOWN) next.BufferDesc.Format = format;
    const SIZE client = ClientSize(desc_.OutputWindow);
    next.BufferDesc.Width = width != 0 ? width : static_cast<UINT>(std::max<LONG>(client.cx, 1));
    next.BufferDesc.Height = height != 0 ? height : static_cast<UINT>(std::max<LONG>(client.cy, 1));
    next.Flags = flags;
    // The new description is checked before it is stored, so a failure leaves desc_ and buffer 0
    // as they were. MakeBuffer replaces the texture only after desc_ holds the new size.
    if (HRESULT why = CheckBufferDesc(*core_, next); why != S_OK) return why;
    desc_ = next;
    MakeBuffer();
    return S_OK;
  }

  HRESULT GetContainingOutput(IDXGIOutput** output) override {
    constexpr const char* kMethod = "IDXGISwapChain::GetContainingOutput";
    CheckCall(kMethod);
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod);
    if (output == nullptr) return DXGI_ERROR_INVALID_CALL;
    *output = nullptr;
    OutputProfile found;
    // Each call makes a new output object from the containing output as it stands now.
    if (!ContainingOutput(&found)) return DXGI_ERROR_NOT_FOUND;
    *output = new DxgiOutputObject(owner(), found, profile_->output1);
    return S_OK;
  }

  // Why a description cannot make buffers on the device, as DXGI answers it.
  static HRESULT CheckBufferDesc(const D3D11DeviceCore& core, const DXGI_SWAP_CHAIN_DESC& desc) {
    // The checks, in order: the format must support display, the count must be 1..16 and each
    // dimension at most D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION. Sampling then must satisfy the rules
    // below, usage must include render target output or shader input, and the swap effect must be
    // at most sequential.
    const UINT format = desc.BufferDesc.Format;
    if ((core.FormatSupport(format) & D3D11_FORMAT_SUPPORT_DISPLAY) == 0)
      return DXGI_ERROR_INVALID_CALL;
    if (desc.BufferCount == 0 || desc.BufferCount > kMaxBuffers) return DXGI_ERROR_INVALID_CALL;
    if (desc.BufferDesc.Width > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
        desc.BufferDesc.Height > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION) {
      return DXGI_ERROR_INVALID_CALL;
    }
    const UINT samples = desc.SampleDesc.Count;
    // A sample count of 0 is refused, and a single sample needs quality 0. For several samples the
    // quality must be below the device's level count: 4 samples with 1 level allow only quality 0.
    if (samples == 0 || (samples == 1 && desc.SampleDesc.Quality != 0) ||
        (samples > 1 && desc.SampleDesc.Quality >= core.QualityLevels(format, samples))) {
      return DXGI_ERROR_INVALID_CALL;
    }
    if ((desc.BufferUsage & (DXGI_USAGE_RENDER_TARGET_OUTPUT | DXGI_USAGE_SHADER_INPUT)) == 0) {
      return DXGI_ERROR_INVALID_CALL;
    }
    return desc.SwapEffect <= DXGI_SWAP_EFFECT_SEQUENTIAL ? S_OK : DXGI_ERROR_INVALID_CALL;
  }

  // The output of the device's adapter that shows most of the window.
  bool ContainingOutput(OutputProfile* found) const {
    // The adapter index comes from the device core; if it is outside the profile, nothing contains
    // the window.
    const size_t adapter = static_cast<size_t>(core_->adapterIndex);
    if (adapter >= profile_->adapters.size()) return false;
    RECT window{};
    if (!GetWindowRect(desc_.OutputWindow, &window)) return false;
    LONG best = 0;
    // The window's screen rect is compared against each output's desktop rect. A strictly larger
    // overlap wins, so ties go to the earlier output. With no overlap the result is false and
    // *found is left unwritten.
    for (const OutputProfile& output : AdapterOutputs(profile_->adapters[adapter])) {
      const LONG area = OverlapArea(window, output.desktop);
      if (area > best) {
        best = area;
        *found = output;
      }
    }
    return best > 0;
  }

  // Enters full screen as the platform would switch the display to the
  // buffers' size: the window moves to the output's corner and takes that size.
  void EnterFullscreen(const OutputProfile& output) {
    // The windowed rect is saved before the move so that LeaveFullscreen can restore it. The
    // window takes the buffer's size, not the output's.
    GetWindowRect(desc_.OutputWindow, &windowedRect_);
    SetWindowPos(desc_.OutputWindow, nullptr, output.desktop.left, output.desktop.top,
                 static_cast<int>(desc_.BufferDesc.Width),
                 static_cast<int>(desc_.BufferDesc.Height), SWP_NOZORDER | SWP_NOACTIVATE);
    desc_.Windowed = FALSE;
  }

 protected:
  ~DxgiSwapChainObject() override {
    // A chain released in full screen records an error and puts its window back first.
    if (desc_.Windowed == FALSE) {
      NoteD3DStandInError("IDXGISwapChain::Release", "released in full screen");
      LeaveFullscreen();
    }
  }

  void* Answer(const IID& iid) override {
    if (IsEqualGUID(iid, IID_IDXGISwapChain) ||
        (profile_->factoryVersion >= 2 && IsEqualGUID(iid, IID_IDXGISwapChain1))) {
      return static_cast<IDXGISwapChain1*>(this);
    }
    return D3DObject::Answer(iid);
  }

 private:
  void LeaveFullscreen() {
    // The window is restored only if it still exists, but the chain counts as windowed either way.
    if (IsWindow(desc_.OutputWindow)) {
      SetWindowPos(desc_.OutputWindow, nullptr, windowedRect_.left, windowedRect_.top,
                   windowedRect_.right - windowedRect_.left,
                   windowedRect_.bottom - windowedRect_.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    desc_.Windowed = TRUE;
  }

  int ContainingRefreshRate() const {
    OutputProfile output;
    // Falls back to 60 when no output of the adapter shows the window.
    return ContainingOutput(&output) ? output.refreshRate : 60;
  }

  std::shared_ptr<D3D11DeviceCore> core_;
  std::shared_ptr<const DeviceProfile> profile_;
  DXGI_SWAP_CHAIN_DESC desc_;
  ComRef<D3D11Texture2DObject> buffer_;
  Rgba8Image picture_;  // read back at each present, its bytes kept between them
  RECT windowedRect_{};
};

}  // namespace

HRESULT MakeDxgiSwapChain(IUnknown* device, const DXGI_SWAP_CHAIN_DESC& given,
                          std::shared_ptr<const DeviceProfile> profile,
                          IDXGISwapChain** swapChain) {
  // The device must resolve to a core through D3D11CoreOf, and the output window must exist.
  std::shared_ptr<D3D11DeviceCore> core = D3D11CoreOf(device);
  if (core == nullptr || !IsWindow(given.OutputWindow)) return DXGI_ERROR_INVALID_CALL;
  DXGI_SWAP_CHAIN_DESC desc = given;
  // A size of 0 takes the window's client size.
  const SIZE client = ClientSize(desc.OutputWindow);
  if (desc.BufferDesc.Width == 0)
    desc.BufferDesc.Width = static_cast<UINT>(std::max<LONG>(client.cx, 1));
  if (desc.BufferDesc.Height == 0)
    desc.BufferDesc.Height = static_cast<UINT>(std::max<LONG>(client.cy, 1));
  if (HRESULT why = DxgiSwapChainObject::CheckBufferDesc(*core, desc); why != S_OK) return why;
  // The requested full-screen state is remembered and the chain starts windowed, because
  // EnterFullscreen saves the windowed rect and only then sets Windowed to FALSE. If no output
  // holds the window, the chain stays windowed.
  const bool fullscreen = desc.Windowed == FALSE;
  desc.Windowed = TRUE;
  auto* made = new DxgiSwapChainObject(core, std::move(profile), desc);
  made->MakeBuffer();
  OutputProfile output;
  if (fullscreen && made->ContainingOutput(&output)) made->EnterFullscreen(output);
  *swapChain = made;
  return S_OK;
}

}  // namespace platform
