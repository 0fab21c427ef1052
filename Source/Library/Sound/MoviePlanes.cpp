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
