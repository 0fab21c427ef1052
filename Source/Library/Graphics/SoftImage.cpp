// Soft images: a BASEIMAGE under a typed handle.
#include "Graphics/SoftImage.h"

#include <atomic>

#include "AsyncLoad.h"
#include "Graphics/GraphicsQueries.h"
#include "Windows/System.h"

namespace {

// Set only after registration succeeds; while it is 0, LookupSoftImage refuses every handle.
int gRegistered = 0;

// The terminate callback given to RegisterHandleType; it releases the record's BASEIMAGE.
int TerminateSoftImage(HandleHeader* header) {
  ReleaseBaseImage(&reinterpret_cast<SoftImageRecord*>(header)->image);
  return 0;
}

}  // namespace

int InitSoftImageHandles() {
  if (gRegistered != 0) return -1;
  // Only the terminate callback is supplied; the other two callback slots are null.
  if (RegisterHandleType(HandleTypeSoftImage, static_cast<int>(sizeof(SoftImageRecord)), 8192,
                         nullptr, &TerminateSoftImage, nullptr, u"SoftImage") != 0) {
    return -1;
  }
  gRegistered = 1;
  return 0;
}

int EndSoftImageHandles() {
  if (gRegistered == 0) return -1;
  // Cleared before unregistering, so LookupSoftImage already returns null while the type is torn
  // down.
  gRegistered = 0;
  UnregisterHandleType(HandleTypeSoftImage);
  return 0;
}

SoftImageRecord* LookupSoftImage(int handle) {
  // A negative handle, or one whose type bits name another type, is refused without asking the
  // handle layer.
  if (gRegistered == 0 || handle < 0 ||
      (handle & HandleTypeBits) >> HandleTypeShift != HandleTypeSoftImage) {
    return nullptr;
  }
  return reinterpret_cast<SoftImageRecord*>(LookupHandleDataAfterLoad(handle));
}

int CreateSoftImageXRGB8(int width, int height) {
  const int handle = AllocHandle(HandleTypeSoftImage, 0, -1);
  if (handle == -1) return -1;
  auto* record = reinterpret_cast<SoftImageRecord*>(LookupHandleData(handle));
  // When the pixels cannot be allocated, the new handle is freed at once, so a failed create
  // leaves no handle behind.
  if (MakeBaseImageXRGB8(width, height, &record->image) != 0) {
    FreeHandle(handle, 0, nullptr);
    return -1;
  }
  return handle;
}

int CaptureDrawTargetToSoftImage(int x1, int y1, int x2, int y2, int handle) {
  SoftImageRecord* record = LookupSoftImage(handle);
  if (record == nullptr) return -1;
  // The reader's own result is returned; an unknown handle gives -1.
  return ReadDrawTargetRectToBaseImage(x1, y1, x2, y2, &record->image);
}

int DeleteSoftImageHandle(int handle) {
  if (LookupSoftImage(handle) == nullptr) return -1;
  // The async-load setting is passed through as FreeHandle's second argument.
  return FreeHandle(handle, IsASyncLoadOn(), nullptr);
}

int DeleteAllSoftImages() { return DeleteHandlesOfType(HandleTypeSoftImage, nullptr); }
