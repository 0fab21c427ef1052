// The mask layer on a Direct3D 11 device: the layer bytes in an R8 mask
// image texture of the layer's size, masked drawing redirected into a mask
// screen texture, and the finish copying it back onto the real target with
// the mask shader, which keeps a drawn pixel where the mask byte is 0.
#pragma once

#include "Graphics/GraphicsBackend.h"
#include "platform/d3d11/D3D11.h"

// Fills the table's mask members with these steps.
void Mask_InstallD3D11Steps(D3D11BackendTable* table);

// A render target: its texture, shader view and render-target view.
struct D3D11MaskTarget {
  platform::ID3D11Texture2D* texture;
  platform::ID3D11ShaderResourceView* view;
  platform::ID3D11RenderTargetView* target;
};

struct MaskD3D11State {
  platform::ID3D11Texture2D* imageTexture;
  platform::ID3D11ShaderResourceView* imageView;
  D3D11MaskTarget screen;
  D3D11MaskTarget oldScreen;  // set aside during a growth
  D3D11MaskTarget real;       // the target the begin step copied from
};
extern MaskD3D11State MaskD3D11;

// The mask image texture's format.
constexpr platform::DXGI_FORMAT MaskD3D11ImageFormat = 61;  // R8_UNORM

int Mask_D3D11_SetAsideLayer();
int Mask_D3D11_CreateLayerStep1(int width, int height);
int Mask_D3D11_CreateLayerStep2(int oldWidth, int oldHeight);
int Mask_D3D11_BeginDraw(int left, int top, int right, int bottom);
int Mask_D3D11_FinishDraw(int left, int top, int right, int bottom);
int Mask_D3D11_Fill(int value);
int Mask_D3D11_ReleaseLayer();
int Mask_D3D11_ApplyUse();
int Mask_D3D11_UpdateImage(int left, int top, int right, int bottom);
