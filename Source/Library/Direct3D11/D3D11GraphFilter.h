// The Direct3D 11 side of the hardware graph filters: the steps that frame
// the passes of a filter call and one body per filter and blend, each taking
// its dispatcher's arguments. The bodies return 0 after the pass was drawn,
// -1 when the device or the pass's shader is missing or the pass could not
// be drawn (a handle of the wrong kind, a channel mix without its code).
#pragma once

#include <cstdint>

struct GraphFilterJob;
struct GraphFilterParams;

int Graphics_D3D11_BeginGraphFilter(GraphFilterJob* job, const GraphFilterParams* params);
// Chooses what the pass reads (source, in and out) and writes (output). 0 or -1.
int Graphics_D3D11_PrepareFilterPass(GraphFilterJob* job, int* source, int* output);
// Copies the last output into the destination where it is not already
// there; nothing after a failed pass. 0.
int Graphics_D3D11_FinishGraphFilter(GraphFilterJob* job, int lastOutput, int lastResult);

int Graphics_D3D11_ApplyMonoTone(GraphFilterJob* job, float cb, float cr);
// weights: 16 floats, the first width / 2 current.
int Graphics_D3D11_ApplyGaussBlur(GraphFilterJob* job, int width, float strength,
                                  const float* weights);
int Graphics_D3D11_ApplyDownScale(GraphFilterJob* job, int factor);
int Graphics_D3D11_ApplyBrightClip(GraphFilterJob* job, int compare, float clipLevel,
                                   int fillFlag, const float* fillColor, int pma);
int Graphics_D3D11_ApplyBrightScale(GraphFilterJob* job, int minimum, int maximum, int pma);
int Graphics_D3D11_ApplyHSBAdjust(GraphFilterJob* job, int mode, float hue, float saturation,
                                  float brightness, int pma);
int Graphics_D3D11_ApplyInvert(GraphFilterJob* job, int pma);
int Graphics_D3D11_ApplyLevelAdjust(GraphFilterJob* job, float minimum, float maximum,
                                    float gamma, float outputMinimum, float outputMaximum,
                                    int pma);
int Graphics_D3D11_ApplyTwoColor(GraphFilterJob* job, float threshold, const float* darkColor,
                                 const float* brightColor, int pma);
int Graphics_D3D11_ApplyGradientMap(GraphFilterJob* job, int gradientGraph, int reverse,
                                    int pma);
// Colours 0xAARRGGBB.
int Graphics_D3D11_ApplyColorReplacement(GraphFilterJob* job, uint32_t targetColor,
                                         uint32_t newColor, int pma);
int Graphics_D3D11_ApplyPremultipliedAlpha(GraphFilterJob* job);
int Graphics_D3D11_ApplyInterpolatedAlpha(GraphFilterJob* job);
int Graphics_D3D11_ApplyYUVToRGB(GraphFilterJob* job, int uvGraph);
int Graphics_D3D11_ApplyBicubicScaling(GraphFilterJob* job, int width, int height);
int Graphics_D3D11_ApplyLanczos3Scaling(GraphFilterJob* job, int width, int height);
int Graphics_D3D11_ApplySSAO(GraphFilterJob* job, int depthGraph, float p1, float p2, float p3,
                             float p4, int colorCode, float colorStrength, int colorGraph);
// scale: red, green, blue, alpha twice.
int Graphics_D3D11_ApplyFloatColorScale(GraphFilterJob* job, const float* scale);
int Graphics_D3D11_ApplyRGBAMixBlend(GraphFilterJob* job, int redSelect, int greenSelect,
                                     int blueSelect, int alphaSelect, int pma);
int Graphics_D3D11_ApplyBlendFilter(GraphFilterJob* job);
