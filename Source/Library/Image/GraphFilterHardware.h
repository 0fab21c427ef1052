// The hardware side of the graph filters: the four steps that frame the
// passes of every filter call, and one dispatcher per filter and blend, each
// forwarding to the running Direct3D backend. Without a device the steps
// only set the pass structure and the dispatchers do nothing.
#pragma once

#include <cstdint>

struct GraphFilterJob;
struct GraphFilterParams;

// Sets the job's pass count and work flag. 0.
int Graphics_Hardware_BeginGraphFilter(GraphFilterJob* job, const GraphFilterParams* params);
// Chooses what the pass reads (source, in and out) and writes (output). 0 or -1.
int Graphics_Hardware_PrepareFilterPass(GraphFilterJob* job, int* source, int* output);
// Where a pass reads in its source (the top-left corner; the rectangle keeps
// the source rectangle's size): the source rectangle on the first pass; a
// later pass reads what the one before it wrote, at the destination point.
void Graphics_Hardware_FilterPassReadOrigin(const GraphFilterJob* job, int* x, int* y);
// The bottom-right corner (exclusive) of what a pass writes: the source
// rectangle's size divided by the scale, from the destination point.
void Graphics_Hardware_FilterOutputCorner(const GraphFilterJob* job, int* right, int* bottom);
// A bright clip without a fill colour leaves clipped pixels undrawn, and they
// keep what the destination had: the work graph that stands in for the
// destination gets the destination's pixels before the pass. 0 or -1.
int Graphics_Hardware_KeepDestinationInWork(const GraphFilterJob* job, int work);
int Graphics_Hardware_EndGraphFilter();
int Graphics_Hardware_FinishGraphFilter(GraphFilterJob* job, int lastOutput, int lastResult);

int Graphics_Hardware_ApplyMonoTone(GraphFilterJob* job, float cb, float cr);
// weights: 16 floats, the first width / 2 current.
int Graphics_Hardware_ApplyGaussBlur(GraphFilterJob* job, int width, float strength,
                                     const float* weights);
int Graphics_Hardware_ApplyDownScale(GraphFilterJob* job, int factor);
int Graphics_Hardware_ApplyBrightClip(GraphFilterJob* job, int compare, float clipLevel,
                                      int fillFlag, const float* fillColor, int pma);
int Graphics_Hardware_ApplyBrightScale(GraphFilterJob* job, int minimum, int maximum, int pma);
int Graphics_Hardware_ApplyHSBAdjust(GraphFilterJob* job, int mode, float hue, float saturation,
                                     float brightness, int pma);
int Graphics_Hardware_ApplyInvert(GraphFilterJob* job, int pma);
int Graphics_Hardware_ApplyLevelAdjust(GraphFilterJob* job, float minimum, float maximum,
                                       float gamma, float outputMinimum, float outputMaximum,
                                       int pma);
int Graphics_Hardware_ApplyTwoColor(GraphFilterJob* job, float threshold, const float* darkColor,
                                    const float* brightColor, int pma);
int Graphics_Hardware_ApplyGradientMap(GraphFilterJob* job, int gradientGraph, int reverse,
                                       int pma);
// Colours 0xAARRGGBB.
int Graphics_Hardware_ApplyColorReplacement(GraphFilterJob* job, uint32_t targetColor,
                                            uint32_t newColor, int pma);
int Graphics_Hardware_ApplyPremultipliedAlpha(GraphFilterJob* job);
int Graphics_Hardware_ApplyInterpolatedAlpha(GraphFilterJob* job);
int Graphics_Hardware_ApplyYUVToRGB(GraphFilterJob* job, int uvGraph);
int Graphics_Hardware_ApplyBicubicScaling(GraphFilterJob* job, int width, int height);
int Graphics_Hardware_ApplyLanczos3Scaling(GraphFilterJob* job, int width, int height);
int Graphics_Hardware_ApplySSAO(GraphFilterJob* job, int depthGraph, float p1, float p2, float p3,
                                float p4, int colorCode, float colorStrength, int colorGraph);
// scale: red, green, blue, alpha twice.
int Graphics_Hardware_ApplyFloatColorScale(GraphFilterJob* job, const float* scale);
int Graphics_Hardware_ApplyRGBAMixBlend(GraphFilterJob* job, int redSelect, int greenSelect,
                                        int blueSelect, int alphaSelect, int pma);
int Graphics_Hardware_ApplyBlendFilter(GraphFilterJob* job);
