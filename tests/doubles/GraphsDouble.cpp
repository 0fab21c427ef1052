/*
 * Answers the graph layer's queries with fixed values: each handle type gets the same size and
 * null callbacks, and no graph record or soft image is found. The restore handler is whatever the
 * test last set. Restores and light deletes are recorded in CallLog.
 */
#include "GraphsDouble.h"

#include <atomic>

#include "CallLog.h"
#include "Graphics/Graphs.h"

namespace {
std::atomic<DeviceRestoreHandler> handler{nullptr};

// Each handle type gets the common header and room for a record.
constexpr int kRecordBytes = 64;
}  // namespace

void SetDeviceRestoreHandlerDouble(DeviceRestoreHandler value) { handler = value; }
DeviceRestoreHandler GetDeviceRestoreHandler() { return handler; }

GraphicsHandleTypeInfo Graphics_Image_GetHandleTypeInfo(int) {
  // The size is the header plus 64 bytes for any type, and all three callbacks are null.
  return {static_cast<int>(sizeof(HandleHeader)) + kRecordBytes, nullptr, nullptr, nullptr};
}

int Graphics_Image_KeepOnDeleteAll(HandleHeader*) { return 0; }

GraphRecord* Graphics_Image_LookupGraphRecord(int, int*) { return nullptr; }

void Graphics_Image_MipLevelSize(int width, int height, int level, int* outWidth, int* outHeight) {
  // Halves each side once per level, never below 1: 10x3 at level 2 becomes 5x1, then 2x1.
  for (int step = 0; step < level; ++step) {
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
  if (outWidth != nullptr) *outWidth = width;
  if (outHeight != nullptr) *outHeight = height;
}

MEMIMG* Graphics_Image_GetSoftImage(GraphRecord*) { return nullptr; }

int Graphics_Image_RestoreAllGraphs() {
  RecordCall("Graphics_Image_RestoreAllGraphs");
  return 0;
}

int DeleteAllLights() {
  RecordCall("DeleteAllLights");
  return 0;
}

int Graphics_Light_DeleteDefaultLight() {
  RecordCall("Graphics_Light_DeleteDefaultLight");
  return 0;
}
