// The Direct3D 11 textures behind hardware images: one record per tile with
// the texture and the views drawing and rendering need, their creation and
// release, the conversion check, resolve and the colour format of each
// texture format.
#pragma once

#include <cstdint>

#include "platform/GdiTypes.h"
#include "platform/d3d11/D3D11.h"

struct ColorFormat;
struct SharedImageRecord;
struct TextureTile;

// A tile's textures and views (kept in the tile's backend record).
struct D3D11ImageTextures {
  platform::ID3D11Texture2D* multiSampleTexture;  // only for a multisampled image
  platform::ID3D11Texture2D* texture;             // the one shaders sample
  platform::ID3D11ShaderResourceView* view;
  // Drawable images: levels x faces views, face-major (face x levels + level).
  platform::ID3D11RenderTargetView** targets;
  platform::ID3D11Texture2D* depthTexture;
  platform::ID3D11DepthStencilView** depthViews;  // one per level
  platform::ID3D11ShaderResourceView* depthView;
  // The image the tile belongs to: uploads key its transparent colour.
  const SharedImageRecord* image;
};

// The tile's record; null for a tile without one.
D3D11ImageTextures* Graphics_D3D11_TileTextures(TextureTile* tile);

// Makes what each tile of an image on the device lacks. 0 or -1 (logged;
// what was made stays for the release).
int Graphics_D3D11_CreateImageTextures(SharedImageRecord* image, int async);
// Releases every tile's textures and views. 0.
int Graphics_D3D11_ReleaseImageTextures(SharedImageRecord* image);

// Grows the common transfer buffer to at least `size` bytes. 0 or -1.
int Graphics_D3D11_Texture_SetupCommonBuffer(int size);
// Frees it (device shut-down). 0.
int Graphics_D3D11_Texture_FreeCommonBuffer();
void* Graphics_D3D11_Texture_CommonBuffer();

// Whether the colour and alpha images must be converted before upload. 0.
int Graphics_D3D11_CheckImageConversion(SharedImageRecord* image, int colorKind, int* convert,
                                        int alphaKind, int* alphaConvert);

// Resolves the tile's multisample texture into its texture. 0.
int Graphics_D3D11_ResolveTexture(TextureTile* tile, int subresource, platform::DXGI_FORMAT format);

// The colour format a texture format holds, or null.
const ColorFormat* Graphics_D3D11_ColorFormatOfTextureFormat(platform::DXGI_FORMAT format);

struct BASEIMAGE;
// Uploads the source rectangle of the images into the destination rectangle
// of the tile's texture, level 0 of every face, with one extra column and
// row repeating the image's last ones where the image part ends inside the
// texture. transparentToAlpha and its colour go to the conversion. 0 or -1.
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(
    const platform::RECT* sourceRect, const platform::RECT* destRect, TextureTile* tile,
    const BASEIMAGE* color, const BASEIMAGE* alpha, int transparentToAlpha,
    uint32_t transparentColor, int async);

// The same with mip levels: the image's stored levels when it is the
// texture's size and holds them all, else levels made by halving between
// the two halves of one buffer. 0 or -1.
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(
    const platform::RECT* sourceRect, const platform::RECT* destRect, TextureTile* tile,
    const BASEIMAGE* color, const BASEIMAGE* alpha, int transparentToAlpha,
    uint32_t transparentColor, int async);

// Uploads the rectangle of the images to (x, y) of the tile's texture, with
// or without levels as the texture has them. Flag 2: the transparent colour
// becomes alpha when no alpha image is given. 0 or -1.
int Graphics_D3D11_TransferImageToTexture(const platform::RECT* rect, int x, int y,
                                          const BASEIMAGE* image, const BASEIMAGE* alpha,
                                          TextureTile* tile, int flags, int async);

// Makes one level of one slice of the texture readable: copied through a
// plain texture when the source is multisampled or has more levels or
// slices, into a mapped staging texture the caller unmaps and releases.
// The rectangle (none: the whole level) must lie inside the level. 0 or -1.
int Graphics_D3D11_MapTextureForRead(platform::ID3D11Texture2D* texture, int slice, int level,
                                     const platform::RECT* rect, BASEIMAGE* image,
                                     platform::ID3D11Texture2D** staging);
