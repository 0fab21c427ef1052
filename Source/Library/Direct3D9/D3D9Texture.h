// Textures of the Direct3D 9 backend: the device objects of a texture tile,
// the transfer of an image's pixels into them (with or without mip levels,
// one face or six), the conversion check, the multisample resolve and the
// clear of the draw target.
#pragma once

#include "platform/d3d9/D3D9.h"

struct BASEIMAGE;
struct ColorFormat;
struct SharedImageRecord;
struct TextureTile;

// The device objects of one texture tile, kept in the tile's backend record.
struct D3D9ImageTextures {
  platform::IDirect3DBaseTexture9* texture;  // a texture, or a cube texture
  // Level 0: the single surface first for a plain texture, one per face for a cube.
  platform::IDirect3DSurface9* surfaces[6];
  platform::IDirect3DSurface9* multisampled;  // or null
  platform::IDirect3DSurface9* depth;  // or null
};
// The tile's objects; null for a tile without a backend record.
D3D9ImageTextures* Graphics_D3D9_TileTextures(TextureTile* tile);
// The texture of a graph's shared image's first texture tile, or null.
platform::IDirect3DBaseTexture9* Graphics_D3D9_GraphTexture(int graph);
// The texture of a shadow map handle, or null.
platform::IDirect3DBaseTexture9* Graphics_D3D9_ShadowMapTexture(int shadowMap);
