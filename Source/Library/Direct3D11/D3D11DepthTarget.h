// The depth target that goes with the draw target on the Direct3D 11
// backend, and the screen's own depth buffer it falls back on.
#pragma once

#include "platform/d3d11/D3D11.h"

// The device's own depth buffer, made and released with the device.
struct D3D11ScreenDepthBuffer {
  platform::ID3D11Texture2D* texture;
  platform::ID3D11DepthStencilView* view;
  int width;
  int height;
};
extern D3D11ScreenDepthBuffer D3D11ScreenDepth;

// Binds the given view with the texture it views, or the depth that goes
// with the front end's draw target: a shadow map's, the depth graph's, the
// target graph's own or the screen's. 0.
int Graphics_D3D11_BindDepthForDrawTarget(platform::ID3D11DepthStencilView* view);
