// The mask layer, mask images and the software half of the mask bracket.
#include "Graphics/MaskLayer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "AsyncLoad.h"
#include "FilePath.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Image/BaseImage.h"
#include "Image/BlockDecode.h"
#include "Image/ColorConvert.h"
#include "Image/ImageLoad.h"
#include "Log.h"
#include "Memory.h"
#include "SoftRender/ClipRect.h"
#include "Window/CallLock.h"
#include "Window/Window.h"
#include "Window/WindowSettings.h"
#include "Windows/System.h"

// State shared by the layer, the bracket and the mask image handles; shutdown resets it to its
// zero value.
MaskLayerState MaskLayer{};

namespace {

// Each mask handle record gets at least this many bytes.
constexpr int kMaskRecordRoom = 100;
constexpr int kMaskHandleCount = 0x8000;

// Backend kind 0 draws in software into MEMIMG screens; any other kind uses the hardware mask
// steps.
bool SoftwarePath() { return GraphicsBackendKind == 0; }

// Blocks while the window is inactive, except during an activation change.
void WaitIfInactive() {
  if (GetWindowActiveState() == 0 && WindowSettings.inActivationChange == 0) WaitWhileInactive();
}

// Rows round up to a multiple of 4 bytes; width 641 gives pitch 644.
int RowPitch(int width) { return (width + 3) / 4 * 4; }

// What software draws reach when the mask does not redirect them: the draw
// target graph's image, or the screen.
MEMIMG* RealTargetImage() {
  // Only a positive target that has a software image replaces the screen.
  const int target = GraphicsDrawState.targets[0].target;
  if (target > 0) {
    if (GraphRecord* graph = Graphics_Image_LookupGraphRecord(target, 0)) {
      if (MEMIMG* image = Graphics_Image_GetSoftImage(graph)) return image;
    }
  }
  return &GraphicsSystem.mainScreen;
}

platform::RECT DrawAreaRect() {
  const int* area = GraphicsDrawState.drawArea;
  return {area[0], area[1], area[2], area[3]};
}

// The rectangle clipped to the draw area and to the layer itself.
platform::RECT ClipToLayer(BracketRect rect) {
  platform::RECT clipped{rect.left, rect.top, rect.right, rect.bottom};
  ClipRectInPlace(clipped, DrawAreaRect());
  ClipRectInPlace(clipped, platform::RECT{0, 0, MaskLayer.width, MaskLayer.height});
  return clipped;
}

bool IsEmpty(const platform::RECT& rect) { return rect.left >= rect.right || rect.top >= rect.bottom; }

// Releases the work screen only when it was made, then leaves it zeroed and marked as not made.
void FreeWork() {
  if (MaskLayer.workMade != 0) ReleaseMemImg(&MaskLayer.work);
  MaskLayer.work = MEMIMG{};
  MaskLayer.workMade = 0;
}

// Any deferred finish runs against the current draw area.
void RunPendingFinish() { Mask_FinishPendingDraw(GraphicsDrawState.drawArea); }

// ---- Mask images -----------------------------------------------------------

int FreeMaskImage(HandleHeader* header) {
  // The handle header sits at the start of the record, so the header pointer is the record
  // pointer.
  auto* record = reinterpret_cast<MaskImageRecord*>(header);
  TrackedFree(record->image);
  record->image = nullptr;
  record->imageMade = 0;
  return 0;
}

MaskImageRecord* LookupMask(int handle) {
  // Returns null before start-up and for handles of another type, without a lookup.
  if (MaskLayer.started == 0 || handle < 0 ||
      (handle & HandleTypeBits) >> HandleTypeShift != HandleTypeMask) {
    return nullptr;
  }
  return reinterpret_cast<MaskImageRecord*>(LookupHandleDataAfterLoad(handle));
}

int Mask_AllocImage(MaskImageRecord* record, int width, int height) {
  record->pitch = RowPitch(width);
  // Image rows use the same 4-byte rounding as the layer.
  const size_t bytes = static_cast<size_t>(record->pitch) * static_cast<size_t>(height);
  // A zero-sized image still gets a one-byte block, so a made image is never null; the size fields
  // are set only on success.
  record->image = static_cast<uint8_t*>(TrackedAlloc(bytes == 0 ? 1 : bytes, __FILE__, __LINE__));
  if (record->image == nullptr) return -1;
  std::memset(record->image, 0, bytes);
  record->imageMade = 1;
  record->width = width;
  record->height = height;
  return 0;
}

bool IsPlainRgb(const BASEIMAGE& image) {
  const ColorFormat& format = image.format;
  // Accepts only integer 8-bit channels with the usual red, green and blue masks and 3 or 4 bytes
  // a pixel; any other layout is first converted into such an RGB copy.
  return format.kind == 0 && format.floatFlag == 0 &&
         (format.bytesPerPixel == 3 || format.bytesPerPixel == 4) && format.redMask == 0xFF0000 &&
         format.greenMask == 0xFF00 && format.blueMask == 0xFF;
}

// The blue byte of each pixel (the first in memory) becomes the mask byte.
int Mask_CopyImageToHandle(BASEIMAGE* image, int x, int y, MaskImageRecord* mask) {
  BASEIMAGE converted{};
  const BASEIMAGE* source = image;
  if (!IsPlainRgb(*image)) {
    if (MakeBaseImageRGB8(image->width, image->height, &converted) != 0) return -1;
    if (BlitBaseImage(0, 0, image->width, image->height, 0, 0, image, &converted) != 0) {
      ReleaseBaseImage(&converted);
      return -1;
    }
    source = &converted;
  }
  const int bytesPerPixel = source->format.bytesPerPixel;
  // Rows and columns stop at the smaller of the mask's size and what the source has past the
  // offset.
  const int rows = std::min(mask->height, source->height - y);
  const int columns = std::min(mask->width, source->width - x);
  for (int row = 0; row < rows; ++row) {
    const auto* from = static_cast<const uint8_t*>(source->pixels) +
                       static_cast<ptrdiff_t>(row + y) * source->pitch +
                       static_cast<ptrdiff_t>(x) * bytesPerPixel;
    uint8_t* to = mask->image + static_cast<ptrdiff_t>(row) * mask->pitch;
    for (int column = 0; column < columns; ++column) to[column] = from[column * bytesPerPixel];
  }
  if (source == &converted) ReleaseBaseImage(&converted);
  return 0;
}

int Mask_LoadImageToHandle(int handle, const char16_t* path) {
  // The handle is checked before the file is read, so a handle that is gone skips the decode.
  if (LookupHandleData(handle) == nullptr) return -1;
  BASEIMAGE image{};
  if (LoadImageToBaseImageW(path, nullptr, 0, 0, 0, 0, 0, &image, nullptr, nullptr) != 0) return -1;
  // A non-zero format kind is decoded out of its block form before the copy.
  if (image.format.kind != 0 && DecodeDXTBaseImage(&image, 1) != 0) {
    ReleaseBaseImage(&image);
    return -1;
  }
  auto* record = reinterpret_cast<MaskImageRecord*>(LookupHandleData(handle));
  int result = -1;
  if (record != nullptr && Mask_AllocImage(record, image.width, image.height) == 0) {
    // Success returns the handle itself, which the callers compare against.
    result = Mask_CopyImageToHandle(&image, 0, 0, record) == 0 ? handle : -1;
  }
  ReleaseBaseImage(&image);
  return result;
}

void Mask_LoadASyncBody(ASyncLoadRequest* request) {
  const unsigned char* parameters = ASyncLoadParameters(request);
  int offset = 0;
  // Parameters are read in the order they were packed: the handle, then the path.
  const int handle = UnpackASyncInt(parameters, &offset);
  const char16_t* path = UnpackASyncString(parameters, &offset);
  const int result = Mask_LoadImageToHandle(handle, path);
  {
    // The result is stored under the mask type's lock, and a failed load marks the handle for
    // deletion once the load ends.
    CsHold hold(&HandleTypeTable[HandleTypeMask].lock, __FILE__, __LINE__);
    if (HandleHeader* header = LookupHandleData(handle)) {
      header->asyncResult = result < 0 ? -1 : 0;
      if (result < 0) header->deleteAfterLoad = 1;
    }
  }
  EndHandleASyncLoad(handle);
}

int Mask_LoadBase(const char16_t* path, int async) {
  if (MaskLayer.started == 0) return -1;
  WaitIfInactive();
  const int handle = AllocHandle(HandleTypeMask, async, -1);
  if (handle == -1) return -1;
  if (async != 0) {
    char16_t full[1024];
    // The full path is built when the request is queued, so the worker gets the path as it was
    // resolved then.
    BuildFullPath(path, full, sizeof(full), nullptr);
    const bool queued = QueueHandleASyncRequest(handle, &Mask_LoadASyncBody, [&](void* block, int* offset) {
      PackASyncInt(block, offset, handle);
      PackASyncString(block, offset, full);
    });
    if (queued) return handle;
  } else if (Mask_LoadImageToHandle(handle, path) == handle) {
    return handle;
  }
  // A failed queue and a failed load both free the handle and return -1.
  FreeHandle(handle, 0, nullptr);
  return -1;
}

// ---- Software bracket ------------------------------------------------------

// A row of the open pixels: a mask picks each pixel and every pixel is stored
// (a protected one keeps its value), so the loop runs as vector code.
template <typename Pixel>
void CopyOpenRow(const uint8_t* __restrict layer, Pixel* __restrict to, const Pixel* __restrict from,
                 ptrdiff_t left, ptrdiff_t right) {
  for (ptrdiff_t x = left; x < right; ++x) {
    // open is all ones where the layer byte is 0 and all zeros elsewhere; for 16-bit pixels a
    // layer byte of 0 gives 0 - 1 = 0xFFFF and takes the work pixel, while 5 gives 0 and keeps the
    // target's.
    const auto open = static_cast<Pixel>(0 - static_cast<Pixel>(layer[x] == 0));
    to[x] = static_cast<Pixel>((from[x] & open) | (to[x] & ~open));
  }
}

template <typename Pixel>
void CopyOpenPixels(MEMIMG* target, const platform::RECT& rect) {
  const MEMIMG& work = MaskLayer.work;
  const int targetPitch = target->base->pitch;
  const int workPitch = work.base->pitch;
  // Layer, work and target rows are read at the same coordinates, so the rectangle has to lie
  // inside all three.
  for (int y = rect.top; y < rect.bottom; ++y) {
    const uint8_t* layer = MaskLayer.buffer + static_cast<ptrdiff_t>(y) * MaskLayer.pitch;
    auto* to = reinterpret_cast<Pixel*>(target->pixels + static_cast<ptrdiff_t>(y) * targetPitch);
    const auto* from =
        reinterpret_cast<const Pixel*>(work.pixels + static_cast<ptrdiff_t>(y) * workPitch);
    CopyOpenRow(layer, to, from, rect.left, rect.right);
  }
}

}  // namespace

// ---- Start-up --------------------------------------------------------------

int Mask_StartUp() {
  // A second start-up fails; the record size is the larger of the record and kMaskRecordRoom.
  if (MaskLayer.started != 0) return -1;
  RegisterHandleType(HandleTypeMask, static_cast<int>(std::max<size_t>(sizeof(MaskImageRecord), kMaskRecordRoom)),
                     kMaskHandleCount, nullptr, &FreeMaskImage, nullptr, u"Mask");
  MaskLayer.started = 1;
  return 0;
}

int Mask_ShutDown() {
  if (MaskLayer.started == 0) return -1;
  // The layer goes first, then the images and the handle type, and the state is reset last.
  DeleteMaskLayer();
  DeleteAllMaskImages();
  UnregisterHandleType(HandleTypeMask);
  MaskLayer = MaskLayerState{};
  return 0;
}

// ---- The layer -------------------------------------------------------------

int Mask_CreateLayer(int create, int width, int height) {
  // A zero create asks for nothing and succeeds.
  if (create == 0) return 0;
  uint8_t* oldBuffer = nullptr;
  MEMIMG oldWork{};
  int oldWorkMade = 0;
  const int oldWidth = MaskLayer.width;
  const int oldHeight = MaskLayer.height;
  const int oldPitch = MaskLayer.pitch;
  bool grown = false;
  if (MaskLayer.buffer != nullptr) {
    // The layer never shrinks: each size is the larger of the request and the current one.
    width = std::max(width, MaskLayer.width);
    height = std::max(height, MaskLayer.height);
    if (width > MaskLayer.width || height > MaskLayer.height) {
      grown = true;
      // On growth the old buffer and work screen are held aside and the hardware textures set
      // aside, to be copied into the new ones further down.
      oldBuffer = MaskLayer.buffer;
      oldWork = MaskLayer.work;
      oldWorkMade = MaskLayer.workMade;
      MaskLayer.buffer = nullptr;
      MaskLayer.work = MEMIMG{};
      MaskLayer.workMade = 0;
      Mask_Hardware_SetAsideLayer();
    }
  }
  if (MaskLayer.buffer == nullptr) {
    const int pitch = RowPitch(width);
    const size_t bytes = static_cast<size_t>(std::max(pitch, 0)) * static_cast<size_t>(std::max(height, 0));
    auto* buffer = static_cast<uint8_t*>(TrackedAlloc(bytes == 0 ? 1 : bytes, __FILE__, __LINE__));
    if (buffer == nullptr) {
      // The old layer stays as it was.
      if (grown) {
        MaskLayer.buffer = oldBuffer;
        MaskLayer.work = oldWork;
        MaskLayer.workMade = oldWorkMade;
      }
      return -1;
    }
    // A new layer starts all zero, which the software finish treats as open everywhere.
    std::memset(buffer, 0, bytes);
    MaskLayer.buffer = buffer;
    MaskLayer.pitch = pitch;
  }
  MaskLayer.width = width;
  MaskLayer.height = height;

  int result = 0;
  if (SoftwarePath()) {
    // A work screen at the layer's size is made only when it is missing or invalid.
    if (MaskLayer.workMade == 0 || IsMemImgValid(&MaskLayer.work) == 0) {
      MaskLayer.work = MEMIMG{};
      // The screen's own pixel kind, so the finish copies pixels as they are.
      const MEMIMG& screen = GraphicsSystem.mainScreen;
      const int kind = IsMemImgValid(&screen) != 0 ? screen.base->pixelKind : -1;
      if (MakeMemImg(&MaskLayer.work, width, height, kind) != 0) {
        LogAddUtf16(u"マスク用 MEMIMG の作成に失敗しました\n");
        result = -1;
      } else {
        MaskLayer.workMade = 1;
      }
    }
  } else if (Mask_Hardware_CreateLayerStep1(width, height) != 0) {
    result = -1;
  }

  // The old layer's bytes move over even when the work screen or the device
  // resources could not be made, so nothing is lost or leaked.
  if (grown) {
    // Each old row is copied into the new pitch, oldWidth bytes per row, so a 640-wide layer's
    // rows land at the start of 1024-byte rows.
    for (int row = 0; row < oldHeight; ++row) {
      std::memcpy(MaskLayer.buffer + static_cast<ptrdiff_t>(row) * MaskLayer.pitch,
                  oldBuffer + static_cast<ptrdiff_t>(row) * oldPitch, static_cast<size_t>(oldWidth));
    }
    TrackedFree(oldBuffer);
    if (SoftwarePath()) {
      if (oldWorkMade != 0) {
        // The old work screen's pixels go to the new one's top-left, and the old one is released
        // even when no new one was made.
        if (MaskLayer.workMade != 0) CopyMemImgRect(&MaskLayer.work, &oldWork, nullptr, 0, 0);
        ReleaseMemImg(&oldWork);
      }
    } else if (result == 0 && Mask_Hardware_CreateLayerStep2(oldWidth, oldHeight) != 0) {
      result = -1;
    }
  }
  return result;
}

int CreateMaskLayer() {
  if (MaskLayer.started == 0) return -1;
  WaitIfInactive();
  // The layer takes the screen's size, and active follows whatever use was last set.
  Mask_CreateLayer(1, GraphicsScreen.width, GraphicsScreen.height);
  MaskLayer.created = 1;
  MaskLayer.active = MaskLayer.use;
  SetMaskLayerEnabled(1);
  return 0;
}

int Mask_ReleaseLayerResources() {
  TrackedFree(MaskLayer.buffer);
  MaskLayer.buffer = nullptr;
  FreeWork();
  Mask_Hardware_ReleaseLayer();
  return 0;
}

int DeleteMaskLayer() {
  if (MaskLayer.started == 0) return -1;
  // Enabling needs the buffer, so the switch-off is made only while the buffer still exists.
  if (MaskLayer.use != 0 && MaskLayer.buffer != nullptr) SetMaskLayerEnabled(0);
  MaskLayer.use = 0;
  Mask_ReleaseLayerResources();
  MaskLayer.created = 0;
  MaskLayer.active = 0;
  // A software draw must not be left pointing at the freed work screen.
  if (SoftwarePath() && GraphicsSystem.softwareTarget == &MaskLayer.work) {
    GraphicsSystem.softwareTarget = RealTargetImage();
  }
  return 0;
}

void Mask_ResetDrawState() {
  // A draw state reset drops any deferred finish and the bracket nesting, and rebuilds active from
  // use and created.
  MaskLayer.active = MaskLayer.use != 0 && MaskLayer.created != 0 ? 1 : 0;
  MaskLayer.pendingFinish = 0;
  MaskLayer.nesting = 0;
}

int SetMaskLayerEnabled(int on) {
  if (MaskLayer.started == 0 || MaskLayer.buffer == nullptr) return -1;
  // A deferred finish runs before the switch, under the state it was drawn in.
  RunPendingFinish();
  MaskLayer.use = on;
  // use records the request; active also needs a created layer.
  MaskLayer.active = on != 0 && MaskLayer.created != 0 ? 1 : 0;
  if (!SoftwarePath()) {
    Mask_Hardware_ApplyUse();
  } else {
    // Software draws go to the work screen only while the layer is active and its work screen is
    // made.
    GraphicsSystem.softwareTarget =
        MaskLayer.active != 0 && MaskLayer.workMade != 0 ? &MaskLayer.work : RealTargetImage();
  }
  return 0;
}

// Returns the requested use, which can be set while active is 0.
int IsMaskLayerActive() { return MaskLayer.use; }

int FillMaskLayer(int value) {
  if (MaskLayer.started == 0 || MaskLayer.buffer == nullptr) return -1;
  WaitIfInactive();
  // Only the rows down to the draw target's height, within the layer, are filled, each across the
  // full pitch.
  const int rows = std::clamp(GraphicsDrawState.targetHeight, 0, MaskLayer.height);
  std::memset(MaskLayer.buffer, value != 0 ? 0xFF : 0,
              static_cast<size_t>(MaskLayer.pitch) * static_cast<size_t>(rows));
  Mask_Hardware_Fill(value);
  return 0;
}

int DrawMaskToLayer(int x, int y, int mask, int mode) {
  MaskImageRecord* record = LookupMask(mask);
  if (record == nullptr) return -1;
  if (MaskLayer.buffer == nullptr || record->image == nullptr) return 0;
  const platform::RECT rect = ClipToLayer(
      BracketRect{x, y, x + record->width, y + record->height});
  if (IsEmpty(rect)) return 0;
  const int width = rect.right - rect.left;
  for (int row = rect.top; row < rect.bottom; ++row) {
    uint8_t* to = MaskLayer.buffer + static_cast<ptrdiff_t>(row) * MaskLayer.pitch + rect.left;
    // Source offsets come from the unclipped position: x = -10 clips rect.left to 0 and reads from
    // image column 10.
    const uint8_t* from = record->image + static_cast<ptrdiff_t>(row - y) * record->pitch +
                          (rect.left - x);
    // Mode 0 keeps the bytes set in both, 1 adds the image's, and 2 copies it; any other mode
    // changes nothing, but the hardware update still runs.
    switch (mode) {
      case 0:
        for (int column = 0; column < width; ++column) to[column] &= from[column];
        break;
      case 1:
        for (int column = 0; column < width; ++column) to[column] |= from[column];
        break;
      case 2:
        std::memcpy(to, from, static_cast<size_t>(width));
        break;
      default:
        break;
    }
  }
  // The changed rectangle is pushed to the hardware mask image.
  Mask_Hardware_UpdateImage(BracketRect{rect.left, rect.top, rect.right, rect.bottom});
  return 0;
}

int Mask_RecreateLayer() {
  if (MaskLayer.started == 0) return -1;
  // The created flag doubles as the create request, so only a layer that exists is remade, at the
  // draw target's size.
  Mask_CreateLayer(MaskLayer.created, GraphicsDrawState.targetWidth, GraphicsDrawState.targetHeight);
  if (MaskLayer.use != 0) SetMaskLayerEnabled(1);
  return 0;
}

void Mask_DeferFinish() { MaskLayer.pendingFinish = 1; }

int Mask_FinishPendingDraw(const int area[4]) {
  if (MaskLayer.pendingFinish == 0) return 0;
  // The pending flag is cleared even when the layer has become inactive, which drops that finish.
  if (MaskLayer.active != 0) Mask_FinishDraw(BracketRect{area[0], area[1], area[2], area[3]});
  MaskLayer.pendingFinish = 0;
  return 0;
}

// ---- The bracket -----------------------------------------------------------

int Mask_BeginDraw(BracketRect rect) {
  RunPendingFinish();
  // Only the outermost begin acts; nested begins just count.
  if (MaskLayer.nesting++ != 0) return 0;
  const platform::RECT clipped = ClipToLayer(rect);
  const BracketRect area{clipped.left, clipped.top, clipped.right, clipped.bottom};
  if (!SoftwarePath()) {
    Mask_Hardware_BeginDraw(area);
  } else if (MaskLayer.active != 0 && MaskLayer.workMade != 0 && !IsEmpty(clipped)) {
    // The work screen's rectangle is refreshed from the real target, so masked draws start from
    // what is already there.
    CopyMemImgRect(&MaskLayer.work, RealTargetImage(), &clipped, clipped.left, clipped.top);
  }
  return 0;
}

int Mask_FinishDraw(BracketRect rect) {
  // A finish without its begin leaves the count alone.
  if (MaskLayer.nesting == 0) return 0;
  // Only the finish that brings nesting back to 0 composes.
  if (MaskLayer.nesting-- != 1) return 0;
  const platform::RECT clipped = ClipToLayer(rect);
  if (IsEmpty(clipped)) return 0;
  if (!SoftwarePath()) {
    Mask_Hardware_FinishDraw(BracketRect{clipped.left, clipped.top, clipped.right, clipped.bottom});
    return 0;
  }
  if (MaskLayer.active == 0 || MaskLayer.workMade == 0 || MaskLayer.buffer == nullptr) return 0;
  MEMIMG* target = RealTargetImage();
  if (IsMemImgValid(target) == 0 || IsMemImgValid(&MaskLayer.work) == 0) return 0;
  platform::RECT inside = clipped;
  ClipRectInPlace(inside, platform::RECT{0, 0, target->width, target->height});
  // Pixels are copied only between equal pixel sizes, and only 2- and 4-byte pixels are composed;
  // any other size leaves the drawing in the work screen alone.
  if (IsEmpty(inside) || MemImgBytesPerPixel(*target) != MemImgBytesPerPixel(MaskLayer.work)) {
    return 0;
  }
  switch (MemImgBytesPerPixel(*target)) {
    case 2: CopyOpenPixels<uint16_t>(target, inside); break;
    case 4: CopyOpenPixels<uint32_t>(target, inside); break;
    default: break;
  }
  return 0;
}

// ---- Mask images -----------------------------------------------------------

int LoadMaskImageFromFile(const char* path) {
  char16_t* wide = Graphics_Image_WidenFileName(path);
  if (wide == nullptr) return -1;
  // Loads asynchronously when the global async setting is on.
  const int result = Mask_LoadBase(wide, IsASyncLoadOn());
  TrackedFree(wide);
  return result;
}

int GetMaskImageSize(int* width, int* height, int mask) {
  MaskImageRecord* record = LookupMask(mask);
  if (record == nullptr) return -1;
  // Either output may be null.
  if (width != nullptr) *width = record->width;
  if (height != nullptr) *height = record->height;
  return 0;
}

int DeleteAllMaskImages() {
  if (MaskLayer.started == 0) return -1;
  // Fails before start-up.
  DeleteHandlesOfType(HandleTypeMask, nullptr);
  return 0;
}
