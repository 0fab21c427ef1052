// The Direct3D 9 side of the hardware graph filters: the steps that frame the
// passes of a filter call (with the draw state saved and neutralised around
// them), the work graphs passes render through, the filter quad, and one body
// per filter and blend. Each body draws one quad from the pass source into the
// pass output through a filter shader, its inputs in pixel float registers of
// constant area 1 from c0.
#pragma once

#include <cstdint>

#include "platform/d3d9/D3D9.h"

struct GraphFilterJob;
struct GraphFilterParams;

// The draw state of one filter call, saved at begin and put back at end.
struct SavedFilterDrawState {
  platform::IDirect3DSurface9* renderTargets[8];
  platform::IDirect3DSurface9* depthStencil;  // a counted reference
  int blendMode;
  int blendParam;
  int alphaTestMode;
  int alphaTestRef;
  int depthTest;
  int textureFilterMode;
  int fogEnabled;
  int lighting;  // 1 when lighting was on
};

// The user's shader selection, kept by a body around its draw.
struct ShaderSelectionSave {
  int vertexShader;
  int pixelShader;
  int textures[8];
  int count;  // texture slots saved from 0
};

// Work graphs by channel count, 32-bit-channel flag, width and height
// exponents and slot; -1 none. Entries are watched.
constexpr int D3D9FilterWorkExponents = 18;
struct FilterWorkTextureCache {
  int graphs[5][2][D3D9FilterWorkExponents][D3D9FilterWorkExponents][2];
};

struct D3D9GraphFilterState {
  SavedFilterDrawState saved;
  FilterWorkTextureCache work;
};
extern D3D9GraphFilterState D3D9GraphFilter;

// Every work graph entry back to -1, its watch removed.
void Graphics_D3D9_ResetFilterWorkTextures();

void Graphics_D3D9_SaveFilterDrawState(SavedFilterDrawState* saved, int outputBlendMode);
int Graphics_D3D9_RestoreFilterDrawState(SavedFilterDrawState* saved);
// Saves the selected shaders and texture slots 0 .. count - 1.
void Graphics_D3D9_SaveShaderSelection(ShaderSelectionSave* save, int count);
void Graphics_D3D9_RestoreShaderSelection(const ShaderSelectionSave* save);

// A Shader handle made from the named file of the filter archive, or -1.
int Graphics_D3D9_CreateFilterShader(const char* name, int pixel);
// A drawable graph of at least width x height (powers of two) of the pixel
// kind, kept per slot 0 or 1. The handle, or -1 (logged).
int Graphics_D3D9_GetFilterWorkTexture(int channelCount, int channelBits, int width, int height,
                                       int slot);
// Draws the job's pass quad, or the 84-byte resampling vertices when given.
// 0, or -1 for a bad pass source or output.
int Graphics_D3D9_DrawFilterQuad(GraphFilterJob* job, int scale, const void* customVertices);

int Graphics_D3D9_BeginGraphFilter(GraphFilterJob* job, const GraphFilterParams* params);
int Graphics_D3D9_PrepareFilterPass(GraphFilterJob* job, int* source, int* output);
int Graphics_D3D9_EndGraphFilter();
int Graphics_D3D9_FinishGraphFilter(GraphFilterJob* job, int lastOutput, int lastResult);

int Graphics_D3D9_ApplyMonoTone(GraphFilterJob* job, float cb, float cr);
int Graphics_D3D9_ApplyGaussBlur(GraphFilterJob* job, int width, float strength,
                                 const float* weights);
int Graphics_D3D9_ApplyDownScale(GraphFilterJob* job, int factor);
int Graphics_D3D9_ApplyBrightClip(GraphFilterJob* job, int compare, float clipLevel, int fillFlag,
                                  const float* fillColor, int pma);
int Graphics_D3D9_ApplyBrightScale(GraphFilterJob* job, int minimum, int maximum, int pma);
int Graphics_D3D9_ApplyHSBAdjust(GraphFilterJob* job, int mode, float hue, float saturation,
                                 float brightness, int pma);
int Graphics_D3D9_ApplyInvert(GraphFilterJob* job, int pma);
int Graphics_D3D9_ApplyLevelAdjust(GraphFilterJob* job, float minimum, float maximum, float gamma,
                                   float outputMinimum, float outputMaximum, int pma);
int Graphics_D3D9_ApplyTwoColor(GraphFilterJob* job, float threshold, const float* darkColor,
                                const float* brightColor, int pma);
int Graphics_D3D9_ApplyGradientMap(GraphFilterJob* job, int gradientGraph, int reverse, int pma);
int Graphics_D3D9_ApplyColorReplacement(GraphFilterJob* job, uint32_t targetColor,
                                        uint32_t newColor, int pma);
int Graphics_D3D9_ApplyPremultipliedAlpha(GraphFilterJob* job);
int Graphics_D3D9_ApplyInterpolatedAlpha(GraphFilterJob* job);
int Graphics_D3D9_ApplyYUVToRGB(GraphFilterJob* job, int uvGraph);
int Graphics_D3D9_ApplyBicubicScaling(GraphFilterJob* job, int width, int height);
int Graphics_D3D9_ApplyLanczos3Scaling(GraphFilterJob* job, int width, int height);
int Graphics_D3D9_ApplyRGBAMixBlend(GraphFilterJob* job, int redSelect, int greenSelect,
                                    int blueSelect, int alphaSelect, int pma);
int Graphics_D3D9_ApplyBlendFilter(GraphFilterJob* job);
