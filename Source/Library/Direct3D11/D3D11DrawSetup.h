// The per-draw set-up of the Direct3D 11 backend: brings the device-state
// cache in line with the front end's draw settings before a draw appends
// its vertices, and the blend-graph entry point.
#pragma once

#include <cstdint>

struct GraphRecord;

// Set-up flags every draw passes.
namespace D3D11SetupFlag {
constexpr uint32_t kTransparent = 0x1;
constexpr uint32_t kWholePixel = 0x2;
constexpr uint32_t kShape = 0x20;
constexpr uint32_t kFog = 0x80;
constexpr uint32_t kKeepBlend = 0x100;
constexpr uint32_t kLighting = 0x200;
constexpr uint32_t kSpecular = 0x400;
constexpr uint32_t kDepth3D = 0x800;
constexpr uint32_t kAddressModes = 0x1000;
constexpr uint32_t kCulling = 0x4000;
constexpr uint32_t kTextured = 0x8000;
constexpr uint32_t kImageAlpha = 0x10000;
constexpr uint32_t kImageTransparentColor = 0x20000;
}  // namespace D3D11SetupFlag

// The set-up for the flags, in its fixed order.
void Graphics_D3D11_SetupDrawState(uint32_t flags);
// True when a draw with these flags must run the set-up first.
bool Graphics_D3D11_SetupNeeded(uint32_t flags);
// Runs the set-up when needed.
void Graphics_D3D11_SetupDrawStateIfNeeded(uint32_t flags);

// Selects the graph's first tile as blend texture with its kind and
// parameters, or drops the blend texture for null. 0, -1 without a device.
int Graphics_D3D11_SetBlendImage(GraphRecord* blend, int kind, const int* parameters);
