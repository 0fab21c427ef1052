// Which pixel shader each hardware graph filter pass uses, the slots that
// cache the shaders once made (shared by both hardware backends), and the
// level filter's gamma lookup graph kept beside them.
#pragma once

#include <cstdint>

struct GraphFilterJob;

constexpr int FilterBlendShaderCount = 34;
constexpr int FilterChannelMixNamedCount = 32;
constexpr int FilterChannelMixPackagedCount = 512;

// One int per shader variant: a Shader handle, or -1 when not made yet. A
// filled slot is watched, so deleting the shader sets it back to -1.
struct FilterShaderSlots {
  int mono;
  int gauss[3];  // 8, 16, 32 taps
  int downScale[3];  // x2, x4, x8
  int brightClip[2][2][2];  // [greater][fill][premultiplied]
  int brightScale[2];  // [premultiplied], likewise below
  // [variant][premultiplied]: hue lock; RGB to HSB (the one-pass base on
  // Direct3D 11); HSB to RGB.
  int hsb[3][2];
  int invert[2];
  int level[2];
  int twoColor[2];
  int gradientMap[2][2];  // [reverse][premultiplied]
  int replacement[2];
  int premultipliedAlpha;
  int interpolatedAlpha;
  int yuvToRgb[4];  // filter types 13 to 16
  int bicubic;
  int lanczos3;
  int ssao[3];  // by pass
  int floatColorScale;
  int blend[FilterBlendShaderCount];  // by blend type; 1 and 18 unused
  int channelMixGeneric[2];
  int channelMixNamed[FilterChannelMixNamedCount];
  int channelMixPackaged[FilterChannelMixPackagedCount];
  // The level filter's 256 x 1 gamma lookup graph (-1 none) and the gamma
  // its contents were made for.
  int levelGammaGraph;
  double levelGammaGraphGamma;
};
extern FilterShaderSlots GraphFilterShaderSlots;

// Every shader slot and the lookup graph back to -1, their watches removed.
void GraphFilter_ResetShaderSlots();

enum FilterShaderKind {
  FilterShaderKind_File = 0,  // a file of the backend's filter archive
  FilterShaderKind_ChannelMixFile = 1,  // a channel-mix file of the archive
  FilterShaderKind_Packaged = 2,  // an entry of the packaged channel-mix code
};

// One chosen shader: where it comes from and the slot that caches it.
struct FilterShader {
  int kind;
  char name[40];  // ASCII file name; empty for a packaged entry
  int entry;  // the packaged entry, else -1
  int* slot;
};

FilterShader FilterShader_Mono();
FilterShader FilterShader_Gauss(int tapWidth);
FilterShader FilterShader_DownScale(int factor);
// compare: 5 greater, anything else less.
FilterShader FilterShader_BrightClip(int compare, int fill, int pma);
FilterShader FilterShader_BrightScale(int pma);
// backendKind 1 (Direct3D 9: two passes unless mode 1) or 2 (one pass).
FilterShader FilterShader_HSB(int backendKind, int mode, int pass, int pma);
FilterShader FilterShader_Invert(int pma);
FilterShader FilterShader_Level(int pma);
FilterShader FilterShader_TwoColor(int pma);
FilterShader FilterShader_GradientMap(int reverse, int pma);
FilterShader FilterShader_Replacement(int pma);
FilterShader FilterShader_PremultipliedAlpha();
FilterShader FilterShader_InterpolatedAlpha();
// type 13 to 16; the colour difference comes from uvGraph unless it is -1.
FilterShader FilterShader_YUVToRGB(int type, int uvGraph);
FilterShader FilterShader_Bicubic();
FilterShader FilterShader_Lanczos3();
FilterShader FilterShader_SSAO(int pass);
FilterShader FilterShader_FloatColorScale();
// Blend types 0 to 33; the channel-mix types 1 and 18 (and anything out of
// range) give an empty name and no slot.
FilterShader FilterShader_Blend(int type);

// The channel-mix shader of a pass: which variant, whether the pass source
// and the blend graph trade places for it, and the selectors as the shader
// receives them.
struct ChannelMixPlan {
  FilterShader shader;
  int swap;
  int selectors[4];  // red, green, blue, alpha of the output
};
// selectors 0-3 the source's red, green, blue, alpha, 4-7 the blend graph's;
// sameSize: the blend graph has the source graph's width and height. The job
// gives the source and blend rectangles.
ChannelMixPlan FilterShader_PlanChannelMix(const GraphFilterJob& job, const int selectors[4],
                                           int pma, int sameSize);
// 1 when the blend graph has the width and height of the caller's source
// graph (not of a work copy the pass may read instead), else 0.
int FilterShader_ChannelMixSameSize(const GraphFilterJob& job);

// The shader of a choice: the handle in its slot, or one made by make (the
// backend's maker; -1 on failure), then kept in the slot and watched. A
// failure is logged and the slot stays -1, so the next call tries again.
// The handle, or -1.
int GraphFilter_ObtainShader(const FilterShader& shader, int (*make)(const FilterShader& shader));
