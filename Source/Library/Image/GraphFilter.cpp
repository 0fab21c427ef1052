// The graph filter dispatcher behind the three public calls: it checks and
// clips the call, fills the run record, and drives the hardware steps and one
// filter or blend body per pass. Also the software path's shared steps that
// read graphs into base images and store the result.
#include "Image/GraphFilter.h"

#include "Graphics/DrawState.h"
#include "Graphics/GraphDraw.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/ShaderHandles.h"
#include "Image/BaseImageOps.h"
#include "Image/ColorConvert.h"
#include "Image/GraphFilterHardware.h"
#include "Sound/MovieHandle.h"

namespace {

// Handle of the back screen: accepted as destination and by the software read and store steps.
constexpr int kBackScreen = -2;
// The blend mode set when the result is drawn on a hardware back screen.
constexpr int kSourceCopyBlend = 14;

// The size of a live graph (its record too) or shadow map; -1 for anything else.
int HandleSize(int handle, GraphRecord** record, int* width, int* height) {
  *record = Graphics_Image_LookupGraphRecord(handle, 0);
  // A graph is tried first. For a shadow map, *record stays null and the size comes from
  // GetGraphDimensions.
  if (*record != nullptr) {
    *width = (*record)->width;
    *height = (*record)->height;
    return 0;
  }
  if (Graphics_ShadowMap_LookupRecord(handle, 0) == nullptr) return -1;
  return GetGraphDimensions(handle, width, height);
}

// Brings a movie shown in the graph to its current frame.
void RefreshGraphMovie(GraphRecord* record) {
  // A movie of -1 means the graph shows none.
  if (record == nullptr || record->image == nullptr || record->image->movie == -1) return;
  RefreshMovieFrame(record->image->movie, 0);
}

// Each pass output must be one of these; the pass loop stops at any other handle.
bool IsLiveTarget(int handle) {
  return handle == kBackScreen || Graphics_Image_LookupGraphRecord(handle, 0) != nullptr ||
         Graphics_ShadowMap_LookupRecord(handle, 0) != nullptr;
}

int RunFilterBody(GraphFilterJob* job, const GraphFilterParams& p, int divisor) {
  const int type = job->type;
  // Premultiplied types run the same bodies as the plain ones, found by subtracting 18, with pma 1
  // passed on.
  const int pma = type >= GRAPH_FILTER_PMA_FIRST ? 1 : 0;
  switch (pma != 0 ? type - 18 : type) {
    case GRAPH_FILTER_MONO: return ApplyMonoFilter(job, p.monoCb, p.monoCr);
    case GRAPH_FILTER_GAUSS: return ApplyGaussFilter(job, p.gaussWidth, p.gaussStrength);
    case GRAPH_FILTER_DOWN_SCALE: return ApplyDownScaleFilter(job, divisor);
    case GRAPH_FILTER_BRIGHT_CLIP:
      // The fill colour is passed only when filling is on, and null otherwise.
      return ApplyBrightClipFilter(job, p.brightClipCompare, p.brightClipValue, p.brightClipFill,
                                   p.brightClipFill != 0 ? p.brightClipFillColor : nullptr, pma);
    case GRAPH_FILTER_BRIGHT_SCALE:
      return ApplyBrightScaleFilter(job, p.brightScaleMin, p.brightScaleMax, pma);
    case GRAPH_FILTER_HSB:
      return ApplyHsbFilter(job, p.hsbHueMode, p.hsbHue, p.hsbSaturation, p.hsbBrightness, pma);
    case GRAPH_FILTER_INVERT: return ApplyInvertFilter(job, pma);
    case GRAPH_FILTER_LEVEL:
      return ApplyLevelFilter(job, p.levelMin, p.levelMax, p.levelGamma, p.levelOutMin,
                              p.levelOutMax, pma);
    case GRAPH_FILTER_TWO_COLOR:
      return ApplyTwoColorFilter(job, p.twoColorThreshold, p.twoColorLow, p.twoColorHigh, pma);
    case GRAPH_FILTER_GRADIENT_MAP:
      return ApplyGradientMapFilter(job, p.gradientGraph, p.gradientReverse, pma);
    case GRAPH_FILTER_REPLACEMENT: {
      const auto pack = [](const uint8_t* c) {
        // Byte 0 of the colour array goes to the low byte of the packed value.
        return uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16 | uint32_t{c[3]} << 24;
      };
      return ApplyReplacementFilter(job, pack(p.replaceTarget), pack(p.replaceNew), pma);
    }
    case GRAPH_FILTER_PREMUL_ALPHA: return ApplyPremultiplyAlphaFilter(job);
    case GRAPH_FILTER_INTERP_ALPHA: return ApplyInterpolatedAlphaFilter(job);
    case GRAPH_FILTER_BICUBIC_SCALE:
      return ApplyBicubicFilter(job, p.resampleWidth, p.resampleHeight);
    case GRAPH_FILTER_LANCZOS3_SCALE:
      return ApplyLanczos3Filter(job, p.resampleWidth, p.resampleHeight);
    case GRAPH_FILTER_SSAO:
      return ApplySsaoFilter(job, p.ssaoGraph, p.ssaoParams[0], p.ssaoParams[1], p.ssaoParams[2],
                             p.ssaoParams[3], p.ssaoColor, p.ssaoStrength, p.ssaoGraphAgain);
    case GRAPH_FILTER_FLOAT_COLOR_SCALE: return ApplyFloatColorScaleFilter(job, p.floatColorScale);
    default: return ApplyYuvToRgbFilter(job, p.uvGraph);  // 13 to 16
  }
}

int RunBlendBody(GraphFilterJob* job, const GraphFilterParams& p) {
  // The RGBA mix is matched under both its plain and premultiplied ids; every other blend type
  // goes to the basic blend.
  const int pma = job->type >= GRAPH_BLEND_PMA_FIRST ? 1 : 0;
  if (job->type == GRAPH_BLEND_RGBA_SELECT_MIX ||
      job->type == GRAPH_BLEND_PMA_FIRST + GRAPH_BLEND_RGBA_SELECT_MIX) {
    return ApplyRgbaMixGraphBlend(job, p.mixSelectors[0], p.mixSelectors[1], p.mixSelectors[2],
                                  p.mixSelectors[3], pma);
  }
  return ApplyBasicGraphBlend(job, pma);
}

// The colour-difference graph's side must be the luminance graph's, its
// half or its quarter.
bool FitsColorDifference(int uvSide, int lumaSide) {
  // Uses integer halves, so a 101-pixel luminance side accepts 101, 50 or 25.
  return uvSide == lumaSide || uvSide == lumaSide / 2 || uvSide == lumaSide / 4;
}

}  // namespace

// Steps run in their numbered order. Any failure before the passes returns -1 with nothing drawn,
// and a rectangle clipped to nothing returns 0.
int RunGraphFilterOrBlend(int blendFlag, int source, int blendGraph, int destination, int ratio,
                          int type, int x1, int y1, int x2, int y2, int blendX, int blendY,
                          const int extra[4], int destX, int destY, va_list parameters) {
  // 1. and 2. Source and destination.
  GraphRecord* sourceRecord = nullptr;
  int sourceWidth = 0;
  int sourceHeight = 0;
  if (HandleSize(source, &sourceRecord, &sourceWidth, &sourceHeight) != 0) return -1;
  RefreshGraphMovie(sourceRecord);
  GraphRecord* destRecord = nullptr;
  int destWidth = 0;
  int destHeight = 0;
  if (destination == kBackScreen) {
    // The back screen's size is the screen mode's.
    GetScreenModeSize(&destWidth, &destHeight);
  } else if (HandleSize(destination, &destRecord, &destWidth, &destHeight) != 0) {
    return -1;
  }
  // 3. A multisampled draw target is handed to the backend.
  GraphRecord* drawTargetRecord = nullptr;
  const int drawTarget = GetDrawTarget();
  // A draw target is recorded only when it is multisampled; otherwise the record stays null.
  if (Graphics_Image_IsMultiSampleTarget(drawTarget) == 1) {
    drawTargetRecord = Graphics_Image_LookupGraphRecord(drawTarget, 0);
  }
  // 4. and 5. Rectangle and type.
  if (x2 <= x1 || y2 <= y1) return -1;
  GraphRecord* blendRecord = nullptr;
  if (blendFlag != 0) {
    blendRecord = Graphics_Image_LookupGraphRecord(blendGraph, 0);
    if (blendRecord == nullptr || type > GRAPH_BLEND_LAST) return -1;
    RefreshGraphMovie(blendRecord);
  } else if (type > GRAPH_FILTER_LAST) {
    return -1;
  }
  GraphFilterParams params;
  int divisor = 1;
  va_list list;
  // Decoding works on a copy, so the caller's list is left where it was.
  va_copy(list, parameters);
  const int decoded = GraphFilter_DecodeParams(blendFlag, type, list, &params, &divisor);
  va_end(list);
  if (decoded != 0) return -1;
  // 6. Ratio.
  const float blendRatio = static_cast<float>(ratio < 0 ? 0 : ratio > 255 ? 255 : ratio) / 255.0f;
  // 7. Clipping, each step on what the previous left.
  if (x1 < 0) destX -= x1, blendX -= x1, x1 = 0;
  if (y1 < 0) destY -= y1, blendY -= y1, y1 = 0;
  // A negative destination start moves the source and blend starts instead: destX -4 with x1 0
  // gives x1 4.
  if (destX < 0) x1 -= destX, blendX -= destX, destX = 0;
  if (destY < 0) y1 -= destY, blendY -= destY, destY = 0;
  if (x1 >= x2 || y1 >= y2) return 0;
  if (x2 > sourceWidth) x2 = sourceWidth;
  if (y2 > sourceHeight) y2 = sourceHeight;
  if (x1 >= sourceWidth || y1 >= sourceHeight || x2 <= 0 || y2 <= 0 || destX >= destWidth ||
      destY >= destHeight) {
    return 0;
  }
  int w = x2 - x1;
  int h = y2 - y1;
  if (w <= 0 || h <= 0) return 0;
  // The down-scale filter writes w / divisor pixels, so the fit is checked in shrunk pixels. For
  // example, divisor 2, w 100, destX 980 and destination width 1000 cut w to 40.
  const int shrink = blendFlag == 0 && type == GRAPH_FILTER_DOWN_SCALE ? divisor : 1;
  if (destX + w / shrink > destWidth) w = (destWidth - destX) * shrink, x2 = x1 + w;
  if (destY + h / shrink > destHeight) h = (destHeight - destY) * shrink, y2 = y1 + h;
  if (w <= 0 || h <= 0) return 0;
  // 8. The run record.
  GraphFilterJob job{};
  job.samplingFlag = 1;
  job.outputBlendMode = 0;
  job.blendFlag = blendFlag;
  job.type = type;
  job.blendGraph = blendFlag != 0 ? blendGraph : -1;
  job.blendRatio = blendRatio;
  job.x1 = x1;
  job.y1 = y1;
  job.x2 = x2;
  job.y2 = y2;
  job.scale = shrink;
  job.blendX = blendX;
  job.blendY = blendY;
  job.blendPositionFlag = extra[0];
  job.blendX2 = extra[1];
  job.blendY2 = extra[2];
  job.blendEndFlag = extra[3];
  job.destX = destX;
  job.destY = destY;
  job.sourceRecord = sourceRecord;
  job.destRecord = destRecord;
  job.blendRecord = blendRecord;
  job.drawTargetRecord = drawTargetRecord;
  // Only the down-scale filter clears its source area.
  job.clearSource = blendFlag == 0 && type == GRAPH_FILTER_DOWN_SCALE ? 1 : 0;
  if (blendFlag == 0 && (type == GRAPH_FILTER_Y2UV1_TO_RGB || type == GRAPH_FILTER_Y2UV1_TO_RGB_RRA)) {
    int uvWidth = 0;
    int uvHeight = 0;
    // The colour-difference graph must exist and fit both sides before any pass runs.
    if (GetGraphDimensions(params.uvGraph, &uvWidth, &uvHeight) != 0 ||
        !FitsColorDifference(uvWidth, sourceWidth) || !FitsColorDifference(uvHeight, sourceHeight)) {
      return -1;
    }
  }
  // 9. The pass structure: one pass on the software path.
  Graphics_Hardware_BeginGraphFilter(&job, &params);
  if (ShaderAvailable != 1) job.passCount = 1;
  // 10. Passes; each reads what the previous one wrote.
  const bool clearInPlace = job.clearSource != 0 && source == destination;
  int passSource = source;
  int passDest = destination;
  int lastResult = 0;
  int passes = 0;
  for (int pass = 0; pass < job.passCount; ++pass) {
    // The job holds the caller's handles while the backend plans the pass, then the pass's own
    // handles while the body runs.
    job.source = source;
    job.destination = destination;
    // The backends plan each pass's output from its index.
    job.passIndex = pass;
    // The backend may redirect this pass's source and output. A negative result ends the loop, and
    // the call then fails.
    if (Graphics_Hardware_PrepareFilterPass(&job, &passSource, &passDest) < 0) break;
    // An output that is not a live target also ends the loop as a failure.
    if (!IsLiveTarget(passDest)) break;
    job.source = passSource;
    job.destination = passDest;
    job.passIndex = pass;
    if (blendFlag != 0) {
      lastResult = RunBlendBody(&job, params);
    } else {
      lastResult = RunFilterBody(&job, params, divisor);
      // 11. The software body clears between its read and its store; the
      // hardware result is stored by the finish step after this.
      if (clearInPlace && pass == 0 && ShaderAvailable == 1 && lastResult >= 0) {
        GraphFilter_ClearSourceArea(&job);
      }
    }
    passSource = passDest;
    ++passes;
  }
  // 12. and 13.
  Graphics_Hardware_EndGraphFilter();
  job.source = source;
  job.destination = destination;
  Graphics_Hardware_FinishGraphFilter(&job, passDest, lastResult);
  // Only a pass that could not be set up fails the call; the finish step has
  // had the last body's result.
  return passes < job.passCount ? -1 : 0;
}

// ---- Software path's shared steps ------------------------------------------

int ReadGraphToBaseImage(int graph, BASEIMAGE* image, const int* rect) {
  // rect is {x1, y1, x2, y2}, and null takes the whole graph. The back screen has no record and is
  // read through the lock.
  GraphRecord* record = nullptr;
  if (graph != kBackScreen) {
    record = Graphics_Image_LookupGraphRecord(graph, 0);
    if (record == nullptr) return -1;
  }
  int area[4] = {0, 0, 0, 0};
  if (rect != nullptr) {
    for (int i = 0; i < 4; ++i) area[i] = rect[i];
  } else if (GetGraphDimensions(graph, &area[2], &area[3]) != 0) {
    return -1;
  }
  // The image is made before any lock and released on every later failure.
  if (MakeBaseImageARGB8(area[2] - area[0], area[3] - area[1], image) != 0) return -1;
  // A graph is read by tiles only when its shared image is marked hardware.
  const bool tiled = record != nullptr && record->image != nullptr &&
                     record->image->desc.hardware != 0;
  if (!tiled) {
    BASEIMAGE locked{};
    if (Graphics_Screen_LockTargetPixels(area, &locked, graph, 0, 0, 1, 0) != 0) {
      ReleaseBaseImage(image);
      return -1;
    }
    // The locked area lands at 0, 0 and covers the whole image.
    BlitBaseImage(0, 0, locked.width, locked.height, 0, 0, &locked, image);
    Graphics_Screen_UnlockTargetPixels();
    return 0;
  }
  // A hardware graph is read tile by tile: the part of each tile inside the
  // rectangle, from the tile's texture.
  for (int index = 0; index < record->drawTileCount; ++index) {
    // Tile x and y are graph positions; textureX and textureY place the same pixels in the tile's
    // texture.
    const DrawTile& tile = record->DrawTiles()[index];
    // Intersects the tile with the area. A tile at x 256 of width 256 and an area from 300 to 400
    // give left 300, right 400, and a texture start 44 past tile.textureX.
    const int left = tile.x > area[0] ? tile.x : area[0];
    const int top = tile.y > area[1] ? tile.y : area[1];
    const int right = tile.x + tile.width < area[2] ? tile.x + tile.width : area[2];
    const int bottom = tile.y + tile.height < area[3] ? tile.y + tile.height : area[3];
    if (left >= right || top >= bottom) continue;
    const int part[4] = {tile.textureX + left - tile.x, tile.textureY + top - tile.y,
                         tile.textureX + right - tile.x, tile.textureY + bottom - tile.y};
    // The lock takes the shared image's texture tile: for a derived graph it
    // is not the draw tile's own index.
    const int texture = static_cast<int>(tile.texture - record->image->tiles);
    BASEIMAGE locked{};
    if (Graphics_Screen_LockTargetPixels(part, &locked, graph, 0, 0, 1, texture) != 0) {
      ReleaseBaseImage(image);
      return -1;
    }
    // Each tile part lands at its offset from the area's corner.
    BlitBaseImage(0, 0, locked.width, locked.height, left - area[0], top - area[1], &locked, image);
    Graphics_Screen_UnlockTargetPixels();
  }
  return 0;
}

// Releases all three images; the failure paths of PrepareImages and the Gauss filter use it.
int GraphFilter_ReleaseImages(GraphFilterJob* job) {
  ReleaseBaseImage(&job->sourceImage);
  ReleaseBaseImage(&job->blendImage);
  ReleaseBaseImage(&job->destImage);
  return 0;
}

int GraphFilter_PrepareImages(GraphFilterJob* job, int freshDestination, int width, int height,
                              const int* rect) {
  const int own[4] = {job->x1, job->y1, job->x2, job->y2};
  if (rect == nullptr) rect = own;
  // Reset before any read; a failure below releases all three images and returns -1.
  job->sourceImage = BASEIMAGE{};
  job->blendImage = BASEIMAGE{};
  job->destImage = BASEIMAGE{};
  if (ReadGraphToBaseImage(job->source, &job->sourceImage, rect) != 0) return -1;
  if (job->blendFlag != 0) {
    // The blend graph is read at the blend position, as the hardware path samples it.
    const int blendRect[4] = {job->blendX, job->blendY, job->blendX + rect[2] - rect[0],
                              job->blendY + rect[3] - rect[1]};
    if (ReadGraphToBaseImage(job->blendGraph, &job->blendImage, blendRect) != 0) {
      GraphFilter_ReleaseImages(job);
      return -1;
    }
  }
  // A non-negative width and height replace the rectangle's size as the processed size.
  const bool given = width >= 0 && height >= 0;
  job->processedWidth = given ? width : rect[2] - rect[0];
  job->processedHeight = given ? height : rect[3] - rect[1];
  int made;
  // A fresh destination is a new image of the processed size; otherwise the destination's current
  // pixels at destX, destY are read in.
  if (freshDestination != 0) {
    made = MakeBaseImageARGB8(job->processedWidth, job->processedHeight, &job->destImage);
  } else {
    const int destRect[4] = {job->destX, job->destY, job->destX + job->processedWidth,
                             job->destY + job->processedHeight};
    made = ReadGraphToBaseImage(job->destination, &job->destImage, destRect);
  }
  if (made != 0) {
    GraphFilter_ReleaseImages(job);
    return -1;
  }
  return 0;
}

int GraphFilter_StoreResult(GraphFilterJob* job) {
  ReleaseBaseImage(&job->sourceImage);
  ReleaseBaseImage(&job->blendImage);
  // Source and blend images are released first. With no destination pixels there is nothing to
  // store, and the call still returns 0.
  if (job->destImage.pixels == nullptr) return 0;
  if (job->destination == kBackScreen && GraphicsBackendKind == 0) {
    // The software renderer has no source copy mode and would draw nothing:
    // the result goes straight into the screen's pixels. The dispatcher has
    // clipped the destination area to the screen.
    const int area[4] = {job->destX, job->destY, job->destX + job->destImage.width,
                         job->destY + job->destImage.height};
    BASEIMAGE screen{};
    // If the screen cannot be locked, the result is dropped and 0 is still returned.
    if (Graphics_Screen_LockTargetPixels(area, &screen, kBackScreen, 0, 0, 0, 0) == 0) {
      BlitBaseImage(0, 0, job->destImage.width, job->destImage.height, 0, 0, &job->destImage,
                    &screen);
      Graphics_Screen_UnlockTargetPixels();
    }
  } else if (job->destination == kBackScreen) {
    // Source copy puts the result's pixels, alpha included, on the screen as
    // they are; the caller's blend mode is put back afterwards.
    int mode = 0;
    int param = 0;
    GetCurrentBlendMode(&mode, &param);
    SetBlendMode(kSourceCopyBlend, 255);
    DrawBaseImageAt(job->destX, job->destY, &job->destImage);
    SetBlendMode(mode, param);
  } else {
    // Any other destination receives the whole result image at destX, destY.
    const platform::RECT whole{0, 0, job->destImage.width, job->destImage.height};
    Graphics_Image_TransferBaseImageToGraph(&whole, job->destX, job->destY, job->destination,
                                            &job->destImage, nullptr, 0, 0, 0, 0);
  }
  ReleaseBaseImage(&job->destImage);
  return 0;
}

// Called by the dispatcher after the first hardware pass of an in-place down scale. It writes a
// same-sized image filled by FillBaseImage(0, 0, 0, 0) over the job's rectangle of the source.
int GraphFilter_ClearSourceArea(GraphFilterJob* job) {
  BASEIMAGE clear{};
  // Without the clearing image the area is left as it was.
  if (MakeBaseImageARGB8(job->x2 - job->x1, job->y2 - job->y1, &clear) != 0) return -1;
  FillBaseImage(&clear, 0, 0, 0, 0);
  // The whole clearing image goes where the rectangle lies in the graph.
  const platform::RECT whole{0, 0, clear.width, clear.height};
  Graphics_Image_TransferBaseImageToGraph(&whole, job->x1, job->y1, job->source, &clear, nullptr,
                                          0, 0, 0, 0);
  ReleaseBaseImage(&clear);
  return 0;
}

// ---- Hardware-only filters -------------------------------------------------

int ApplyBicubicFilter(GraphFilterJob* job, int width, int height) {
  // Hardware-only: without shaders the call returns 0 and changes nothing.
  if (ShaderAvailable == 1) return Graphics_Hardware_ApplyBicubicScaling(job, width, height);
  return 0;
}

int ApplyLanczos3Filter(GraphFilterJob* job, int width, int height) {
  if (ShaderAvailable == 1) return Graphics_Hardware_ApplyLanczos3Scaling(job, width, height);
  return 0;
}

int ApplySsaoFilter(GraphFilterJob* job, int depthGraph, float p1, float p2, float p3, float p4,
                    int colorCode, float colorStrength, int colorGraph) {
  if (ShaderAvailable == 1) {
    return Graphics_Hardware_ApplySSAO(job, depthGraph, p1, p2, p3, p4, colorCode, colorStrength,
                                       colorGraph);
  }
  return 0;
}

int ApplyFloatColorScaleFilter(GraphFilterJob* job, const float scale[8]) {
  if (ShaderAvailable == 1) return Graphics_Hardware_ApplyFloatColorScale(job, scale);
  return 0;
}

// ---- Public calls ----------------------------------------------------------

namespace {

// The blend position fields for the filter calls, all zero.
constexpr int kNoExtra[4] = {0, 0, 0, 0};

}  // namespace

// Filters the whole graph in place. Source and destination are the same handle, so a down scale
// takes the in-place clearing.
int ApplyGraphFilter(int graph, int type, ...) {
  int width = 0;
  int height = 0;
  if (GetGraphDimensions(graph, &width, &height) != 0) return -1;
  va_list parameters;
  va_start(parameters, type);
  const int result = RunGraphFilterOrBlend(0, graph, -1, graph, 0, type, 0, 0, width, height, 0, 0,
                                           kNoExtra, 0, 0, parameters);
  va_end(parameters);
  return result;
}

// The whole source goes to the destination at 0, 0.
int ApplyGraphFilterBlt(int source, int destination, int type, ...) {
  int width = 0;
  int height = 0;
  if (GetGraphDimensions(source, &width, &height) != 0) return -1;
  va_list parameters;
  va_start(parameters, type);
  const int result = RunGraphFilterOrBlend(0, source, -1, destination, 0, type, 0, 0, width, height,
                                           0, 0, kNoExtra, 0, 0, parameters);
  va_end(parameters);
  return result;
}

// Only this call takes a source rectangle and destination position; the dispatcher clips both.
int ApplyGraphFilterRectBlt(int source, int destination, int x1, int y1, int x2, int y2, int destX,
                            int destY, int type, ...) {
  va_list parameters;
  va_start(parameters, type);
  const int result = RunGraphFilterOrBlend(0, source, -1, destination, 0, type, x1, y1, x2, y2, 0,
                                           0, kNoExtra, destX, destY, parameters);
  va_end(parameters);
  return result;
}
