// Soft images: base images in memory under handles of type 2, independent of
// the renderer; the game captures screenshots into them.
#pragma once

#include "Handle.h"
#include "Image/BaseImage.h"

struct SoftImageRecord {
  HandleHeader header;
  BASEIMAGE image;
};

// 0, or -1 when already registered.
int InitSoftImageHandles();
// 0, or -1 when not registered. Deletes every soft image.
int EndSoftImageHandles();
int CreateSoftImageXRGB8(int width, int height);
int CaptureDrawTargetToSoftImage(int x1, int y1, int x2, int y2, int handle);
int DeleteSoftImageHandle(int handle);
int DeleteAllSoftImages();
// The soft image's record, a pending load finished first; null when invalid.
SoftImageRecord* LookupSoftImage(int handle);
