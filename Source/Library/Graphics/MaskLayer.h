// The mask: mask images (handles of type 7, one byte per pixel) and the one
// mask layer, a byte per pixel of the draw target, into which mask images are
// combined. While masking is on every draw runs inside the mask bracket: the
// draw goes to a work screen that starts as a copy of the target, and the
// finish copies back only the pixels whose layer byte is 0.
#pragma once

#include <cstdint>

#include "Graphics/DrawBracket.h"
#include "Handle.h"
#include "SoftRender/MemImg.h"

// A mask image: the handle's header, then its bytes.
struct MaskImageRecord {
  HandleHeader header;
  uint8_t* image;  // pitch x height bytes, one per pixel
  int pitch;       // width rounded up to 4
  int width;
  int height;
  int imageMade;
};

// The layer and its work screen; main thread only.
struct MaskLayerState {
  int started;  // the Mask handle type is registered
  uint8_t* buffer;  // pitch x height bytes, null when there is none
  int pitch;
  int width;  // only grows
  int height;
  int created;
  int use;  // masking switched on by the caller
  int active;  // use and created: what the draw bracket tests
  int pendingFinish;  // a masked draw whose finish was put off
  int nesting;  // open begin brackets
  MEMIMG work;  // the software path's work screen
  int workMade;
};
extern MaskLayerState MaskLayer;

int Mask_StartUp();
// Deletes the mask layer and every mask handle. -1 when not started, else 0.
int Mask_ShutDown();

// The layer at the screen's size, masking switched on. -1 when not started.
int CreateMaskLayer();
// Masking off, the layer's memory and device resources freed. -1 when not
// started.
int DeleteMaskLayer();
// -1 when masking is not started or there is no layer, else 0.
int SetMaskLayerEnabled(int on);
// The use flag.
int IsMaskLayerActive();
// The whole layer protected (value non-zero) or open. -1 when not started or
// there is no layer.
int FillMaskLayer(int value);
// Combines a mask image into the layer at (x, y): mode 0 AND, 1 OR, 2 copy.
// -1 for a bad handle; 0 otherwise, also without a layer.
int DrawMaskToLayer(int x, int y, int mask, int mode);
// A new mask handle from an image file (the blue byte of each pixel), or -1.
// Queued when asynchronous loading is on.
int LoadMaskImageFromFile(const char* path);
int GetMaskImageSize(int* width, int* height, int mask);
// -1 when not started, else 0.
int DeleteAllMaskImages();

// Makes or grows the layer (create 0 does nothing). 0 or -1.
int Mask_CreateLayer(int create, int width, int height);
// Frees the layer's memory, the work screen and the device resources, keeping
// every flag.
int Mask_ReleaseLayerResources();
// After a change of the draw target's size or a device reset: the layer at
// the target's size and the use flag applied again. -1 when not started.
int Mask_RecreateLayer();
// The draw-state reset's share: masking as the caller left it (active when
// switched on and the layer exists), and no masked work in flight.
void Mask_ResetDrawState();
// Puts off the finish of the current masked draw until the next mask call,
// draw-area change or flip.
void Mask_DeferFinish();
// Finishes a put-off masked draw over the draw area (left, top, right,
// bottom) when the mask is active, and clears the pending finish. 0.
int Mask_FinishPendingDraw(const int area[4]);
// Around one draw while the mask is active. Only the outermost pair acts.
// Always 0.
int Mask_BeginDraw(BracketRect rect);
int Mask_FinishDraw(BracketRect rect);

// The mask's device side, run by the backend that draws; on the software
// renderer each returns 0 without work.
int Mask_Hardware_SetAsideLayer();
int Mask_Hardware_CreateLayerStep1(int width, int height);
int Mask_Hardware_CreateLayerStep2(int oldWidth, int oldHeight);
int Mask_Hardware_BeginDraw(BracketRect rect);
int Mask_Hardware_FinishDraw(BracketRect rect);
int Mask_Hardware_Fill(int value);
int Mask_Hardware_ReleaseLayer();
int Mask_Hardware_ApplyUse();
int Mask_Hardware_UpdateImage(BracketRect rect);
