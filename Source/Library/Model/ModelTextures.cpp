/*
 * Makes the model layer's substitute graphs from built-in images. Three 8-row run-length TGA files
 * (white, black and a four-step toon ramp) are built at compile time by MakeTga. The gradation is
 * drawn into a base image at run time. Each created graph is recorded in a ModelLayer field
 * through KeepGraph, which watches the handle so that deleting the graph, including through device
 * loss, resets the field and lets the next call create it again.
 */
#include "Model/ModelTextures.h"

#include <array>

#include "Graphics/Graphs.h"
#include "Handle.h"
#include "Image/BaseImage.h"
#include "Model/ModelRecords.h"

namespace {

// A run-length TGA (image type 10) of identical rows, each row given as runs
// of one colour (blue, green, red[, alpha]), with the standard footer.
struct Run {
  // Pixel count of the run, from 1 to 128, because it is stored as length − 1 under the 0x80 run
  // flag.
  int length;
  // Only the first bits/8 bytes are written, so alpha is dropped for 24-bit images.
  uint8_t pixel[4];
};

// Size must equal TgaSize for the same height, run count and bits. Each row's run lengths must add
// up to width; for the toon ramp that is 4 × 64 = 256.
template <size_t Size, size_t RunCount>
constexpr std::array<uint8_t, Size> MakeTga(int width, int height, int bits,
                                            const std::array<Run, RunCount>& row) {
  std::array<uint8_t, Size> out{};
  size_t at = 0;
  out[2] = 10;
  out[12] = static_cast<uint8_t>(width & 0xFF);
  out[13] = static_cast<uint8_t>(width >> 8);
  out[14] = static_cast<uint8_t>(height & 0xFF);
  out[15] = static_cast<uint8_t>(height >> 8);
  out[16] = static_cast<uint8_t>(bits);
  out[17] = static_cast<uint8_t>(0x20 | (bits == 32 ? 8 : 0));  // top-left origin
  at = 18;
  for (int y = 0; y < height; ++y) {
    for (const Run& run : row) {
      out[at++] = static_cast<uint8_t>(0x80 | (run.length - 1));
      for (int i = 0; i < bits / 8; ++i) out[at++] = run.pixel[i];
    }
  }
  // Footer: 8 zero bytes, then the signature; the array keeps its terminating NUL, so the footer
  // is 26 bytes.
  at += 8;  // extension and developer area offsets: none
  const char signature[] = "TRUEVISION-XFILE.";
  for (char c : signature) out[at++] = static_cast<uint8_t>(c);
  return out;
}

constexpr size_t TgaSize(int height, int runsPerRow, int bits) {
  // An 18-byte header, then one packet byte plus one pixel per run, then a 26-byte footer. The
  // white image comes to 18 + 8·1·5 + 26 = 84 bytes, and the toon image to 18 + 8·4·4 + 26 = 172.
  return 18 + static_cast<size_t>(height * runsPerRow * (1 + bits / 8)) + 26;
}

constexpr Run kWhiteRun{8, {0xFF, 0xFF, 0xFF, 0xFF}};
constexpr Run kBlackRun{8, {0, 0, 0, 0}};

constexpr auto kWhiteImage = MakeTga<TgaSize(8, 1, 32)>(8, 8, 32, std::array<Run, 1>{kWhiteRun});
constexpr auto kBlackImage = MakeTga<TgaSize(8, 1, 24)>(8, 8, 24, std::array<Run, 1>{kBlackRun});
constexpr auto kToonImage = MakeTga<TgaSize(8, 4, 24)>(
    256, 8, 24,
    std::array<Run, 4>{Run{64, {0x00, 0x00, 0x00, 0}}, Run{64, {0x55, 0x55, 0x55, 0}},
                       Run{64, {0xAA, 0xAA, 0xAA, 0}}, Run{64, {0xFF, 0xFF, 0xFF, 0}}});

// Default load settings with the transparent colour on, and create settings
// for 32 bits with alpha.
LoadGraphSettings RampSettings() {
  LoadGraphSettings settings{};
  Graphics_Image_FillLoadGraphSettings(&settings);
  settings.transparentOff = 0;
  Graphics_Image_InitCreateGraphSettings(&settings.create, 32, 1, 0);
  return settings;
}

// Watched and deleted on device loss; the stored handle drops to -1 with it.
void KeepGraph(int graph, int* stored) {
  *stored = graph;
  // A failed graph is still stored as its negative value, so the caller returns it and the next
  // call tries again.
  if (graph < 0) return;
  SetHandleDeleteWatch(graph, stored);
  SetGraphDeleteOnDeviceLost(graph, 1);
}

}  // namespace

const uint8_t* MDL_BuiltInImage(ModelBuiltInImage which, size_t* size) {
  switch (which) {
    case ModelBuiltInImage::White:
      *size = kWhiteImage.size();
      return kWhiteImage.data();
    case ModelBuiltInImage::Black:
      *size = kBlackImage.size();
      return kBlackImage.data();
    // ToonRamp, and any value outside the enum, both fall through to the toon image.
    case ModelBuiltInImage::ToonRamp:
      break;
  }
  *size = kToonImage.size();
  return kToonImage.data();
}

int MDL_GetDefaultToonTexture(int which) {
  if (which != -1 && which != -2) return -1;
  int* stored = which == -1 ? &ModelLayer.toonTexture : &ModelLayer.gradationTexture;
  // A cached handle is reused; it is only non-negative while its graph is alive.
  if (*stored >= 0) return *stored;
  int graph = -1;
  if (which == -2) {
    graph = MDL_CreateGradationGraph();
  } else {
    const LoadGraphSettings settings = RampSettings();
    graph = Graphics_Image_CreateGraphFromMemImageWithParam(
        &settings, kToonImage.data(), static_cast<int>(kToonImage.size()), nullptr, 0, 0);
  }
  KeepGraph(graph, stored);
  return *stored;
}

int MDL_CreateGradationGraph() {
  BASEIMAGE image{};
  if (MakeBaseImageXRGB8(256, 8, &image) < 0) return -1;
  for (int y = 0; y < 8; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.pixels) + y * image.pitch);
    // x × 0x010101 copies x into each of the three colour bytes (0x80 becomes 0x808080) and leaves
    // the top byte zero. Rows are found through pitch, not width × 4.
    for (uint32_t x = 0; x < 256; ++x) row[x] = x * 0x010101u;
  }
  const LoadGraphSettings settings = RampSettings();
  const int graph = Graphics_Image_CreateGraphFromBaseImagesWithParam(&settings, &image, nullptr, 0);
  // The base image is released whether or not the graph was created. The returned graph is not
  // watched here; MDL_GetDefaultToonTexture stores it through KeepGraph.
  ReleaseBaseImage(&image);
  return graph;
}

int MDL_SetupNoTextureGraphs() {
  // Unlike the ramps, these are 32-bit without alpha and with the transparent colour off.
  LoadGraphSettings settings{};
  Graphics_Image_FillLoadGraphSettings(&settings);
  settings.transparentOff = 1;
  settings.colorKeyToAlpha = 0;
  Graphics_Image_InitCreateGraphSettings(&settings.create, 32, 0, 0);
  // Only what is missing is made: callers come here when one of the two was
  // deleted, and making the other again would leave its old graph behind.
  if (ModelLayer.whiteGraph < 0) {
    KeepGraph(Graphics_Image_CreateGraphFromMemImageWithParam(
                  &settings, kWhiteImage.data(), static_cast<int>(kWhiteImage.size()), nullptr, 0, 0),
              &ModelLayer.whiteGraph);
  }
  if (ModelLayer.blackGraph < 0) {
    KeepGraph(Graphics_Image_CreateGraphFromMemImageWithParam(
                  &settings, kBlackImage.data(), static_cast<int>(kBlackImage.size()), nullptr, 0, 0),
              &ModelLayer.blackGraph);
  }
  return ModelLayer.whiteGraph >= 0 && ModelLayer.blackGraph >= 0 ? 0 : -1;
}
