// The parameters of each filter and blend type, read from the caller's list
// and converted to what the bodies take.
#include <cstring>

#include "Image/ColorFormat.h"
#include "Image/GraphFilter.h"

namespace {

// A colour code and an alpha as four floats 0..1.
void SplitColorToFloats(uint32_t code, int alpha, float* out) {
  // SplitColorCode splits the code into 0..255 channels, and each is scaled to 0..1: red 255 gives
  // 1.0, and alpha 128 gives about 0.502.
  int red = 0;
  int green = 0;
  int blue = 0;
  SplitColorCode(code, &red, &green, &blue);
  out[0] = static_cast<float>(red) / 255.0f;
  out[1] = static_cast<float>(green) / 255.0f;
  out[2] = static_cast<float>(blue) / 255.0f;
  out[3] = static_cast<float>(alpha) / 255.0f;
}

// The caller's 0..255 scale as a percentage.
float Percent255(int value) { return static_cast<float>(value * 100) / 255.0f; }

// Types 21 to 28 read what their base type reads.
int BaseFilterType(int type) { return type >= GRAPH_FILTER_PMA_FIRST ? type - 18 : type; }

}  // namespace

// Rounds up to the next supported factor of 1, 2, 4 or 8. For example, 3 gives 4, 5 or more gives
// 8, and 0 or a negative value gives 1.
int GraphFilter_DownScaleDivisor(int parameter) {
  if (parameter <= 1) return 1;
  if (parameter == 2) return 2;
  if (parameter <= 4) return 4;
  return 8;
}

// The arguments are read in order with va_arg, so the caller must pass exactly the count and kinds
// this type reads. Zeroing params first leaves every field this type does not read at 0. The
// divisor stays 1 except for the down-scale filter.
int GraphFilter_DecodeParams(int blendFlag, int type, va_list parameters, GraphFilterParams* params,
                             int* divisor) {
  std::memset(params, 0, sizeof(*params));
  *divisor = 1;
  if (type < 0) return -1;
  if (blendFlag != 0) {
    // Of the blend types, only the channel mix (plain or premultiplied) takes arguments: four
    // selectors. Every other blend reads nothing.
    if (type > GRAPH_BLEND_LAST) return -1;
    if (type == GRAPH_BLEND_RGBA_SELECT_MIX ||
        type == GRAPH_BLEND_PMA_FIRST + GRAPH_BLEND_RGBA_SELECT_MIX) {
      for (int& selector : params->mixSelectors) selector = va_arg(parameters, int);
    }
    return 0;
  }
  if (type > GRAPH_FILTER_LAST) return -1;
  // The premultiplied filter types map onto their base types, so both forms read the same argument
  // list.
  switch (BaseFilterType(type)) {
    case GRAPH_FILTER_MONO:
      // Percent255 maps 0..255 onto 0..100: 255 gives 100.0, and 128 gives 12800 / 255, about
      // 50.2.
      params->monoCb = Percent255(va_arg(parameters, int));
      params->monoCr = Percent255(va_arg(parameters, int));
      break;
    case GRAPH_FILTER_GAUSS:
      params->gaussWidth = va_arg(parameters, int);
      // The strength is passed in hundredths, so 250 becomes 2.5.
      params->gaussStrength = static_cast<float>(va_arg(parameters, int)) / 100.0f;
      break;
    case GRAPH_FILTER_DOWN_SCALE:
      *divisor = GraphFilter_DownScaleDivisor(va_arg(parameters, int));
      break;
    case GRAPH_FILTER_BRIGHT_CLIP: {
      params->brightClipCompare = va_arg(parameters, int);
      params->brightClipValue = static_cast<float>(va_arg(parameters, int));
      params->brightClipFill = va_arg(parameters, int);
      // The fill colour and its alpha are always read, even when fill is 0, so the argument list
      // stays aligned. Without a fill, the float colour stays zero.
      const auto code = static_cast<uint32_t>(va_arg(parameters, int));
      const int alpha = va_arg(parameters, int);
      if (params->brightClipFill != 0) SplitColorToFloats(code, alpha, params->brightClipFillColor);
      break;
    }
    case GRAPH_FILTER_BRIGHT_SCALE:
      params->brightScaleMin = va_arg(parameters, int);
      params->brightScaleMax = va_arg(parameters, int);
      break;
    case GRAPH_FILTER_HSB:
      params->hsbHueMode = va_arg(parameters, int);
      params->hsbHue = static_cast<float>(va_arg(parameters, int));
      params->hsbSaturation = Percent255(va_arg(parameters, int));
      params->hsbBrightness = Percent255(va_arg(parameters, int));
      break;
    case GRAPH_FILTER_LEVEL:
      params->levelMin = static_cast<float>(va_arg(parameters, int));
      params->levelMax = static_cast<float>(va_arg(parameters, int));
      // The gamma is passed in hundredths, so 100 becomes 1.0.
      params->levelGamma = static_cast<float>(va_arg(parameters, int)) / 100.0f;
      params->levelOutMin = static_cast<float>(va_arg(parameters, int));
      params->levelOutMax = static_cast<float>(va_arg(parameters, int));
      break;
    case GRAPH_FILTER_TWO_COLOR: {
      params->twoColorThreshold = static_cast<float>(va_arg(parameters, int));
      const auto low = static_cast<uint32_t>(va_arg(parameters, int));
      const int lowAlpha = va_arg(parameters, int);
      const auto high = static_cast<uint32_t>(va_arg(parameters, int));
      const int highAlpha = va_arg(parameters, int);
      SplitColorToFloats(low, lowAlpha, params->twoColorLow);
      SplitColorToFloats(high, highAlpha, params->twoColorHigh);
      break;
    }
    case GRAPH_FILTER_GRADIENT_MAP:
      params->gradientGraph = va_arg(parameters, int);
      params->gradientReverse = va_arg(parameters, int);
      break;
    case GRAPH_FILTER_REPLACEMENT: {
      // Read as red, green, blue, alpha; kept in memory order blue, green, red, alpha.
      for (uint8_t* colour : {params->replaceTarget, params->replaceNew}) {
        // The target colour is read first, then the new one. Red 10, green 20, blue 30, alpha 255
        // is stored as {30, 20, 10, 255}, matching the pixel memory order.
        colour[2] = static_cast<uint8_t>(va_arg(parameters, int));
        colour[1] = static_cast<uint8_t>(va_arg(parameters, int));
        colour[0] = static_cast<uint8_t>(va_arg(parameters, int));
        colour[3] = static_cast<uint8_t>(va_arg(parameters, int));
      }
      break;
    }
    case GRAPH_FILTER_YUV_TO_RGB:
    case GRAPH_FILTER_YUV_TO_RGB_RRA:
      // A uvGraph of -1 means there is no separate colour-difference graph; FilterShader_YUVToRGB
      // picks its shader on exactly this value.
      params->uvGraph = -1;
      break;
    case GRAPH_FILTER_Y2UV1_TO_RGB:
    case GRAPH_FILTER_Y2UV1_TO_RGB_RRA:
      params->uvGraph = va_arg(parameters, int);
      break;
    case GRAPH_FILTER_BICUBIC_SCALE:
    case GRAPH_FILTER_LANCZOS3_SCALE:
      params->resampleWidth = va_arg(parameters, int);
      params->resampleHeight = va_arg(parameters, int);
      break;
    case GRAPH_FILTER_SSAO:
      params->ssaoGraph = va_arg(parameters, int);
      // These arguments are read as double because variadic floats are promoted to double. The
      // caller must pass floating values here, since an int would be misread.
      for (float& value : params->ssaoParams) value = static_cast<float>(va_arg(parameters, double));
      params->ssaoColor = va_arg(parameters, int);
      params->ssaoStrength = static_cast<float>(va_arg(parameters, double));
      params->ssaoGraphAgain = params->ssaoGraph;
      break;
    case GRAPH_FILTER_FLOAT_COLOR_SCALE:
      for (float& value : params->floatColorScale) {
        value = static_cast<float>(va_arg(parameters, double));
      }
      break;
    default:  // invert and the alpha conversions take nothing
      break;
  }
  return 0;
}
