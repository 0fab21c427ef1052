// The Direct3D 11 state objects: the rasterizer, depth-stencil, blend and
// sampler descriptions of the device-state cache turned into objects when a
// draw needs them. Common descriptions are cached by index for the life of
// the device; any other gets a one-off object released at its group's next
// commit.
#pragma once

#include "platform/d3d11/D3D11.h"

// The changed groups, then the seven built-in constant buffers. 0.
int Graphics_D3D11_CommitStateObjects();
// Each 0 at once when its group is unchanged and not forced; -1 (logged)
// when an object cannot be made.
int Graphics_D3D11_StateObject_CommitSamplers();
int Graphics_D3D11_StateObject_CommitRasterizer();
int Graphics_D3D11_StateObject_CommitDepthStencil();
int Graphics_D3D11_StateObject_CommitBlend();
// Device shut-down: the current objects and every cache entry. 0.
int Graphics_D3D11_StateObject_ReleaseSamplers();
int Graphics_D3D11_StateObject_ReleaseRasterizer();
int Graphics_D3D11_StateObject_ReleaseDepthStencil();
int Graphics_D3D11_StateObject_ReleaseBlend();

// A sampler description of the cacheable kind: the filter, one address mode
// on U, V and W, anisotropy 16, comparison always, the full detail range.
platform::D3D11_SAMPLER_DESC Graphics_D3D11_MakeSamplerDesc(platform::UINT filter,
                                                            platform::UINT address);

// The blend description of a blend key: mode -1 the free description, 32
// the seven custom values in the library's codes, else the blend table's
// row (with the alpha part kept when keepDestinationAlpha is set). False
// for a mode outside these.
bool Graphics_D3D11_MakeBlendDesc(int mode, const int customValues[7], int keepDestinationAlpha,
                                  const platform::D3D11_BLEND_DESC& freeDesc,
                                  platform::D3D11_BLEND_DESC* desc);
