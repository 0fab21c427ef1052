/*
 * Routes each graph filter step to the Direct3D 9 body when GraphicsBackendKind is 1 or to the
 * Direct3D 11 body when it is 2, passing the job pointer and every parameter through unchanged.
 * With any other kind the filter and blend steps return 0 without touching anything, while the
 * begin, prepare-pass, read-origin and output-corner steps fill the job's pass fields themselves.
 * The job carries the state shared between steps: passCount and workFlag from the begin step,
 * passIndex for each pass, and the rectangle fields used to place every pass's reads and writes.
 */
#include "Image/GraphFilterHardware.h"

#include "Direct3D11/D3D11GraphFilter.h"
#include "Direct3D9/D3D9GraphFilter.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/Graphs.h"
#include "Image/GraphFilter.h"

namespace {

// Kind 1 runs the Direct3D 9 body, kind 2 the Direct3D 11 one; without a
// device backend nothing happens.
template <typename D3D9Body, typename D3D11Body, typename... Args>
int Dispatch(D3D9Body d3d9, D3D11Body d3d11, Args... args) {
  // A kind other than 1 or 2 calls neither body and reports 0, so callers see success with nothing
  // done.
  switch (GraphicsBackendKind) {
    case 1:
      return d3d9(args...);
    case 2:
      return d3d11(args...);
    default:
      return 0;
  }
}


}  // namespace

// Kinds 1 and 2 leave the pass structure entirely to their backend; the code below runs only
// without one.
int Graphics_Hardware_BeginGraphFilter(GraphFilterJob* job, const GraphFilterParams* params) {
  if (GraphicsBackendKind == 1) return Graphics_D3D9_BeginGraphFilter(job, params);
  if (GraphicsBackendKind == 2) return Graphics_D3D11_BeginGraphFilter(job, params);
  // The software path's pass structure: the Gauss blur in two passes.
  const bool gauss = job->blendFlag == 0 && job->type == GRAPH_FILTER_GAUSS;
  // A Gauss filter (not a blend of type 1) gets two passes and workFlag 1; every other filter and
  // every blend gets one pass and workFlag 0.
  job->passCount = gauss ? 2 : 1;
  job->workFlag = gauss ? 1 : 0;
  // A source corner that differs from the destination corner forces workFlag 1 even for one pass;
  // for example x1 10 with destX 0.
  if (job->x1 != job->destX || job->y1 != job->destY) job->workFlag = 1;
  return 0;
}

// Without a backend *source is left as it was and only *output is set.
int Graphics_Hardware_PrepareFilterPass(GraphFilterJob* job, int* source, int* output) {
  if (GraphicsBackendKind == 1) return Graphics_D3D9_PrepareFilterPass(job, source, output);
  if (GraphicsBackendKind == 2) return Graphics_D3D11_PrepareFilterPass(job, source, output);
  *output = job->destination;
  return 0;
}

// Pass 0 reads from the source rectangle's corner (x1, y1); every later pass reads from (destX,
// destY), where the earlier pass wrote.
void Graphics_Hardware_FilterPassReadOrigin(const GraphFilterJob* job, int* x, int* y) {
  *x = job->passIndex > 0 ? job->destX : job->x1;
  *y = job->passIndex > 0 ? job->destY : job->y1;
}

// Gives the exclusive lower-right corner of the output, the source size divided by the down-scale
// divisor and placed at the destination corner.
void Graphics_Hardware_FilterOutputCorner(const GraphFilterJob* job, int* right, int* bottom) {
  // A scale of 0 or below counts as 1, which keeps the division defined; with x1 0, x2 100, destX
  // 10 and scale 4 the right edge is 35.
  const int scale = job->scale > 0 ? job->scale : 1;
  *right = job->destX + (job->x2 - job->x1) / scale;
  *bottom = job->destY + (job->y2 - job->y1) / scale;
}

int Graphics_Hardware_KeepDestinationInWork(const GraphFilterJob* job, int work) {
  // Only bright clip in its straight form (3) or premultiplied form (21, that is 3 + 18)
  // qualifies.
  const bool mayLeavePixels = job->blendFlag == 0 && (job->type == GRAPH_FILTER_BRIGHT_CLIP ||
                                                      job->type == GRAPH_FILTER_BRIGHT_CLIP + 18);
  // Other types, blends, and negative destinations such as the back screen return 0 without
  // copying.
  if (!mayLeavePixels || job->destination < 0) return 0;
  int right = 0;
  int bottom = 0;
  Graphics_Hardware_FilterOutputCorner(job, &right, &bottom);
  // Copies the destination's output rectangle, from (destX, destY) to the computed corner, into
  // work at the same position, and returns the copy's result.
  return Graphics_Image_CopyTargetRectToGraph(job->destination, 0, 0, job->destX, job->destY,
                                              right, bottom, job->destX, job->destY, work);
}

int Graphics_Hardware_EndGraphFilter() {
  // Only the Direct3D 9 backend has an end step; kind 2 and the software path return 0.
  return GraphicsBackendKind == 1 ? Graphics_D3D9_EndGraphFilter() : 0;
}

// The last pass's output and result go to the backend unchanged for it to finish the run.
int Graphics_Hardware_FinishGraphFilter(GraphFilterJob* job, int lastOutput, int lastResult) {
  return Dispatch(&Graphics_D3D9_FinishGraphFilter, &Graphics_D3D11_FinishGraphFilter, job,
                  lastOutput, lastResult);
}

int Graphics_Hardware_ApplyMonoTone(GraphFilterJob* job, float cb, float cr) {
  return Dispatch(&Graphics_D3D9_ApplyMonoTone, &Graphics_D3D11_ApplyMonoTone, job, cb, cr);
}

int Graphics_Hardware_ApplyGaussBlur(GraphFilterJob* job, int width, float strength,
                                     const float* weights) {
  // The weights pointer is forwarded as is; this step neither reads nor checks it.
  return Dispatch(&Graphics_D3D9_ApplyGaussBlur, &Graphics_D3D11_ApplyGaussBlur, job, width,
                  strength, weights);
}

int Graphics_Hardware_ApplyDownScale(GraphFilterJob* job, int factor) {
  return Dispatch(&Graphics_D3D9_ApplyDownScale, &Graphics_D3D11_ApplyDownScale, job, factor);
}

int Graphics_Hardware_ApplyBrightClip(GraphFilterJob* job, int compare, float clipLevel,
                                      int fillFlag, const float* fillColor, int pma) {
  return Dispatch(&Graphics_D3D9_ApplyBrightClip, &Graphics_D3D11_ApplyBrightClip, job, compare,
                  clipLevel, fillFlag, fillColor, pma);
}

int Graphics_Hardware_ApplyBrightScale(GraphFilterJob* job, int minimum, int maximum, int pma) {
  return Dispatch(&Graphics_D3D9_ApplyBrightScale, &Graphics_D3D11_ApplyBrightScale, job, minimum,
                  maximum, pma);
}

int Graphics_Hardware_ApplyHSBAdjust(GraphFilterJob* job, int mode, float hue, float saturation,
                                     float brightness, int pma) {
  return Dispatch(&Graphics_D3D9_ApplyHSBAdjust, &Graphics_D3D11_ApplyHSBAdjust, job, mode, hue,
                  saturation, brightness, pma);
}

int Graphics_Hardware_ApplyInvert(GraphFilterJob* job, int pma) {
  return Dispatch(&Graphics_D3D9_ApplyInvert, &Graphics_D3D11_ApplyInvert, job, pma);
}

int Graphics_Hardware_ApplyLevelAdjust(GraphFilterJob* job, float minimum, float maximum,
                                       float gamma, float outputMinimum, float outputMaximum,
                                       int pma) {
  return Dispatch(&Graphics_D3D9_ApplyLevelAdjust, &Graphics_D3D11_ApplyLevelAdjust, job, minimum,
                  maximum, gamma, outputMinimum, outputMaximum, pma);
}

int Graphics_Hardware_ApplyTwoColor(GraphFilterJob* job, float threshold, const float* darkColor,
                                    const float* brightColor, int pma) {
  return Dispatch(&Graphics_D3D9_ApplyTwoColor, &Graphics_D3D11_ApplyTwoColor, job, threshold,
                  darkColor, brightColor, pma);
}

int Graphics_Hardware_ApplyGradientMap(GraphFilterJob* job, int gradientGraph, int reverse,
                                       int pma) {
  return Dispatch(&Graphics_D3D9_ApplyGradientMap, &Graphics_D3D11_ApplyGradientMap, job,
                  gradientGraph, reverse, pma);
}

int Graphics_Hardware_ApplyColorReplacement(GraphFilterJob* job, uint32_t targetColor,
                                            uint32_t newColor, int pma) {
  return Dispatch(&Graphics_D3D9_ApplyColorReplacement, &Graphics_D3D11_ApplyColorReplacement, job,
                  targetColor, newColor, pma);
}

int Graphics_Hardware_ApplyPremultipliedAlpha(GraphFilterJob* job) {
  return Dispatch(&Graphics_D3D9_ApplyPremultipliedAlpha, &Graphics_D3D11_ApplyPremultipliedAlpha,
                  job);
}

int Graphics_Hardware_ApplyInterpolatedAlpha(GraphFilterJob* job) {
  return Dispatch(&Graphics_D3D9_ApplyInterpolatedAlpha, &Graphics_D3D11_ApplyInterpolatedAlpha,
                  job);
}

int Graphics_Hardware_ApplyYUVToRGB(GraphFilterJob* job, int uvGraph) {
  return Dispatch(&Graphics_D3D9_ApplyYUVToRGB, &Graphics_D3D11_ApplyYUVToRGB, job, uvGraph);
}

int Graphics_Hardware_ApplyBicubicScaling(GraphFilterJob* job, int width, int height) {
  return Dispatch(&Graphics_D3D9_ApplyBicubicScaling, &Graphics_D3D11_ApplyBicubicScaling, job,
                  width, height);
}

int Graphics_Hardware_ApplyLanczos3Scaling(GraphFilterJob* job, int width, int height) {
  return Dispatch(&Graphics_D3D9_ApplyLanczos3Scaling, &Graphics_D3D11_ApplyLanczos3Scaling, job,
                  width, height);
}

int Graphics_Hardware_ApplySSAO(GraphFilterJob* job, int depthGraph, float p1, float p2, float p3,
                                float p4, int colorCode, float colorStrength, int colorGraph) {
  // SSAO has only a Direct3D 11 body; kind 1 returns 0 as if it had run, like the software path.
  if (GraphicsBackendKind != 2) return 0;
  return Graphics_D3D11_ApplySSAO(job, depthGraph, p1, p2, p3, p4, colorCode, colorStrength,
                                  colorGraph);
}

int Graphics_Hardware_ApplyFloatColorScale(GraphFilterJob* job, const float* scale) {
  // Like SSAO, only kind 2 runs anything; every other kind returns 0 untouched.
  if (GraphicsBackendKind != 2) return 0;
  return Graphics_D3D11_ApplyFloatColorScale(job, scale);
}

int Graphics_Hardware_ApplyRGBAMixBlend(GraphFilterJob* job, int redSelect, int greenSelect,
                                        int blueSelect, int alphaSelect, int pma) {
  // The four selectors go to the backend unchanged, each picking one source or blend-graph channel
  // for one output channel.
  return Dispatch(&Graphics_D3D9_ApplyRGBAMixBlend, &Graphics_D3D11_ApplyRGBAMixBlend, job,
                  redSelect, greenSelect, blueSelect, alphaSelect, pma);
}

int Graphics_Hardware_ApplyBlendFilter(GraphFilterJob* job) {
  // Blend types other than the channel mix share this single step, which reads the blend type,
  // graph and ratio from the job itself.
  return Dispatch(&Graphics_D3D9_ApplyBlendFilter, &Graphics_D3D11_ApplyBlendFilter, job);
}
