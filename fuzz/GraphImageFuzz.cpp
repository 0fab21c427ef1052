// Image file bytes made into graphs on the started software renderer, as a
// game's pictures are: the first byte picks a whole graph (then reloaded
// mirrored from the same bytes when a bit asks), one from a colour and an
// alpha image (two bytes give the first's size), or a graph divided into
// cells. Every graph made is drawn plainly, stretched and rotated onto the
// screen, then deleted. Movie files make movie graphs, drawn the same way.
// Pictures whose header asks for more than 512 x 512 pixels only cost time
// and are skipped. Ogg pages get their right check sums (OggRepair.h).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Graphics/GraphDraw.h"
#include "Graphics/Graphs.h"
#include "Handle.h"
#include "Image/ImageLoad.h"
#include "Sound/MovieHandle.h"
#include "fuzz/OggRepair.h"
#include "fuzz/SoftwareGraphicsFuzz.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool WorthDecoding(const uint8_t* data, size_t size) {
  if (size == 0) return false;
  ImageLoadSettings settings;
  FillImageLoadParams(&settings, 1);
  BASEIMAGE image;
  if (LoadImageToBaseImageCore(&settings, nullptr, data, size, 1, 0, 0, 0, &image, nullptr, nullptr) != 0) {
    // Not a picture: a movie, or nothing the readers know.
    return true;
  }
  const int64_t area = int64_t{image.width} * image.height;
  ReleaseBaseImage(&image);
  return area <= (int64_t{1} << 18);
}

void DrawAndDelete(int graph) {
  if (graph <= 0) return;
  Check(Graphics_Image_LookupGraphRecord(graph, 0) != nullptr);
  DrawGraphAt(3, 5, graph, 1);
  DrawGraphStretched(-4, 2, 40, 30, graph, 1);
  DrawGraphRotatedF(20.0f, 20.0f, 0.75, 0.5, graph, 1, 0, 0);
  DeleteGraphHandle(graph);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    StartSoftwareGraphics();
    SetupMovieHandleType();
    return true;
  }();
  (void)started;
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  // An exact-size copy, so reads past the image are seen.
  std::vector<uint8_t> bytes(data + 1, data + size);
  fuzz_ogg::RepairPages(bytes);
  const uint8_t* image = bytes.data();
  const int imageSize = static_cast<int>(bytes.size());
  if (!WorthDecoding(image, static_cast<size_t>(imageSize))) return 0;
  switch (mode % 3) {
    case 0: {
      const int graph = CreateGraphFromMemImage(image, imageSize, nullptr, 0, 1, 0);
      if (graph > 0 && (mode & 0x10) != 0) {
        ReloadGraphFromMemImage(image, imageSize, graph, nullptr, 0, 1, 1);
      }
      DrawAndDelete(graph);
      break;
    }
    case 1: {
      // Two bytes give the colour image's size; the alpha image follows it.
      if (imageSize < 2) return 0;
      const int colorSize = std::min(image[0] | image[1] << 8, imageSize - 2);
      const uint8_t* alpha = image + 2 + colorSize;
      const int alphaSize = imageSize - 2 - colorSize;
      if (!WorthDecoding(alpha, static_cast<size_t>(alphaSize))) return 0;
      DrawAndDelete(CreateGraphFromMemImage(image + 2, colorSize, alpha, alphaSize, 1, 0));
      break;
    }
    default: {
      const int cell = 1 + (mode >> 2 & 15);
      int handles[4] = {-1, -1, -1, -1};
      if (CreateDivGraphFromMemImage(image, imageSize, 4, 2, 2, cell, cell, handles, 1, nullptr, 0, 0) == 0) {
        for (int handle : handles) DrawAndDelete(handle);
      }
      break;
    }
  }
  return 0;
}
