// The DXGI stand-in's objects, for the Direct3D 11 stand-in and the swap
// chains: adapters and outputs listed from a device profile.
#pragma once

#include <memory>
#include <vector>

#include "platform/d3d/DeviceProfile.h"
#include "platform/d3d/StandInObject.h"
#include "platform/dxgi/Dxgi.h"

namespace platform {

// The profile an adapter of ours was listed from and its place among the
// profile's adapters; false for a foreign object.
bool DxgiAdapterOrigin(IDXGIAdapter* adapter, std::shared_ptr<const DeviceProfile>* profile,
                       int* index);

// The outputs of one of the profile's adapters, as they stand now.
std::vector<OutputProfile> AdapterOutputs(const AdapterProfile& adapter);

class DxgiOutputObject final : public D3DObject<IDXGIOutput1> {
 public:
  DxgiOutputObject(std::thread::id owner, OutputProfile output, bool answersOutput1);
  HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override;
  HRESULT WaitForVBlank() override;
  const OutputProfile& output() const { return output_; }

 protected:
  void* Answer(const IID& iid) override;

 private:
  OutputProfile output_;
  bool answersOutput1_;
};

// A swap chain for a window on a device: CreateSwapChain and
// CreateSwapChainForHwnd make one from this description.
HRESULT MakeDxgiSwapChain(IUnknown* device, const DXGI_SWAP_CHAIN_DESC& desc,
                          std::shared_ptr<const DeviceProfile> profile, IDXGISwapChain** swapChain);

}  // namespace platform
