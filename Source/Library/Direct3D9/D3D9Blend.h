// Blend and texture-stage application of the Direct3D 9 backend: the blend
// table that defines every blend mode here, the fixed-function stage set-ups,
// and the one routine that turns the 2D draw settings (or a caller's stage
// description) into alpha-test and blend states, the texture factor, bound
// textures and either a built-in pixel shader or texture-stage operations.
#pragma once

#include <cstdint>

constexpr int D3D9MaxStages = 16;
constexpr uint16_t D3D9StageLeave = 0xFFFF;

struct TextureStageEntry {
  intptr_t texture;  // a texture object, or a Graph / ShadowMap handle when resolved
  int32_t texCoordIndex;  // -1 leave
  int32_t resultTemp;  // -1 leave
  uint16_t alphaArg1;
  uint16_t alphaArg2;
  uint16_t alphaOp;
  uint16_t colorArg1;
  uint16_t colorArg2;
  uint16_t colorOp;
};

struct TextureStageBlendDesc {
  int32_t alphaTestEnable;
  int32_t alphaRef;
  int32_t alphaFunc;
  int32_t alphaBlendEnable;
  int32_t separateAlphaBlendEnable;
  int32_t textureFactor;
  // -1 leaves the device value unchanged.
  int32_t srcBlend;
  int32_t destBlend;
  int32_t blendOp;
  int32_t srcBlendAlpha;
  int32_t destBlendAlpha;
  int32_t blendOpAlpha;
  int32_t stageCount;  // 0..16
  TextureStageEntry stages[D3D9MaxStages];
};

// One blend mode; -1 in a factor or operation: keep the device value.
struct D3D9BlendRow {
  int srcBlend;
  int destBlend;
  int blendOp;
  int srcBlendAlpha;
  int destBlendAlpha;
  int blendOpAlpha;
  int variant;  // ShaderVariant
  int blending;
  int separateAlpha;
  int alphaTest;  // a blending textured draw drops fully transparent pixels
};
constexpr int D3D9BlendModes = 38;
extern const D3D9BlendRow BlendModeTableD3D9[D3D9BlendModes];

// A stage array: entry 0's texture field holds the stage count.
using D3D9StageArray = TextureStageEntry[D3D9MaxStages];
// [variant][blend-texture kind + 1][modulate][parameter][alpha mode]
struct D3D9FixedFunctionStages {
  D3D9StageArray entries[7][4][2][2][3];
};
extern const D3D9FixedFunctionStages FixedFunctionStageTable;
// Mode 3 without a texture, one step of the front end's subtract emulation.
struct D3D9StageSet {
  D3D9StageArray stages;
};
extern const D3D9StageSet D3D9SubtractEmulationStages;

// 0; -1 without a device, or with nothing to apply (not forced, no
// description, nothing pending).
int Graphics_D3D9_RenderState_ApplyBlendAndTextures(const void* description, int keepStageOps,
                                                    int resolveHandles, int allowShader);
// Applies the caller's description, then marks the draw settings for the next
// draw. 0.
int Graphics_D3D9_RenderState_SetUserBlend(const TextureStageBlendDesc* description,
                                           int keepStageOps, int resolveHandles, int allowShader);
