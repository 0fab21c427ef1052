// Graph filters and graph blends: the public calls, the record of one run, the
// parameters each type takes, and one body per filter and blend. The bodies
// hand their work to the hardware dispatchers while the backend's shaders are
// usable and otherwise compute it on base images.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "Image/BaseImage.h"

struct GraphRecord;

// Filter types; 21 to 28 are the premultiplied-alpha forms of 3 to 10.
enum GraphFilterType {
  GRAPH_FILTER_MONO = 0,
  GRAPH_FILTER_GAUSS = 1,
  GRAPH_FILTER_DOWN_SCALE = 2,
  GRAPH_FILTER_BRIGHT_CLIP = 3,
  GRAPH_FILTER_BRIGHT_SCALE = 4,
  GRAPH_FILTER_HSB = 5,
  GRAPH_FILTER_INVERT = 6,
  GRAPH_FILTER_LEVEL = 7,
  GRAPH_FILTER_TWO_COLOR = 8,
  GRAPH_FILTER_GRADIENT_MAP = 9,
  GRAPH_FILTER_REPLACEMENT = 10,
  GRAPH_FILTER_PREMUL_ALPHA = 11,
  GRAPH_FILTER_INTERP_ALPHA = 12,
  GRAPH_FILTER_YUV_TO_RGB = 13,
  GRAPH_FILTER_Y2UV1_TO_RGB = 14,
  GRAPH_FILTER_YUV_TO_RGB_RRA = 15,
  GRAPH_FILTER_Y2UV1_TO_RGB_RRA = 16,
  GRAPH_FILTER_BICUBIC_SCALE = 17,
  GRAPH_FILTER_LANCZOS3_SCALE = 18,
  GRAPH_FILTER_SSAO = 19,
  GRAPH_FILTER_FLOAT_COLOR_SCALE = 20,
  GRAPH_FILTER_PMA_FIRST = 21,
  GRAPH_FILTER_LAST = 28,
};

// Blend types 0 to 16 take straight alpha; 17 + n is the premultiplied form of n.
enum GraphBlendType {
  GRAPH_BLEND_NORMAL = 0,
  GRAPH_BLEND_RGBA_SELECT_MIX = 1,
  GRAPH_BLEND_MULTIPLE = 2,
  GRAPH_BLEND_DIFFERENCE = 3,
  GRAPH_BLEND_ADD = 4,
  GRAPH_BLEND_SCREEN = 5,
  GRAPH_BLEND_OVERLAY = 6,
  GRAPH_BLEND_DODGE = 7,
  GRAPH_BLEND_BURN = 8,
  GRAPH_BLEND_DARKEN = 9,
  GRAPH_BLEND_LIGHTEN = 10,
  GRAPH_BLEND_SOFT_LIGHT = 11,
  GRAPH_BLEND_HARD_LIGHT = 12,
  GRAPH_BLEND_EXCLUSION = 13,
  GRAPH_BLEND_NORMAL_ALPHACH = 14,
  GRAPH_BLEND_ADD_ALPHACH = 15,
  GRAPH_BLEND_MULTIPLE_A_ONLY = 16,
  GRAPH_BLEND_PMA_FIRST = 17,
  GRAPH_BLEND_LAST = 33,
};

// The decoded parameters of one call, zeroed before decoding.
struct GraphFilterParams {
  int32_t gaussWidth;
  float gaussStrength;
  int32_t brightClipCompare;  // 2 less, 5 greater
  float brightClipValue;
  int32_t brightClipFill;
  float brightClipFillColor[4];  // red, green, blue, alpha 0..1
  int32_t brightScaleMin;
  int32_t brightScaleMax;
  int32_t hsbHueMode;  // 0 relative, 1 absolute
  float hsbHue;
  float hsbSaturation;
  float hsbBrightness;
  float monoCb;
  float monoCr;
  float levelMin;
  float levelMax;
  float levelGamma;
  float levelOutMin;
  float levelOutMax;
  float twoColorThreshold;
  float twoColorLow[4];
  float twoColorHigh[4];
  int32_t gradientGraph;
  int32_t gradientReverse;
  int32_t uvGraph;
  int32_t resampleWidth;  // types 17 and 18
  int32_t resampleHeight;
  uint8_t replaceTarget[4];  // blue, green, red, alpha
  uint8_t replaceNew[4];
  int32_t ssaoGraph;
  float ssaoParams[4];
  int32_t ssaoColor;
  float ssaoStrength;
  int32_t ssaoGraphAgain;
  float floatColorScale[8];
  int32_t mixSelectors[4];  // red, green, blue, alpha of the output
};

// One filter or blend call, owned by the dispatcher for the call and handed
// to every body and hardware step.
struct GraphFilterJob {
  int32_t samplingFlag;  // always 1
  int32_t outputBlendMode;  // 0: the result is written as a plain copy
  int32_t blendFlag;  // 0 filter, 1 blend
  int32_t type;
  int32_t source;  // what the current pass reads
  int32_t blendGraph;  // -1 when none
  int32_t destination;  // what the current pass writes; -2 the back screen
  int32_t clearSource;  // down-scale: the source is cleared when it is the destination
  float blendRatio;  // 0..1
  int32_t passIndex;
  int32_t x1;  // the clipped source rectangle, right and bottom exclusive
  int32_t y1;
  int32_t x2;
  int32_t y2;
  int32_t scale;  // 1, or the down-scale divisor
  int32_t blendX;
  int32_t blendY;
  int32_t blendPositionFlag;  // the four ints the hardware path reads
  int32_t blendX2;
  int32_t blendY2;
  int32_t blendEndFlag;
  int32_t destX;
  int32_t destY;
  int32_t passCount;  // set by the begin step
  int32_t workFlag;
  int32_t processedWidth;  // set by the software path
  int32_t processedHeight;
  // The software path's images; each owns its pixels while set.
  BASEIMAGE sourceImage;
  BASEIMAGE blendImage;
  BASEIMAGE destImage;
  GraphRecord* sourceRecord;
  GraphRecord* destRecord;
  GraphRecord* blendRecord;
  GraphRecord* drawTargetRecord;  // the draw target when it is multisampled
};

// ---- Public calls ----------------------------------------------------------

int ApplyGraphFilter(int graph, int type, ...);
int ApplyGraphFilterBlt(int source, int destination, int type, ...);
int ApplyGraphFilterRectBlt(int source, int destination, int x1, int y1, int x2, int y2, int destX,
                            int destY, int type, ...);

// ---- The dispatcher and its shared steps -----------------------------------

// ratio 0..255; extra: the four ints carried to the hardware path.
int RunGraphFilterOrBlend(int blendFlag, int source, int blendGraph, int destination, int ratio,
                          int type, int x1, int y1, int x2, int y2, int blendX, int blendY,
                          const int extra[4], int destX, int destY, va_list parameters);
// Reads the type's parameters from the list into params (zeroed first) and
// the down-scale divisor into divisor (1 for other types). 0, or -1 for a
// type out of range.
int GraphFilter_DecodeParams(int blendFlag, int type, va_list parameters, GraphFilterParams* params,
                             int* divisor);
// The down-scale divisor of a caller's parameter: 1, 2, 4 or 8.
int GraphFilter_DownScaleDivisor(int parameter);
// Software path: the source rectangle (the job's when null) into the source
// image, the blend graph's rectangle at the blend position into the blend
// image, and a destination image (fresh and uninitialised, or the
// destination's current pixels). 0, or -1 with every image released.
int GraphFilter_PrepareImages(GraphFilterJob* job, int freshDestination, int width, int height,
                              const int* rect);
// Releases the images, writing the destination image into the pass
// destination first. 0.
int GraphFilter_StoreResult(GraphFilterJob* job);
// Down-scale in place: clears the job's source rectangle of the source to
// transparent black. 0, or -1 (nothing cleared) without the clearing image.
int GraphFilter_ClearSourceArea(GraphFilterJob* job);
// Releases the images without storing anything. 0.
int GraphFilter_ReleaseImages(GraphFilterJob* job);
// A rectangle (x1, y1, x2, y2; the whole graph when null) of a graph or the
// back screen (-2) into a new A8R8G8B8 image. 0 or -1.
int ReadGraphToBaseImage(int graph, BASEIMAGE* image, const int* rect);
// Forgets the hardware programs and the level filter's lookup graph. 0.
int ResetGraphFilterShaderHandles();

// ---- Bodies ----------------------------------------------------------------
// Each returns 0, or -1 when its parameters are refused or the software path
// cannot read or make its images.

int ApplyMonoFilter(GraphFilterJob* job, float cb, float cr);
int ApplyGaussFilter(GraphFilterJob* job, int pixelWidth, float strength);
int ApplyDownScaleFilter(GraphFilterJob* job, int divisor);
int ApplyBrightClipFilter(GraphFilterJob* job, int compare, float clipValue, int fillFlag,
                          const float* fillColor, int pma);
int ApplyBrightScaleFilter(GraphFilterJob* job, int minimum, int maximum, int pma);
int ApplyHsbFilter(GraphFilterJob* job, int hueMode, float hue, float saturation, float brightness,
                   int pma);
int ApplyInvertFilter(GraphFilterJob* job, int pma);
int ApplyLevelFilter(GraphFilterJob* job, float minimum, float maximum, float gamma,
                     float outputMinimum, float outputMaximum, int pma);
int ApplyTwoColorFilter(GraphFilterJob* job, float threshold, const float* lowColor,
                        const float* highColor, int pma);
int ApplyGradientMapFilter(GraphFilterJob* job, int gradientGraph, int reverse, int pma);
// Colours with blue in the low byte, then green, red, alpha.
int ApplyReplacementFilter(GraphFilterJob* job, uint32_t targetColor, uint32_t newColor, int pma);
int ApplyPremultiplyAlphaFilter(GraphFilterJob* job);
int ApplyInterpolatedAlphaFilter(GraphFilterJob* job);
// Types 13 to 16, from the job; uvGraph -1 when none.
int ApplyYuvToRgbFilter(GraphFilterJob* job, int uvGraph);
// Hardware only: nothing happens on the software path. 0.
int ApplyBicubicFilter(GraphFilterJob* job, int width, int height);
int ApplyLanczos3Filter(GraphFilterJob* job, int width, int height);
int ApplySsaoFilter(GraphFilterJob* job, int depthGraph, float p1, float p2, float p3, float p4,
                    int colorCode, float colorStrength, int colorGraph);
int ApplyFloatColorScaleFilter(GraphFilterJob* job, const float scale[8]);
int ApplyBasicGraphBlend(GraphFilterJob* job, int pma);
// Selectors 0-3 source red, green, blue, alpha; 4-7 the blend graph's.
int ApplyRgbaMixGraphBlend(GraphFilterJob* job, int redSelect, int greenSelect, int blueSelect,
                           int alphaSelect, int pma);

// ---- Pixel loops -----------------------------------------------------------
// The software paths between preparing and storing: each reads the job's
// source (and blend) image and writes its destination image over the
// processed size. Parameters as the bodies take them after their own
// checks. -1 where a loop refuses its input.

void GraphFilterPixels_Mono(GraphFilterJob* job, float cb, float cr);
// -1 when the intermediate image cannot be made (the destination image is
// then left as it was).
int GraphFilterPixels_Gauss(GraphFilterJob* job, int pixelWidth, float strength);
int GraphFilterPixels_DownScale(GraphFilterJob* job, int divisor);
void GraphFilterPixels_BrightClip(GraphFilterJob* job, int compare, float clipValue, int fillFlag,
                                  const float* fillColor, int pma);
void GraphFilterPixels_BrightScale(GraphFilterJob* job, int minimum, int maximum, int pma);
void GraphFilterPixels_Hsb(GraphFilterJob* job, int hueMode, float hue, float saturation,
                           float brightness, int pma);
void GraphFilterPixels_Invert(GraphFilterJob* job, int pma);
void GraphFilterPixels_Level(GraphFilterJob* job, float minimum, float maximum, float gamma,
                             float outputMinimum, float outputMaximum, int pma);
void GraphFilterPixels_TwoColor(GraphFilterJob* job, float threshold, const float* lowColor,
                                const float* highColor, int pma);
// The first row of the gradient image gives the colours.
void GraphFilterPixels_GradientMap(GraphFilterJob* job, const BASEIMAGE* gradient, int reverse,
                                   int pma);
void GraphFilterPixels_Replacement(GraphFilterJob* job, uint32_t targetColor, uint32_t newColor,
                                   int pma);
void GraphFilterPixels_PremultiplyAlpha(GraphFilterJob* job);
void GraphFilterPixels_InterpolatedAlpha(GraphFilterJob* job);
// The source image holds the luminance rectangle (both halves for types 15
// and 16); lumaX, lumaY its place in the luminance graph of lumaWidth x
// lumaHeight; uv the whole colour-difference graph.
void GraphFilterPixels_YuvToRgb(GraphFilterJob* job, const BASEIMAGE* uv, int lumaX, int lumaY,
                                int lumaWidth, int lumaHeight);
void GraphFilterPixels_BasicBlend(GraphFilterJob* job, int pma);
void GraphFilterPixels_RgbaMix(GraphFilterJob* job, const int selectors[4]);
