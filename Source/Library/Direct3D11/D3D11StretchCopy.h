// The Direct3D 11 backend's stretch copy: one textured quad drawn with its
// own fixed state, around the device-state cache, which it leaves true.
#pragma once

#include "platform/GdiTypes.h"
#include "platform/d3d11/D3D11.h"

// The copy's own fixed objects, from device start-up to shut-down.
struct D3D11StretchCopyObjects {
  platform::ID3D11BlendState* copyBlend;
  platform::ID3D11BlendState* alphaBlend;
  platform::ID3D11SamplerState* nearest;
  platform::ID3D11SamplerState* bilinear;
  platform::ID3D11SamplerState* nearestWrap;
  platform::ID3D11RasterizerState* rasterizer;
  platform::ID3D11DepthStencilState* depthStencil;
};
extern D3D11StretchCopyObjects D3D11StretchCopy;

// Makes what is missing of the objects. 0, or -1 (logged).
int Graphics_D3D11_StretchCopy_Initialize();
int Graphics_D3D11_StretchCopy_Release();

// Copies the source rectangle into the destination rectangle (null: the
// whole texture), point-sampled or bilinear, copied or alpha-blended, with
// the given shaders or the simple-transfer ones. A second source, caller
// vertices (four of 21 floats) and a third source view extend it for the
// image filters. 0, or -1 when the vertices have no buffer to go into.
int Graphics_D3D11_ShaderStretchBlt(
    platform::ID3D11Texture2D* source, platform::ID3D11ShaderResourceView* sourceView,
    const platform::RECT* sourceRect, platform::ID3D11Texture2D* destination,
    platform::ID3D11RenderTargetView* destinationView, const platform::RECT* destinationRect,
    int bilinear, int alphaBlend, platform::ID3D11VertexShader* vertexShader,
    platform::ID3D11PixelShader* pixelShader, platform::ID3D11Texture2D* secondSource,
    platform::ID3D11ShaderResourceView* secondSourceView, const platform::RECT* secondSourceRect,
    const float* callerVertices, int thirdSource,
    platform::ID3D11ShaderResourceView* thirdSourceView, int wrapThird);
