// "dxgi.dll"'s factories, adapters and outputs, listed from the device profile.
#include <algorithm>
#include <cstring>

#include "platform/d3d/VerticalBlank.h"
#include "platform/dxgi/DxgiObjects.h"
#include "platform/user/Displays.h"

namespace platform {
namespace {

constexpr UINT kFactoryDebugFlag = 0x1;

// Copies at most capacity - 1 characters and always writes a terminator after them: a
// 200-character name into a 128-character field keeps 127 characters and sets out[127] to 0. The
// capacity must be at least 1.
void CopyName(const std::u16string& name, WCHAR* out, size_t capacity) {
  const size_t length = std::min(name.size(), capacity - 1);
  std::copy_n(name.data(), length, out);
  out[length] = 0;
}

// EnumDisplayMonitors callback. The parameter carries the address of a std::vector<HMONITOR>, and
// each handle is appended in enumeration order. Returning TRUE keeps the enumeration going until
// every monitor has been seen.
BOOL CollectMonitor(HMONITOR monitor, HDC, RECT*, LPARAM parameter) {
  reinterpret_cast<std::vector<HMONITOR>*>(parameter)->push_back(monitor);
  return TRUE;
}

// An adapter keeps no copy of its description. It holds the shared profile and its index into
// profile_->adapters and reads that entry on every call. The index is never checked here;
// EnumAdapters and EnumAdapterByGpuPreference only create adapters with indices below
// adapters.size().
class DxgiAdapterObject final : public D3DObject<IDXGIAdapter4> {
 public:
  DxgiAdapterObject(std::thread::id owner, std::shared_ptr<const DeviceProfile> profile, int index)
      : D3DObject<IDXGIAdapter4>(D3DObjectKind::Adapter, owner),
        profile_(std::move(profile)),
        index_(index) {}

  const std::shared_ptr<const DeviceProfile>& profile() const { return profile_; }
  int index() const { return index_; }

  // The outputs are recomputed on each call through AdapterOutputs, so with outputsFromDisplays
  // the index refers to the displays as they stand now. Each new output gets the adapter's owner
  // thread and the profile's output1 setting, and it goes to the caller as created.
  HRESULT EnumOutputs(UINT index, IDXGIOutput** output) override {
    constexpr const char* kMethod = "IDXGIAdapter::EnumOutputs";
    CheckCall(kMethod);
    // CheckCall runs first. A result other than S_OK from TakeD3DFault is returned before logging
    // or argument checks, so on such a fault *output is left as the caller passed it.
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod, index);
    if (output == nullptr) return DXGI_ERROR_INVALID_CALL;
    *output = nullptr;
    std::vector<OutputProfile> outputs = AdapterOutputs(Profile());
    if (index >= outputs.size()) return DXGI_ERROR_NOT_FOUND;
    *output = new DxgiOutputObject(owner(), outputs[index], profile_->output1);
    return S_OK;
  }

  HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override {
    constexpr const char* kMethod = "IDXGIAdapter::GetDesc";
    CheckCall(kMethod);
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod);
    // The description is zeroed before it is filled, so the Description characters past CopyName's
    // terminator are zero.
    if (desc == nullptr) return E_INVALIDARG;
    const AdapterProfile& adapter = Profile();
    *desc = DXGI_ADAPTER_DESC{};
    CopyName(adapter.description, desc->Description, std::size(desc->Description));
    desc->VendorId = adapter.vendorId;
    desc->DeviceId = adapter.deviceId;
    desc->SubSysId = adapter.subSysId;
    desc->Revision = adapter.revision;
    desc->DedicatedVideoMemory = adapter.dedicatedVideoMemory;
    desc->DedicatedSystemMemory = adapter.dedicatedSystemMemory;
    desc->SharedSystemMemory = adapter.sharedSystemMemory;
    desc->AdapterLuid = adapter.luid;
    return S_OK;
  }

 protected:
  // The profile's adapterVersion caps which adapter interfaces are answered. With adapterVersion
  // 2, IDXGIAdapter, 1 and 2 match, while 3 and 4 fall through to the base. Values above 4 are
  // clamped to 4, and a negative value matches none. Every match returns the same IDXGIAdapter4
  // pointer.
  void* Answer(const IID& iid) override {
    static const IID* const kVersions[] = {&IID_IDXGIAdapter, &IID_IDXGIAdapter1,
                                           &IID_IDXGIAdapter2, &IID_IDXGIAdapter3,
                                           &IID_IDXGIAdapter4};
    for (int version = 0; version <= std::min(profile_->adapterVersion, 4); ++version) {
      if (IsEqualGUID(iid, *kVersions[version])) return static_cast<IDXGIAdapter4*>(this);
    }
    return D3DObject::Answer(iid);
  }

 private:
  const AdapterProfile& Profile() const { return profile_->adapters[static_cast<size_t>(index_)]; }

  std::shared_ptr<const DeviceProfile> profile_;
  int index_;
};

// The factory's owner is the thread that creates it, and every adapter, output and swap chain
// reached through it inherits that owner.
class DxgiFactoryObject final : public D3DObject<IDXGIFactory6> {
 public:
  explicit DxgiFactoryObject(std::shared_ptr<const DeviceProfile> profile)
      : D3DObject<IDXGIFactory6>(D3DObjectKind::Factory, std::this_thread::get_id()),
        profile_(std::move(profile)) {}

  HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) override {
    constexpr const char* kMethod = "IDXGIFactory::EnumAdapters";
    CheckCall(kMethod);
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod, index);
    if (adapter == nullptr) return DXGI_ERROR_INVALID_CALL;
    *adapter = nullptr;
    // Adapters are numbered by their position in the profile. Past the last one the result is
    // DXGI_ERROR_NOT_FOUND with *adapter left null.
    if (index >= profile_->adapters.size()) return DXGI_ERROR_NOT_FOUND;
    *adapter = new DxgiAdapterObject(owner(), profile_, static_cast<int>(index));
    return S_OK;
  }

  HRESULT MakeWindowAssociation(HWND window, UINT flags) override {
    constexpr const char* kMethod = "IDXGIFactory::MakeWindowAssociation";
    CheckCall(kMethod);
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod, flags);
    (void)window;
    // Only the three DXGI_MWA flags may be set. DXGI_MWA_NO_ALT_ENTER alone gives S_OK; any other
    // bit gives DXGI_ERROR_INVALID_CALL, and 0 is accepted.
    const UINT known =
        DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER | DXGI_MWA_NO_PRINT_SCREEN;
    return (flags & ~known) == 0 ? S_OK : DXGI_ERROR_INVALID_CALL;
  }

  HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                          IDXGISwapChain** swapChain) override {
    constexpr const char* kMethod = "IDXGIFactory::CreateSwapChain";
    CheckCall(kMethod);
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod, device);
    // The output is cleared before the description is checked, so a null desc still leaves
    // *swapChain null.
    if (swapChain != nullptr) *swapChain = nullptr;
    if (desc == nullptr || swapChain == nullptr) return DXGI_ERROR_INVALID_CALL;
    return MakeDxgiSwapChain(device, *desc, profile_, swapChain);
  }

  HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                 const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                 IDXGIOutput* restrictToOutput,
                                 IDXGISwapChain1** swapChain) override {
    constexpr const char* kMethod = "IDXGIFactory2::CreateSwapChainForHwnd";
    CheckCall(kMethod);
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod, device, restrictToOutput);
    if (swapChain != nullptr) *swapChain = nullptr;
    if (desc == nullptr || swapChain == nullptr) return DXGI_ERROR_INVALID_CALL;
    // Stereo, any scaling other than stretch, and alpha modes above 3 are refused. The remaining
    // DESC1 fields carry over into the older DXGI_SWAP_CHAIN_DESC, so one maker serves both entry
    // points.
    if (desc->Stereo || desc->Scaling != DXGI_SCALING_STRETCH || desc->AlphaMode > 3) {
      return DXGI_ERROR_INVALID_CALL;
    }
    DXGI_SWAP_CHAIN_DESC full{};
    full.BufferDesc.Width = desc->Width;
    full.BufferDesc.Height = desc->Height;
    full.BufferDesc.Format = desc->Format;
    full.SampleDesc = desc->SampleDesc;
    full.BufferUsage = desc->BufferUsage;
    full.BufferCount = desc->BufferCount;
    full.OutputWindow = window;
    full.SwapEffect = desc->SwapEffect;
    full.Flags = desc->Flags;
    full.Windowed = TRUE;
    // Without a fullscreen description the chain is windowed, and refresh rate, scanline ordering
    // and scaling stay zero.
    if (fullscreenDesc != nullptr) {
      full.BufferDesc.RefreshRate = fullscreenDesc->RefreshRate;
      full.BufferDesc.ScanlineOrdering = fullscreenDesc->ScanlineOrdering;
      full.BufferDesc.Scaling = fullscreenDesc->Scaling;
      full.Windowed = fullscreenDesc->Windowed;
    }
    IDXGISwapChain* made = nullptr;
    const HRESULT result = MakeDxgiSwapChain(device, full, profile_, &made);
    if (FAILED(result)) return result;
    // Made on a factory 2, the swap chain answers IDXGISwapChain1.
    *swapChain = static_cast<IDXGISwapChain1*>(made);
    return result;
  }

  HRESULT EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, REFIID iid,
                                     void** adapter) override {
    constexpr const char* kMethod = "IDXGIFactory6::EnumAdapterByGpuPreference";
    CheckCall(kMethod);
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    LogD3DCall(kMethod, index, preference);
    if (adapter == nullptr) return DXGI_ERROR_INVALID_CALL;
    *adapter = nullptr;
    if (preference > DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE) return E_INVALIDARG;
    // The order starts as profile order 0..n-1. High performance sorts by ascending
    // performanceRank and minimum power by descending rank; unspecified keeps profile order. The
    // stable sort keeps equal ranks in profile order. With ranks {2, 1, 2}, high performance gives
    // {1, 0, 2} and minimum power gives {0, 2, 1}.
    std::vector<int> order(profile_->adapters.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    const auto& adapters = profile_->adapters;
    if (preference == DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE) {
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return adapters[a].performanceRank < adapters[b].performanceRank;
      });
    } else if (preference == DXGI_GPU_PREFERENCE_MINIMUM_POWER) {
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return adapters[a].performanceRank > adapters[b].performanceRank;
      });
    }
    if (index >= order.size()) return DXGI_ERROR_NOT_FOUND;
    // The ComRef holds the creation reference. The caller gets its own through QueryInterface for
    // the requested iid, which can fail when the adapter's version does not answer that iid.
    auto made =
        ComRef<DxgiAdapterObject>::Adopt(new DxgiAdapterObject(owner(), profile_, order[index]));
    return made->QueryInterface(iid, adapter);
  }

 protected:
  // factoryVersion gates the factory interfaces. IDXGIFactory is always answered, IDXGIFactory1
  // from 1, IDXGIFactory2 from 2 and IDXGIFactory6 from 6. A factoryVersion of 4 answers
  // IDXGIFactory, 1 and 2 but not 6.
  void* Answer(const IID& iid) override {
    const int version = profile_->factoryVersion;
    if (IsEqualGUID(iid, IID_IDXGIFactory) ||
        (version >= 1 && IsEqualGUID(iid, IID_IDXGIFactory1)) ||
        (version >= 2 && IsEqualGUID(iid, IID_IDXGIFactory2)) ||
        (version >= 6 && IsEqualGUID(iid, IID_IDXGIFactory6))) {
      return static_cast<IDXGIFactory6*>(this);
    }
    return D3DObject::Answer(iid);
  }

 private:
  std::shared_ptr<const DeviceProfile> profile_;
};

// The steps run in this order: log, null check, clear, then fault. Unlike the object methods, a
// queued fault here leaves *factory null. When no device profile is current, the result is
// DXGI_ERROR_UNSUPPORTED.
HRESULT MakeFactory(const char* entry, REFIID iid, void** factory) {
  LogD3DCall(entry);
  if (factory == nullptr) return E_INVALIDARG;
  *factory = nullptr;
  if (HRESULT fault = TakeD3DFault(entry); fault != S_OK) return fault;
  std::shared_ptr<const DeviceProfile> profile = CurrentDeviceProfile();
  if (profile == nullptr) return DXGI_ERROR_UNSUPPORTED;
  auto made = ComRef<DxgiFactoryObject>::Adopt(new DxgiFactoryObject(std::move(profile)));
  return made->QueryInterface(iid, factory);
}

}  // namespace

bool DxgiAdapterOrigin(IDXGIAdapter* adapter, std::shared_ptr<const DeviceProfile>* profile,
                       int* index) {
  // Only adapters made in this file pass the dynamic_cast. A foreign or null adapter returns false
  // and leaves profile and index unwritten.
  auto* object = dynamic_cast<DxgiAdapterObject*>(adapter);
  if (object == nullptr) return false;
  *profile = object->profile();
  *index = object->index();
  return true;
}

std::vector<OutputProfile> AdapterOutputs(const AdapterProfile& adapter) {
  // Without outputsFromDisplays the profile's fixed list is returned as it stands.
  if (!adapter.outputsFromDisplays) return adapter.outputs;
  std::vector<HMONITOR> monitors;
  EnumDisplayMonitors(nullptr, nullptr, &CollectMonitor, reinterpret_cast<LPARAM>(&monitors));
  const std::vector<DisplayInfo> displays = QueryDisplays();
  std::vector<OutputProfile> outputs;
  // One output is made per QueryDisplays entry. The i-th display is paired with the i-th monitor
  // handle by position, and displays beyond the monitor count get a null monitor. Fields not set
  // here keep OutputProfile's defaults.
  for (size_t i = 0; i < displays.size(); ++i) {
    OutputProfile output;
    output.deviceName = DisplayDeviceName(static_cast<int>(i));
    output.desktop = displays[i].bounds;
    output.refreshRate = DisplayRefreshRate(static_cast<int>(i));
    output.monitor = i < monitors.size() ? monitors[i] : nullptr;
    outputs.push_back(output);
  }
  return outputs;
}

DxgiOutputObject::DxgiOutputObject(std::thread::id owner, OutputProfile output, bool answersOutput1)
    : D3DObject<IDXGIOutput1>(D3DObjectKind::Output, owner),
      output_(std::move(output)),
      answersOutput1_(answersOutput1) {}

// Rotation is always reported as identity. Zeroing first leaves the DeviceName characters past the
// copied name zero.
HRESULT DxgiOutputObject::GetDesc(DXGI_OUTPUT_DESC* desc) {
  constexpr const char* kMethod = "IDXGIOutput::GetDesc";
  CheckCall(kMethod);
  if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
  LogD3DCall(kMethod);
  if (desc == nullptr) return E_INVALIDARG;
  *desc = DXGI_OUTPUT_DESC{};
  CopyName(output_.deviceName, desc->DeviceName, std::size(desc->DeviceName));
  desc->DesktopCoordinates = output_.desktop;
  desc->AttachedToDesktop = output_.attached ? TRUE : FALSE;
  desc->Rotation = DXGI_MODE_ROTATION_IDENTITY;
  desc->Monitor = output_.monitor;
  return S_OK;
}

HRESULT DxgiOutputObject::WaitForVBlank() {
  constexpr const char* kMethod = "IDXGIOutput::WaitForVBlank";
  CheckCall(kMethod);
  if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
  LogD3DCall(kMethod);
  // Blocks for one vertical blank at this output's refreshRate.
  WaitForVerticalBlank(output_.refreshRate);
  return S_OK;
}

void* DxgiOutputObject::Answer(const IID& iid) {
  // IDXGIOutput is always answered; IDXGIOutput1 is answered only when the profile's output1 was
  // set at creation.
  if (IsEqualGUID(iid, IID_IDXGIOutput) ||
      (answersOutput1_ && IsEqualGUID(iid, IID_IDXGIOutput1))) {
    return static_cast<IDXGIOutput1*>(this);
  }
  return D3DObject::Answer(iid);
}

// All three entry points share MakeFactory. The entry name passed in is what the call is logged
// and faulted under.
HRESULT CreateDXGIFactory(REFIID iid, void** factory) {
  return MakeFactory("CreateDXGIFactory", iid, factory);
}

HRESULT CreateDXGIFactory1(REFIID iid, void** factory) {
  return MakeFactory("CreateDXGIFactory1", iid, factory);
}

HRESULT CreateDXGIFactory2(UINT flags, REFIID iid, void** factory) {
  // Only the debug bit may be set: flags 0x1 passes and 0x2 gives E_INVALIDARG, before any logging
  // or fault lookup.
  if ((flags & ~kFactoryDebugFlag) != 0) return E_INVALIDARG;
  return MakeFactory("CreateDXGIFactory2", iid, factory);
}

}  // namespace platform
