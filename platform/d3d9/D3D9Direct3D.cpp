// "d3d9.dll"'s entries and the Direct3D 9 object: its adapters are the
// profile's outputs, and every query answers from the profile's Direct3D 9 face.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/d3d9/D3D9Objects.h"
#include "platform/d3d9/D3D9StandIn.h"
#include "platform/dxgi/DxgiObjects.h"

namespace platform {
namespace {

// Tries of CreateDevice(Ex) per vertex-processing flag, for the profile last seen.
struct CreateTries {
  // Both ProfileCreateResult and ResetD3D9CreateTries take this lock before they touch profile or
  // tries.
  std::mutex lock;
  // The counts below belong to this profile. Profiles are told apart by address only.
  const DeviceProfile* profile = nullptr;
  // Keyed by the single vertex-processing flag that Create passes. The value is how many calls
  // with that flag have reached the scripted result so far.
  std::map<DWORD, size_t> tries;
};

// The function-local static is built on first use, and C++ makes that construction thread-safe, so
// every caller shares one counter.
CreateTries& Tries() {
  static CreateTries tries;
  return tries;
}

// Returns the profile's scripted result for the nth create call with this flag, or D3D_OK once the
// list runs out or the flag has none. Example: createResults[HARDWARE] = {E_OUTOFMEMORY}: the
// first call reads index 0 and gets E_OUTOFMEMORY, the second reads index 1, which is at least the
// list size of 1, and gets D3D_OK.
HRESULT ProfileCreateResult(const DeviceProfile& profile, DWORD flag) {
  CreateTries& tries = Tries();
  std::lock_guard<std::mutex> hold(tries.lock);
  // A profile at a different address restarts every count, so each list replays from its first
  // entry.
  if (tries.profile != &profile) {
    tries.profile = &profile;
    tries.tries.clear();
  }
  // The post-increment makes the first call read index 0. operator[] starts an unseen flag at
  // zero.
  const size_t nth = tries.tries[flag]++;
  // Dereferencing d3d9 needs it to be set. Direct3D9Object is only made with profiles that
  // D3D9ProfileNow let through, and those have it set.
  const auto found = profile.d3d9->createResults.find(flag);
  if (found == profile.d3d9->createResults.end() || nth >= found->second.size()) return D3D_OK;
  return found->second[nth];
}

}  // namespace

// Forgets the profile as well as the counts, so the next create call starts each list from index 0
// even with the same profile.
void ResetD3D9CreateTries() {
  CreateTries& tries = Tries();
  std::lock_guard<std::mutex> hold(tries.lock);
  tries.profile = nullptr;
  tries.tries.clear();
}

namespace {

// Zero-fills the whole buffer and copies at most size - 1 bytes, so the text always ends in NUL
// and longer text is cut short. Callers pass array sizes, which are at least 1.
void CopyText(char* out, size_t size, const std::string& text) {
  std::memset(out, 0, size);
  std::memcpy(out, text.data(), std::min(size - 1, text.size()));
}

// The IDirect3D9(Ex) object. Each query checks the adapter ordinal against adapters_, and only HAL
// devices are answered. Formats, modes and caps are the same for every valid ordinal.
class Direct3D9Object final : public D3DObject<IDirect3D9Ex> {
 public:
  // Members initialise in declaration order (profile_, ex_, adapters_), so adapters_ is built from
  // profile_. The parameter profile is already moved from at that point.
  Direct3D9Object(std::shared_ptr<const DeviceProfile> profile, bool ex)
      : D3DObject<IDirect3D9Ex>(D3DObjectKind::Direct3D9, std::this_thread::get_id()),
        profile_(std::move(profile)),
        ex_(ex),
        adapters_(D3D9Adapters(*profile_)) {}

  // One ordinal per output, so an adapter with two outputs counts twice.
  UINT GetAdapterCount() override {
    Check("GetAdapterCount");
    LogD3DCall("IDirect3D9::GetAdapterCount");
    return static_cast<UINT>(adapters_.size());
  }

  HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags,
                               D3DADAPTER_IDENTIFIER9* identifier) override {
    Check("GetAdapterIdentifier");
    LogD3DCall("IDirect3D9::GetAdapterIdentifier", adapter, flags);
    if (adapter >= adapters_.size() || identifier == nullptr) return D3DERR_INVALIDCALL;
    const D3D9Adapter& a = adapters_[adapter];
    // Fields this method does not set, such as the driver version and identifier GUID, stay zero.
    std::memset(identifier, 0, sizeof(*identifier));
    CopyText(identifier->Driver, sizeof(identifier->Driver), d3d9().driver);
    CopyText(identifier->Description, sizeof(identifier->Description), d3d9().description);
    std::string device;
    // Narrows each UTF-16 unit: ASCII units are kept and any other unit becomes '?'.
    for (char16_t c : a.output.deviceName) device += static_cast<char>(c < 0x80 ? c : '?');
    CopyText(identifier->DeviceName, sizeof(identifier->DeviceName), device);
    identifier->VendorId = a.adapter->vendorId;
    identifier->DeviceId = a.adapter->deviceId;
    identifier->SubSysId = a.adapter->subSysId;
    identifier->Revision = a.adapter->revision;
    identifier->WHQLLevel = 1;
    return D3D_OK;
  }

  // A bad ordinal or a format without a mode list gives 0, since a UINT has no error code. Every
  // valid ordinal shares the profile's list.
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
    Check("GetAdapterModeCount");
    if (adapter >= adapters_.size()) return 0;
    const auto found = d3d9().modes.find(format);
    return found == d3d9().modes.end() ? 0 : static_cast<UINT>(found->second.size());
  }

  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                           D3DDISPLAYMODE* displayMode) override {
    Check("EnumAdapterModes");
    // The checks run in this order: a bad ordinal or null out gives INVALIDCALL, an unlisted
    // format gives NOTAVAILABLE, and an index past the list gives INVALIDCALL.
    if (adapter >= adapters_.size() || displayMode == nullptr) return D3DERR_INVALIDCALL;
    const auto found = d3d9().modes.find(format);
    if (found == d3d9().modes.end()) return D3DERR_NOTAVAILABLE;
    if (mode >= found->second.size()) return D3DERR_INVALIDCALL;
    *displayMode = found->second[mode];
    return D3D_OK;
  }

  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
    Check("GetAdapterDisplayMode");
    if (adapter >= adapters_.size() || mode == nullptr) return D3DERR_INVALIDCALL;
    *mode = DisplayMode(adapter);
    return D3D_OK;
  }

  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                          D3DFORMAT backBufferFormat, BOOL windowed) override {
    Check("CheckDeviceType");
    LogD3DCall("IDirect3D9::CheckDeviceType", adapter, type, displayFormat, backBufferFormat,
               windowed);
    if (adapter >= adapters_.size()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // A windowed device with an UNKNOWN back buffer takes the display format, which must then pass
    // both checks below.
    if (backBufferFormat == D3DFMT_UNKNOWN && windowed) backBufferFormat = displayFormat;
    // The display format must be one of these four. The back buffer format must be a render-target
    // surface format in the profile.
    const bool display = displayFormat == D3DFMT_X8R8G8B8 || displayFormat == D3DFMT_R5G6B5 ||
                         displayFormat == D3DFMT_X1R5G5B5 || displayFormat == D3DFMT_A2R10G10B10;
    if (!display) return D3DERR_NOTAVAILABLE;
    return Supports(backBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET)
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
  }

  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override {
    Check("CheckDeviceFormat");
    LogD3DCall("IDirect3D9::CheckDeviceFormat", adapter, type, adapterFormat, usage,
               resourceType, checkFormat);
    if (adapter >= adapters_.size()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // Buffers take any usage in their own formats.
    if (resourceType == D3DRTYPE_VERTEXBUFFER) {
      return checkFormat == D3DFMT_VERTEXDATA ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    if (resourceType == D3DRTYPE_INDEXBUFFER) {
      return checkFormat == D3DFMT_INDEX16 || checkFormat == D3DFMT_INDEX32 ? D3D_OK
                                                                            : D3DERR_NOTAVAILABLE;
    }
    return Supports(checkFormat, resourceType, usage) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }

  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat,
                                     BOOL windowed, D3DMULTISAMPLE_TYPE samples,
                                     DWORD* qualityLevels) override {
    Check("CheckDeviceMultiSampleType");
    LogD3DCall("IDirect3D9::CheckDeviceMultiSampleType", adapter, type, surfaceFormat, windowed,
               samples);
    // Zeroed first, so every failing path leaves the count at 0.
    if (qualityLevels != nullptr) *qualityLevels = 0;
    if (adapter >= adapters_.size() || samples > D3DMULTISAMPLE_16_SAMPLES) {
      return D3DERR_INVALIDCALL;
    }
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // The profile keys levels by (format, samples). A listed entry of 0 counts as unsupported, and
    // windowed is not consulted.
    const auto found = d3d9().multisampleLevels.find({surfaceFormat, samples});
    if (found == d3d9().multisampleLevels.end() || found->second == 0) return D3DERR_NOTAVAILABLE;
    if (qualityLevels != nullptr) *qualityLevels = found->second;
    return D3D_OK;
  }

  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                 D3DFORMAT renderTargetFormat,
                                 D3DFORMAT depthStencilFormat) override {
    Check("CheckDepthStencilMatch");
    LogD3DCall("IDirect3D9::CheckDepthStencilMatch", adapter, type, adapterFormat,
               renderTargetFormat, depthStencilFormat);
    if (adapter >= adapters_.size()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // The depth format must be a depth-stencil surface format. Then the render-target/depth pair
    // must not appear in the profile's mismatch list.
    if (!Supports(depthStencilFormat, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL)) {
      return D3DERR_NOTAVAILABLE;
    }
    const auto& mismatches = d3d9().depthMismatches;
    return std::find(mismatches.begin(), mismatches.end(),
                     std::make_pair(renderTargetFormat, depthStencilFormat)) == mismatches.end()
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
  }

  HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT sourceFormat,
                                      D3DFORMAT targetFormat) override {
    Check("CheckDeviceFormatConversion");
    if (adapter >= adapters_.size()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // The source only needs to exist as a plain surface, with usage 0. The target must be a
    // render-target surface.
    return Supports(sourceFormat, D3DRTYPE_SURFACE, 0) &&
                   Supports(targetFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET)
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
  }

  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
    Check("GetDeviceCaps");
    LogD3DCall("IDirect3D9::GetDeviceCaps", adapter, type);
    if (adapter >= adapters_.size() || caps == nullptr) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    *caps = d3d9().caps;
    caps->DeviceType = type;
    caps->AdapterOrdinal = adapter;
    caps->MasterAdapterOrdinal = adapter;
    return D3D_OK;
  }

  HMONITOR GetAdapterMonitor(UINT adapter) override {
    Check("GetAdapterMonitor");
    // An out-of-range ordinal gives a null monitor.
    return adapter < adapters_.size() ? adapters_[adapter].output.monitor : nullptr;
  }

  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                       D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override {
    constexpr const char* kMethod = "IDirect3D9::CreateDevice";
    CheckCall(kMethod);
    if (device == nullptr) return D3DERR_INVALIDCALL;
    *device = nullptr;
    IDirect3DDevice9Ex* made = nullptr;
    const HRESULT result =
        Create(kMethod, adapter, type, focusWindow, behaviorFlags, parameters, nullptr, &made);
    *device = made;
    return result;
  }

  UINT GetAdapterModeCountEx(UINT adapter, const D3DDISPLAYMODEFILTER* filter) override {
    Check("GetAdapterModeCountEx");
    // Only the filter's format narrows the list. A null filter gives 0.
    if (filter == nullptr) return 0;
    return GetAdapterModeCount(adapter, filter->Format);
  }

  HRESULT EnumAdapterModesEx(UINT adapter, const D3DDISPLAYMODEFILTER* filter, UINT mode,
                             D3DDISPLAYMODEEX* displayMode) override {
    Check("EnumAdapterModesEx");
    if (filter == nullptr || displayMode == nullptr) return D3DERR_INVALIDCALL;
    D3DDISPLAYMODE plain{};
    const HRESULT result = EnumAdapterModes(adapter, filter->Format, mode, &plain);
    // The out structure is written only on success.
    if (result == D3D_OK) *displayMode = Extended(plain);
    return result;
  }

  HRESULT GetAdapterDisplayModeEx(UINT adapter, D3DDISPLAYMODEEX* mode,
                                  D3DDISPLAYROTATION* rotation) override {
    Check("GetAdapterDisplayModeEx");
    if (adapter >= adapters_.size() || mode == nullptr) return D3DERR_INVALIDCALL;
    *mode = Extended(DisplayMode(adapter));
    // Rotation is always reported as identity.
    if (rotation != nullptr) *rotation = D3DDISPLAYROTATION_IDENTITY;
    return D3D_OK;
  }

  HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullscreenMode,
                         IDirect3DDevice9Ex** device) override {
    constexpr const char* kMethod = "IDirect3D9Ex::CreateDeviceEx";
    CheckCall(kMethod);
    if (device == nullptr) return D3DERR_INVALIDCALL;
    *device = nullptr;
    // A full-screen Ex device needs a full-screen mode. With null parameters this check is
    // skipped, and Create refuses them instead.
    if (parameters != nullptr && !parameters->Windowed && fullscreenMode == nullptr) {
      return D3DERR_INVALIDCALL;
    }
    return Create(kMethod, adapter, type, focusWindow, behaviorFlags, parameters, fullscreenMode,
                  device);
  }

  HRESULT GetAdapterLUID(UINT adapter, LUID* luid) override {
    Check("GetAdapterLUID");
    if (adapter >= adapters_.size() || luid == nullptr) return D3DERR_INVALIDCALL;
    *luid = adapters_[adapter].adapter->luid;
    return D3D_OK;
  }

 protected:
  void* Answer(const IID& iid) override {
    // IDirect3D9Ex is answered only by objects made through Direct3DCreate9Ex.
    if (IsEqualGUID(iid, IID_IDirect3D9)) return static_cast<IDirect3D9*>(this);
    if (ex_ && IsEqualGUID(iid, IID_IDirect3D9Ex)) return static_cast<IDirect3D9Ex*>(this);
    return D3DObject::Answer(iid);
  }

 private:
  // Needs profile_->d3d9 to be set; D3D9ProfileNow sees to that before construction.
  const D3D9Profile& d3d9() const { return *profile_->d3d9; }

  bool Supports(D3DFORMAT format, D3DRESOURCETYPE type, DWORD usage) const {
    return D3D9ProfileSupports(d3d9(), format, type, usage);
  }

  // Starts from the profile's mode. Adapter 0 reports the full-screen mode while a full-screen
  // device holds the primary display. Adapters whose outputs come from the displays take size and
  // refresh from their output; for example desktop {1920,0,3840,1080} gives 1920 x 1080. The
  // format always stays the profile's.
  D3DDISPLAYMODE DisplayMode(UINT adapter) const {
    D3DDISPLAYMODE mode = d3d9().displayMode;
    if (adapter == 0 && D3D9FullScreenDisplayMode(&mode)) return mode;
    if (adapters_[adapter].adapter->outputsFromDisplays) {
      const RECT& desktop = adapters_[adapter].output.desktop;
      mode.Width = static_cast<UINT>(desktop.right - desktop.left);
      mode.Height = static_cast<UINT>(desktop.bottom - desktop.top);
      mode.RefreshRate = static_cast<UINT>(adapters_[adapter].output.refreshRate);
    }
    return mode;
  }

  static D3DDISPLAYMODEEX Extended(const D3DDISPLAYMODE& mode) {
    // Fields in struct order: Size, Width, Height, RefreshRate, Format, ScanLineOrdering.
    return D3DDISPLAYMODEEX{sizeof(D3DDISPLAYMODEEX), mode.Width, mode.Height, mode.RefreshRate,
                            mode.Format, D3DSCANLINEORDERING_PROGRESSIVE};
  }

  // Shared by CreateDevice and CreateDeviceEx. The order is: injected fault (before logging),
  // arguments, exactly one processing flag, scripted result, full-screen size, device.
  HRESULT Create(const char* method, UINT adapter, D3DDEVTYPE type, HWND focusWindow,
                 DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters,
                 D3DDISPLAYMODEEX* fullscreenMode, IDirect3DDevice9Ex** device) {
    if (HRESULT fault = TakeD3DFault(method); fault != S_OK) return fault;
    LogD3DCall(method, adapter, type, behaviorFlags);
    if (adapter >= adapters_.size() || parameters == nullptr) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    constexpr DWORD kProcessing = D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                  D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                  D3DCREATE_MIXED_VERTEXPROCESSING;
    // Only the processing bits are checked. Other behaviour flags pass to the device untouched.
    const DWORD processing = behaviorFlags & kProcessing;
    // Exactly one bit must be set: HARDWARE|MIXED, or no processing bit at all, gives INVALIDCALL.
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_MIXED_VERTEXPROCESSING) {
      return D3DERR_INVALIDCALL;
    }
    // Only calls that pass the checks above advance the scripted count for their flag.
    if (const HRESULT outcome = ProfileCreateResult(*profile_, processing); outcome != D3D_OK) {
      return outcome;
    }
    // Only width and height are compared with the back buffer. Refresh rate and format are not.
    if (fullscreenMode != nullptr && !parameters->Windowed &&
        (fullscreenMode->Width != parameters->BackBufferWidth ||
         fullscreenMode->Height != parameters->BackBufferHeight)) {
      return D3DERR_INVALIDCALL;
    }
    return MakeD3D9Device(method, this, profile_, ex_, adapter, focusWindow, behaviorFlags,
                          parameters, device);
  }

  // Shared ownership keeps the profile alive. adapters_ points into profile_->adapters.
  std::shared_ptr<const DeviceProfile> profile_;
  bool ex_;
  // Built once at construction. An ordinal is an index into this vector.
  std::vector<D3D9Adapter> adapters_;
};

// Null when there is no current profile or it has no Direct3D 9 face. Both creators refuse then.
std::shared_ptr<const DeviceProfile> D3D9ProfileNow() {
  std::shared_ptr<const DeviceProfile> profile = CurrentDeviceProfile();
  return profile != nullptr && profile->d3d9.has_value() ? profile : nullptr;
}

}  // namespace

// Ordinals follow the profile's adapter order, then each adapter's outputs. Example: A with two
// outputs and B with one gives ordinals 0 and 1 to A and 2 to B. An adapter without outputs gets
// no ordinal. The pointers stay valid only while the profile lives.
std::vector<D3D9Adapter> D3D9Adapters(const DeviceProfile& profile) {
  std::vector<D3D9Adapter> adapters;
  for (const AdapterProfile& adapter : profile.adapters) {
    for (const OutputProfile& output : AdapterOutputs(adapter)) {
      adapters.push_back(D3D9Adapter{&adapter, output});
    }
  }
  return adapters;
}

// Every failure returns null, since there is no HRESULT to carry it. The injected fault is taken
// only after the profile and version checks pass.
IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  constexpr const char* kMethod = "Direct3DCreate9";
  LogD3DCall(kMethod, sdkVersion);
  std::shared_ptr<const DeviceProfile> profile = D3D9ProfileNow();
  if (profile == nullptr || sdkVersion != D3D_SDK_VERSION) return nullptr;
  if (TakeD3DFault(kMethod) != S_OK) return nullptr;
  return new Direct3D9Object(std::move(profile), false);
}

// The order is: null out gives INVALIDCALL, then the injected fault, then a missing profile or Ex
// support gives NOTAVAILABLE, then a wrong SDK version gives INVALIDCALL.
HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** direct3d) {
  constexpr const char* kMethod = "Direct3DCreate9Ex";
  LogD3DCall(kMethod, sdkVersion);
  if (direct3d == nullptr) return D3DERR_INVALIDCALL;
  *direct3d = nullptr;
  if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
  std::shared_ptr<const DeviceProfile> profile = D3D9ProfileNow();
  if (profile == nullptr || !profile->d3d9->ex) return D3DERR_NOTAVAILABLE;
  if (sdkVersion != D3D_SDK_VERSION) return D3DERR_INVALIDCALL;
  *direct3d = new Direct3D9Object(std::move(profile), true);
  return D3D_OK;
}

}  // namespace platform
