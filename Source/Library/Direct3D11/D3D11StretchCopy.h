// The Direct3D 11 backend's stretch copy: one textured quad drawn with its
// own fixed state, around the device-state cache, which it leaves true.
#pragma once

#include "platform/GdiTypes.h"
#include "platform/d3d11/D3D11.h"

// Copies the source rectangle into the destination rectangle (null: the
// whole texture), point-sampled or bilinear, copied or alpha-blended, with
// the given shaders or the simple-transfer ones. A second source, caller
// vertices (four of 21 floats) and a third source view extend it for the
// image filters. 0.
int Graphics_D3D11_ShaderStretchBlt(
    platform::ID3D11Texture2D* source, platform::ID3D11ShaderResourceView* sourceView,
    const platform::RECT* sourceRect, platform::ID3D11Texture2D* destination,
    platform::ID3D11RenderTargetView* destinationView, const platform::RECT* destinationRect,
    int bilinear, int alphaBlend, platform::ID3D11VertexShader* vertexShader,
    platform::ID3D11PixelShader* pixelShader, platform::ID3D11Texture2D* secondSource,
    platform::ID3D11ShaderResourceView* secondSourceView, const platform::RECT* secondSourceRect,
    const float* callerVertices, int thirdSource,
    platform::ID3D11ShaderResourceView* thirdSourceView, int wrapThird);
