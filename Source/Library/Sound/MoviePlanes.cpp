#include "Sound/MoviePlanes.h"

#include "Graphics/Graphs.h"
#include "Handle.h"
#include "Image/BaseImage.h"

int MakePlaneGraph(int channels, int width, int height, int* graph, void* asyncContext) {
  if (*graph != -1) return 0;
  CreateGraphSettings settings{};
  Graphics_Image_FillCreateGraphSettings(&settings);
  Graphics_Image_InitCreateGraphSettings(&settings, 32, 0, 0);
  settings.channelCount = channels;
  settings.channelBits = 8;
  const int made = Graphics_Image_MakeEmptyGraphWithParam(&settings, width, height, 0, 0, 0, 0,
                                                          asyncContext != nullptr ? 1 : 0);
  if (made == -1) return -1;
  *graph = made;
  SetHandleDeleteWatch(made, graph);
  return 0;
}

void TransferPlane(int graph, int channels, int width, int height, int pitch, uint8_t* pixels) {
  BASEIMAGE plane{};
  MakeColorFormat(&plane.format, 8 * channels, 0, 0, 0, 0, channels, 8);
  plane.width = width;
  plane.height = height;
  plane.pitch = pitch;
  plane.pixels = pixels;
  const platform::RECT whole{0, 0, width, height};
  Graphics_Image_TransferBaseImageToGraph(&whole, 0, 0, graph, &plane, nullptr, 0, 0, 0, 0);
}

void ConvertMoviePlanesToRgb(const MoviePlaneSet& planes, BASEIMAGE* image) {
  const int width = planes.yWidth < image->width ? planes.yWidth : image->width;
  const int height = planes.yHeight < image->height ? planes.yHeight : image->height;
  auto* pixels = static_cast<uint8_t*>(image->pixels);
  // A picture without colour samples has nothing to convert.
  if (planes.uvWidth <= 0 || planes.uvHeight <= 0) return;
  auto store = [](uint8_t* out, int red, int green, int blue) {
    out[0] = static_cast<uint8_t>(blue);
    out[1] = static_cast<uint8_t>(green);
    out[2] = static_cast<uint8_t>(red);
    out[3] = 255;
  };
  if (planes.uvWidth * 2 == planes.yWidth && planes.uvHeight * 2 == planes.yHeight) {
    const YuvToRgbTableSet& t = YuvToRgbTables;
    const uint8_t* clamp = ClampTable.data() + ClampTableOffset;
    // One colour sample to the pixels of a 2 x 2 block, the last row and
    // column of an odd-sized picture taking what is left of theirs.
    for (int y = 0; y < height; y += 2) {
      const uint8_t* uv = planes.uvPlane + size_t(y / 2) * planes.uvPitch;
      const int rows = y + 1 < height ? 2 : 1;
      for (int dy = 0; dy < rows; ++dy) {
        const uint8_t* luma = planes.yPlane + size_t(y + dy) * planes.yPitch;
        uint8_t* out = pixels + size_t(y + dy) * image->pitch;
        for (int x = 0; x < width; x += 2) {
          const int u = uv[x];
          const int v = uv[x + 1];
          const int red = t.vToRed[v];
          const int green = t.uToGreen[u] + t.vToGreen[v];
          const int blue = t.uToBlue[u];
          const int l0 = t.luma[luma[x]];
          store(out + 4 * x, clamp[(l0 + red) >> 14], clamp[(l0 + green) >> 14], clamp[(l0 + blue) >> 14]);
          if (x + 1 == width) break;
          const int l1 = t.luma[luma[x + 1]];
          store(out + 4 * x + 4, clamp[(l1 + red) >> 14], clamp[(l1 + green) >> 14], clamp[(l1 + blue) >> 14]);
        }
      }
    }
    return;
  }
  auto clampFloat = [](double value) {
    const int whole = static_cast<int>(value);
    return whole < 0 ? 0 : whole > 255 ? 255 : whole;
  };
  for (int y = 0; y < height; ++y) {
    const int uvRow = y / 2 < planes.uvHeight ? y / 2 : planes.uvHeight - 1;
    const uint8_t* uv = planes.uvPlane + size_t(uvRow) * planes.uvPitch;
    const uint8_t* luma = planes.yPlane + size_t(y) * planes.yPitch;
    uint8_t* out = pixels + size_t(y) * image->pitch;
    for (int x = 0; x < width; ++x) {
      const int uvColumn = x / 2 < planes.uvWidth ? x / 2 : planes.uvWidth - 1;
      const double u = uv[2 * uvColumn] - 128.0;
      const double v = uv[2 * uvColumn + 1] - 128.0;
      const double l = (luma[x] - 16) * 1.164;
      store(out + 4 * x, clampFloat(l + 1.596 * v), clampFloat(l - 0.391 * u - 0.813 * v),
            clampFloat(l + 2.018 * u));
    }
  }
}
