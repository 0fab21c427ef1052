// Stand-in for the Direct3D 11 filter steps and bodies until they are built:
// begin plans the passes as that backend does, prepare hands back the
// caller's destination and every body draws nothing.
#include "Direct3D11/D3D11GraphFilter.h"
#include "Image/GraphFilter.h"

// Plans a filter job's passes and leaves every filter body inert. Begin gives an unblended Gauss
// blur two passes and an unblended SSAO three, both with work graphs, and any other job one pass
// without them. Prepare writes the job's destination as the pass output. The finish and each body
// return 0 without drawing or recording anything.
int Graphics_D3D11_BeginGraphFilter(GraphFilterJob* job, const GraphFilterParams*) {
  const bool gauss = job->blendFlag == 0 && job->type == GRAPH_FILTER_GAUSS;
  const bool ssao = job->blendFlag == 0 && job->type == GRAPH_FILTER_SSAO;
  // Only a zero blendFlag picks the multi-pass plans: blendFlag 0 with GRAPH_FILTER_GAUSS gives
  // passCount 2, while blendFlag 1 with the same type gives 1.
  job->passCount = gauss ? 2 : ssao ? 3 : 1;
  job->workFlag = gauss || ssao ? 1 : 0;
  // A source corner away from the destination corner needs a work graph whatever the filter: x1 10
  // with destX 0 sets workFlag to 1 even for a one-pass job.
  if (job->x1 != job->destX || job->y1 != job->destY) job->workFlag = 1;
  return 0;
}

// The source pointer is left as the caller set it, so each pass reads what the caller chose and
// writes straight to the job's destination.
int Graphics_D3D11_PrepareFilterPass(GraphFilterJob* job, int*, int* output) {
  *output = job->destination;
  return 0;
}

int Graphics_D3D11_FinishGraphFilter(GraphFilterJob*, int, int) { return 0; }

int Graphics_D3D11_ApplyMonoTone(GraphFilterJob*, float, float) { return 0; }

int Graphics_D3D11_ApplyGaussBlur(GraphFilterJob*, int, float, const float*) { return 0; }

int Graphics_D3D11_ApplyDownScale(GraphFilterJob*, int) { return 0; }

int Graphics_D3D11_ApplyBrightClip(GraphFilterJob*, int, float, int, const float*, int) {
  return 0;
}

int Graphics_D3D11_ApplyBrightScale(GraphFilterJob*, int, int, int) { return 0; }

int Graphics_D3D11_ApplyHSBAdjust(GraphFilterJob*, int, float, float, float, int) { return 0; }

int Graphics_D3D11_ApplyInvert(GraphFilterJob*, int) { return 0; }

int Graphics_D3D11_ApplyLevelAdjust(GraphFilterJob*, float, float, float, float, float, int) {
  return 0;
}

int Graphics_D3D11_ApplyTwoColor(GraphFilterJob*, float, const float*, const float*, int) {
  return 0;
}

int Graphics_D3D11_ApplyGradientMap(GraphFilterJob*, int, int, int) { return 0; }

int Graphics_D3D11_ApplyColorReplacement(GraphFilterJob*, uint32_t, uint32_t, int) { return 0; }

int Graphics_D3D11_ApplyPremultipliedAlpha(GraphFilterJob*) { return 0; }

int Graphics_D3D11_ApplyInterpolatedAlpha(GraphFilterJob*) { return 0; }

int Graphics_D3D11_ApplyYUVToRGB(GraphFilterJob*, int) { return 0; }

int Graphics_D3D11_ApplyBicubicScaling(GraphFilterJob*, int, int) { return 0; }

int Graphics_D3D11_ApplyLanczos3Scaling(GraphFilterJob*, int, int) { return 0; }

int Graphics_D3D11_ApplySSAO(GraphFilterJob*, int, float, float, float, float, int, float,
                             int) {
  return 0;
}

int Graphics_D3D11_ApplyFloatColorScale(GraphFilterJob*, const float*) { return 0; }

int Graphics_D3D11_ApplyRGBAMixBlend(GraphFilterJob*, int, int, int, int, int) { return 0; }

int Graphics_D3D11_ApplyBlendFilter(GraphFilterJob*) { return 0; }
