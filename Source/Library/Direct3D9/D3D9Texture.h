// Textures of the Direct3D 9 backend: the device objects of a texture tile,
// the transfer of an image's pixels into them (with or without mip levels,
// one face or six), the conversion check, the multisample resolve and the
// clear of the draw target.
#pragma once

#include "platform/d3d9/D3D9.h"

struct BASEIMAGE;
struct ColorFormat;
struct GraphRecord;
struct SharedImageRecord;
struct TextureTile;

// The device objects of one texture tile, kept in the tile's backend record.
struct D3D9ImageTextures {
  platform::IDirect3DBaseTexture9* texture;  // a texture, or a cube texture
  // Level 0: the single surface first for a plain texture, one per face for a cube.
  platform::IDirect3DSurface9* surfaces[6];
  platform::IDirect3DSurface9* multisampled;  // or null
  platform::IDirect3DSurface9* depth;  // or null
  SharedImageRecord* owner;  // the image the tile belongs to, set when the objects are made
};
// The tile's objects; null for a tile without a backend record.
D3D9ImageTextures* Graphics_D3D9_TileTextures(TextureTile* tile);
// The texture of a graph's shared image's first texture tile, or null.
platform::IDirect3DBaseTexture9* Graphics_D3D9_GraphTexture(int graph);
// The texture of a shadow map handle, or null.
platform::IDirect3DBaseTexture9* Graphics_D3D9_ShadowMapTexture(int shadowMap);

// Puts the source rectangle of the colour image (with its alpha image, whose
// pixels may be null) into the graph's textures at (destX, destY): in the
// shared image with wholeImage 1, else in the graph. conversionOption goes
// to the conversion as its dither mode; alphaFlag keys the transparent colour
// into alpha. Every device call runs with the async flag. 0 or -1.
int Graphics_D3D9_TransferImageToTexture(const platform::RECT* source, int destX, int destY,
                                         int graph, const BASEIMAGE* color, const BASEIMAGE* alpha,
                                         int conversionOption, int alphaFlag, int wholeImage,
                                         int async);
// The same for a graph's record, past the flush and the handle check.
int Graphics_D3D9_TransferImageToGraph(const platform::RECT* source, int destX, int destY,
                                       GraphRecord* graph, const BASEIMAGE* color,
                                       const BASEIMAGE* alpha, int conversionOption, int alphaFlag,
                                       int wholeImage, int async);
// One tile's part of a transfer into a single-level texture (or the pool
// surfaces standing for it with poolSurface set). 0 or -1.
int Graphics_D3D9_BltBmpOrBaseImageToGraph3_NoMipMapBlt(
    const SharedImageRecord* image, const platform::RECT* source, const platform::RECT* dest,
    int poolSurface, platform::IDirect3DBaseTexture9* texture, int textureWidth, int textureHeight,
    int usedWidth, int usedHeight, const BASEIMAGE* color, const BASEIMAGE* alpha,
    const ColorFormat* textureFormat, int conversionOption, int alphaFlag, int async);
// The same for a texture with mip levels: stored levels when the image holds
// them at the texture's size, else levels made by halving. 0 or -1.
int Graphics_D3D9_BltBmpOrBaseImageToGraph3_MipMapBlt(
    const SharedImageRecord* image, const platform::RECT* source, const platform::RECT* dest,
    int poolSurface, platform::IDirect3DBaseTexture9* texture, int textureWidth, int textureHeight,
    const BASEIMAGE* color, const BASEIMAGE* alpha, const ColorFormat* textureFormat,
    int conversionOption, int alphaFlag, int async);
// Whether the colour image (and unless alphaKind is negative, the alpha
// image) must be converted before upload; answers through non-null
// pointers. 0.
int Graphics_D3D9_CheckTextureFormatSupport(SharedImageRecord* image, int colorKind,
                                            int* convertColor, int alphaKind, int* convertAlpha);
// The tile's multisampled surface into its level-0 surface of the face. 0.
int Graphics_D3D9_Texture_ResolveMSAA(TextureTile* tile, int face);
// Clears the rectangle (or, for null, all) of the current draw target in the
// background colour, and the screen's depth buffer with it. 0.
int Graphics_D3D9_ClearDrawScreen(const platform::RECT* rect);
