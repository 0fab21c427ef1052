// Double of the Direct3D 11 device-state cache's binders and the stretch
// copy: the binders record into the cache record and send to the context as
// the cache would; every call is kept in CallLog, and stretch copies also
// with their arguments.
#pragma once

#include <vector>

#include "platform/GdiTypes.h"
#include "platform/d3d11/D3D11.h"

struct StretchCopyCall {
  platform::ID3D11Texture2D* source;
  platform::ID3D11ShaderResourceView* sourceView;
  platform::RECT sourceRect;  // zeros for none
  platform::ID3D11Texture2D* destination;
  platform::ID3D11RenderTargetView* destinationView;
  platform::RECT destinationRect;
  int bilinear;
  int alphaBlend;
};
// The copies since the last call, oldest first.
std::vector<StretchCopyCall> TakeStretchCopyCalls();
