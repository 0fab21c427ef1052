// The mask layer on a Direct3D 9 device: the layer bytes mirrored into the
// alpha of a mask image texture, masked drawing redirected into a mask screen
// texture, and the finish drawing it back onto the real target through the
// mask. Textures are powers of two at least as large as the layer.
#pragma once

#include "Graphics/GraphicsBackend.h"

// Fills the table's mask members with these steps.
void Mask_InstallD3D9Steps(D3D9BackendTable* table);

// The steps' textures, for the backend's device release and for tests.
struct MaskD3D9State {
  void* imageTexture;
  void* screenTexture;
  void* screenSurface;
  int textureWidth;
  int textureHeight;
  int alphaBytes;
  void* oldImageTexture;  // set aside during a growth
  void* oldScreenTexture;
  void* oldScreenSurface;
  void* realSurface;  // the target the begin step copied from
};
extern MaskD3D9State MaskD3D9;
