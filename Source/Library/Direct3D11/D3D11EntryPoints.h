// The Direct3D 11 backend's small state-passing entry points and the
// filling of the front end's table with every operation of the backend.
#pragma once

#include <cstdint>

#include "Matrix.h"
#include "platform/d3d11/D3D11.h"

int Graphics_D3D11_ApplyAddColor(int red, int green, int blue);
int Graphics_D3D11_ApplyDrawColor();
// -1 without a device or for an empty draw area.
int Graphics_D3D11_ApplyDrawArea();
int Graphics_D3D11_ApplyTextureFilterMode(int mode);
int Graphics_D3D11_ApplyFogColor(uint32_t color);
int Graphics_D3D11_ApplyFogEnable(int flag);
int Graphics_D3D11_ApplyFogMode(int mode);
int Graphics_D3D11_ApplyFogRange(float start, float end);
int Graphics_D3D11_ApplyTextureAddressUV(int modeU, int modeV, int sampler);
int Graphics_D3D11_ApplyTextureTransform(int use, const Matrix4* matrix);
int Graphics_D3D11_ApplyProjectionMatrix();
int Graphics_D3D11_PassViewMatrix(const Matrix4* matrix);
int Graphics_D3D11_PassWorldMatrix(const Matrix4* matrix);
// The 2D vertex colour: blend parameter (255 in blend mode 0) as alpha and
// the colour scale, in the device's byte order.
uint32_t Graphics_D3D11_PackDrawColor();
struct D3D11BackendTable;
// Every operation of the backend that the device wrappers' fill leaves out.
void Graphics_D3D11_FillEntryPoints(D3D11BackendTable* table);
// Unbinds the view from every texture slot that holds it (drawing the batch
// first, and dropping a bound blend texture), forgets it as the 2D draw
// texture, then releases it (counted). 0.
int Graphics_D3D11_ReleaseBoundShaderView(platform::ID3D11ShaderResourceView* view);
// Pixel shaders from {code, size} pairs in order; -1 at the first failure.
int Graphics_D3D11_CreatePixelShaderSet(const void* const* codes, const int* sizes,
                                        platform::ID3D11PixelShader** shaders, int count);
