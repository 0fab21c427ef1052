// Double of the hardware graph filter steps and dispatchers as they answer
// without a device: begin plans two passes (with work graphs) for the Gauss
// blur and one for anything else, prepare hands back the caller's
// destination, and the rest do nothing. Every call is recorded in CallLog
// with its arguments; colour and weight pointers are written out as their
// floats.
#include <string>
#include <type_traits>

#include "CallLog.h"
#include "Image/GraphFilter.h"
#include "Image/GraphFilterHardware.h"
#include "RecordingBackend.h"

namespace {

// Records each hardware filter call in CallLog by name, with its arguments as the recorders format
// them. Begin plans the job as the hardware path would without a device, and prepare points the
// pass output at the job's destination. Every filter body logs the job's current pass index first
// and returns 0 without drawing. Float arrays pass through Floats, which turns them into bracketed
// text before they reach the record.
std::string Floats(const float* values, int count) {
  // A null pointer prints as null, and count is never read in that case.
  if (values == nullptr) return "null";
  std::string text = "[";
  // Values are separated by single spaces with no leading space: three values print as [a b c],
  // and a count of 0 prints [].
  for (int i = 0; i < count; ++i) text += (i == 0 ? "" : " ") + RecordedArgument(values[i]);
  return text + "]";
}

// Each argument as the recorders write it; strings as they are.
template <typename Value>
std::string Text(Value value) {
  // Strings, such as the text Floats returns, go into the record unchanged; any other value is
  // formatted by RecordedArgument.
  if constexpr (std::is_same_v<Value, std::string>) {
    return value;
  } else {
    return RecordedArgument(value);
  }
}

template <typename... Args>
void Record(const char* name, Args... args) {
  // Converts each argument to text in the order given, so the record lists the arguments as the
  // call received them.
  LogCall(name, {Text(args)...});
}

}  // namespace

int Graphics_Hardware_BeginGraphFilter(GraphFilterJob* job, const GraphFilterParams*) {
  // Unlike the Direct3D 11 double, SSAO gets no extra passes here. Only an unblended Gauss blur is
  // planned with two passes; blendFlag 1 with GRAPH_FILTER_GAUSS gives one pass.
  const bool gauss = job->blendFlag == 0 && job->type == GRAPH_FILTER_GAUSS;
  job->passCount = gauss ? 2 : 1;
  job->workFlag = gauss ? 1 : 0;
  // A source corner that differs from the destination corner turns on work graphs for any filter,
  // single-pass ones included.
  if (job->x1 != job->destX || job->y1 != job->destY) job->workFlag = 1;
  // The plan is logged after it is set, so the record shows the chosen pass count and not the
  // job's earlier value.
  Record("Graphics_Hardware_BeginGraphFilter", job->blendFlag, job->type,
                              job->passCount);
  return 0;
}

int Graphics_Hardware_PrepareFilterPass(GraphFilterJob* job, int* source, int* output) {
  *output = job->destination;
  // Logged after the output is written, so the record pairs the caller's source with the job's
  // destination.
  Record("Graphics_Hardware_PrepareFilterPass", *source, *output);
  return 0;
}

int Graphics_Hardware_EndGraphFilter() {
  Record("Graphics_Hardware_EndGraphFilter");
  return 0;
}

int Graphics_Hardware_FinishGraphFilter(GraphFilterJob*, int lastOutput, int lastResult) {
  Record("Graphics_Hardware_FinishGraphFilter", lastOutput, lastResult);
  return 0;
}

int Graphics_Hardware_ApplyMonoTone(GraphFilterJob* job, float cb, float cr) {
  // Every body leads its record with job->passIndex, so records from different passes of one job
  // can be told apart.
  Record("Graphics_Hardware_ApplyMonoTone", job->passIndex, cb, cr);
  return 0;
}

int Graphics_Hardware_ApplyGaussBlur(GraphFilterJob* job, int width, float strength,
                                     const float* weights) {
  Record("Graphics_Hardware_ApplyGaussBlur", job->passIndex, width, strength,
         Floats(weights, width / 2));
  return 0;
}

int Graphics_Hardware_ApplyDownScale(GraphFilterJob* job, int factor) {
  Record("Graphics_Hardware_ApplyDownScale", job->passIndex, factor);
  return 0;
}

int Graphics_Hardware_ApplyBrightClip(GraphFilterJob* job, int compare, float clipLevel,
                                      int fillFlag, const float* fillColor, int pma) {
  Record("Graphics_Hardware_ApplyBrightClip", job->passIndex, compare,
                              clipLevel, fillFlag, Floats(fillColor, 4), pma);
  return 0;
}

int Graphics_Hardware_ApplyBrightScale(GraphFilterJob* job, int minimum, int maximum, int pma) {
  Record("Graphics_Hardware_ApplyBrightScale", job->passIndex, minimum,
                              maximum, pma);
  return 0;
}

int Graphics_Hardware_ApplyHSBAdjust(GraphFilterJob* job, int mode, float hue, float saturation,
                                     float brightness, int pma) {
  Record("Graphics_Hardware_ApplyHSBAdjust", job->passIndex, mode, hue,
                              saturation, brightness, pma);
  return 0;
}

int Graphics_Hardware_ApplyInvert(GraphFilterJob* job, int pma) {
  Record("Graphics_Hardware_ApplyInvert", job->passIndex, pma);
  return 0;
}

int Graphics_Hardware_ApplyLevelAdjust(GraphFilterJob* job, float minimum, float maximum,
                                       float gamma, float outputMinimum, float outputMaximum,
                                       int pma) {
  Record("Graphics_Hardware_ApplyLevelAdjust", job->passIndex, minimum,
                              maximum, gamma, outputMinimum, outputMaximum, pma);
  return 0;
}

int Graphics_Hardware_ApplyTwoColor(GraphFilterJob* job, float threshold, const float* darkColor,
                                    const float* brightColor, int pma) {
  Record("Graphics_Hardware_ApplyTwoColor", job->passIndex, threshold,
                              Floats(darkColor, 4), Floats(brightColor, 4), pma);
  return 0;
}

int Graphics_Hardware_ApplyGradientMap(GraphFilterJob* job, int gradientGraph, int reverse,
                                       int pma) {
  Record("Graphics_Hardware_ApplyGradientMap", job->passIndex, gradientGraph,
                              reverse, pma);
  return 0;
}

int Graphics_Hardware_ApplyColorReplacement(GraphFilterJob* job, uint32_t targetColor,
                                            uint32_t newColor, int pma) {
  Record("Graphics_Hardware_ApplyColorReplacement", job->passIndex,
                              targetColor, newColor, pma);
  return 0;
}

int Graphics_Hardware_ApplyPremultipliedAlpha(GraphFilterJob* job) {
  Record("Graphics_Hardware_ApplyPremultipliedAlpha", job->passIndex);
  return 0;
}

int Graphics_Hardware_ApplyInterpolatedAlpha(GraphFilterJob* job) {
  Record("Graphics_Hardware_ApplyInterpolatedAlpha", job->passIndex);
  return 0;
}

int Graphics_Hardware_ApplyYUVToRGB(GraphFilterJob* job, int uvGraph) {
  Record("Graphics_Hardware_ApplyYUVToRGB", job->passIndex, uvGraph);
  return 0;
}

int Graphics_Hardware_ApplyBicubicScaling(GraphFilterJob* job, int width, int height) {
  Record("Graphics_Hardware_ApplyBicubicScaling", job->passIndex, width,
                              height);
  return 0;
}

int Graphics_Hardware_ApplyLanczos3Scaling(GraphFilterJob* job, int width, int height) {
  Record("Graphics_Hardware_ApplyLanczos3Scaling", job->passIndex, width,
                              height);
  return 0;
}

int Graphics_Hardware_ApplySSAO(GraphFilterJob* job, int depthGraph, float p1, float p2, float p3,
                                float p4, int colorCode, float colorStrength, int colorGraph) {
  Record("Graphics_Hardware_ApplySSAO", job->passIndex, depthGraph, p1, p2, p3,
                              p4, colorCode, colorStrength, colorGraph);
  return 0;
}

int Graphics_Hardware_ApplyFloatColorScale(GraphFilterJob* job, const float* scale) {
  // The scale array is printed as eight floats.
  Record("Graphics_Hardware_ApplyFloatColorScale", job->passIndex, Floats(scale, 8));
  return 0;
}

int Graphics_Hardware_ApplyRGBAMixBlend(GraphFilterJob* job, int redSelect, int greenSelect,
                                        int blueSelect, int alphaSelect, int pma) {
  Record("Graphics_Hardware_ApplyRGBAMixBlend", job->passIndex, redSelect,
                              greenSelect, blueSelect, alphaSelect, pma);
  return 0;
}

int Graphics_Hardware_ApplyBlendFilter(GraphFilterJob* job) {
  // The blend body receives only the job, so the job's type is logged to tell one blend from
  // another.
  Record("Graphics_Hardware_ApplyBlendFilter", job->passIndex, job->type);
  return 0;
}
