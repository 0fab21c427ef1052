#include "D3D11DeviceStateDouble.h"

#include <string>

#include "CallLog.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11StretchCopy.h"

using namespace platform;

namespace {

std::vector<StretchCopyCall>& StretchCopies() {
  static std::vector<StretchCopyCall> calls;
  return calls;
}

}  // namespace

std::vector<StretchCopyCall> TakeStretchCopyCalls() {
  std::vector<StretchCopyCall> calls;
  calls.swap(StretchCopies());
  return calls;
}

int Graphics_D3D11_RenderState_BindRenderTarget(ID3D11Texture2D* texture,
                                                ID3D11RenderTargetView* view, int index) {
  LogCall("Graphics_D3D11_RenderState_BindRenderTarget", {std::to_string(index)});
  D3D11DeviceState& state = D3D11State;
  if (index < 0 || index >= D3D11RenderTargetSlots) return -1;
  if (state.force == 0 && state.renderTargetTextures[index] == texture &&
      state.renderTargetViews[index] == view) {
    return 0;
  }
  if (D3D11_HasDevice() == 0) return -1;
  state.renderTargetTextures[index] = texture;
  state.renderTargetViews[index] = view;
  state.renderTargetDescs[index] = D3D11_TEXTURE2D_DESC{};
  if (texture != nullptr) texture->GetDesc(&state.renderTargetDescs[index]);
  D3D11Ctx_OMSetRenderTargets(D3D11RenderTargetSlots, state.renderTargetViews, state.depthView);
  return 0;
}

int Graphics_D3D11_RenderState_SetPSConstantBuffers(int first, int count,
                                                    ID3D11Buffer* const* buffers) {
  LogCall("Graphics_D3D11_RenderState_SetPSConstantBuffers",
          {std::to_string(first), std::to_string(count)});
  if (first < 0 || count < 0 || first + count > D3D11ConstantBufferSlots) return -1;
  if (D3D11_HasDevice() == 0) return -1;
  for (int slot = 0; slot < count; ++slot)
    D3D11State.psConstantBuffers[first + slot] = buffers[slot];
  D3D11Ctx_PSSetConstantBuffers(static_cast<UINT>(first), static_cast<UINT>(count), buffers);
  return 0;
}

int Graphics_D3D11_ShaderStretchBlt(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView,
                                    const RECT* sourceRect, ID3D11Texture2D* destination,
                                    ID3D11RenderTargetView* destinationView,
                                    const RECT* destinationRect, int bilinear, int alphaBlend,
                                    ID3D11VertexShader*, ID3D11PixelShader*, ID3D11Texture2D*,
                                    ID3D11ShaderResourceView*, const RECT*, const float*, int,
                                    ID3D11ShaderResourceView*, int) {
  LogCall("Graphics_D3D11_ShaderStretchBlt");
  StretchCopies().push_back(
      StretchCopyCall{source, sourceView, sourceRect != nullptr ? *sourceRect : RECT{}, destination,
                      destinationView, destinationRect != nullptr ? *destinationRect : RECT{},
                      bilinear, alphaBlend});
  return 0;
}
