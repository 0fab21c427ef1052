// The per-draw set-up of the Direct3D 9 backend: brings the render-state
// cache in line with the front end's draw settings before a draw writes its
// vertices; the user-shader form, the two direct vertex-list draws and the
// re-send of every draw setting after the device was made again.
#pragma once

#include <cstdint>

struct GraphRecord;
struct VERTEX2D;

namespace D3D9SetupFlag {
constexpr uint32_t kTransparent = 0x1;
constexpr uint32_t kWholePixel = 0x2;
constexpr uint32_t kGouraud = 0x8;
constexpr uint32_t kVertexList = 0x10;
constexpr uint32_t kVertexColor = 0x20;
constexpr uint32_t kDiffuseAlpha = 0x40;
constexpr uint32_t kFog = 0x80;
constexpr uint32_t kKeepBlend = 0x100;
constexpr uint32_t kLighting = 0x200;
constexpr uint32_t kSpecular = 0x400;
constexpr uint32_t kDepth3D = 0x800;
constexpr uint32_t kAddressModes = 0x1000;
constexpr uint32_t kKeepShaders = 0x2000;
constexpr uint32_t kCulling = 0x4000;
constexpr uint32_t kTextured = 0x8000;
constexpr uint32_t kImageAlpha = 0x10000;
constexpr uint32_t kImageTransparentColor = 0x20000;
}  // namespace D3D9SetupFlag

// The set-up for the flags, in its fixed order.
void Graphics_D3D9_SetupDrawState(uint32_t flags);
// True when a draw with these flags must run the set-up first.
bool Graphics_D3D9_SetupNeeded(uint32_t flags);
void Graphics_D3D9_SetupDrawStateIfNeeded(uint32_t flags);

// Prepares a draw with the user's shaders and textures.
void Graphics_D3D9_SetupUserShaderDrawState(uint32_t flags, int declarationIndex, int use3D,
                                            int constantFlag);

// Draw the caller's VERTEX2D list outside the batch, with the texture of the
// graph's tile (or none). 0, or -1 without a device.
int Graphics_D3D9_DrawVertexList2D(const VERTEX2D* vertices, int count, int primitiveType,
                                   GraphRecord* graph, uint32_t extraFlags, int tileIndex);
int Graphics_D3D9_DrawUserVertexList2D(const VERTEX2D* vertices, int count, int primitiveType,
                                       GraphRecord* graph, int transparent, int tileIndex);

// Every draw setting sent again with force set; the batch is emptied. 0, or
// -1 without a device.
int Graphics_D3D9_ResendStateAfterReset();
