// The front end's dispatchers: every device operation goes to the backend
// that runs, with its arguments unchanged; the software renderer has no
// device, so there they do nothing.
#include <cstddef>
#include <type_traits>

#include "Direct3D9/D3D9EntryPoints.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/MaskLayer.h"
#include "Image/GraphFilter.h"
#include "Window/Window.h"
#include "Windows/ApiTable.h"

// Routes each hardware drawing, texture, render-state, shader, buffer and mask-layer operation to
// one of two function tables, chosen by GraphicsBackendKind: 1 picks the Direct3D 9 table, 2 the
// Direct3D 11 table, and any other value does no device work. Most entry points hand both
// candidate table entries to Dispatch, which switches on the kind and lets Forward make the call
// or return 0. A few functions switch on the kind themselves, because the two backends take
// different arguments there or need extra steps such as the repaint timer or dialog-box mode. The
// D3D9 table is filled during static initialization, while the D3D11 table starts zeroed here, so
// any D3D11 entry left unset makes its operation return 0.
int GraphicsBackendKind = 0;
int ShaderAvailable = 0;
GraphicsDeviceCaps GraphicsCaps{};
// Filled from the start: the vertical-blank wait serves the software
// renderer too, and start-up tries Direct3D 9 when a device answers.
D3D9BackendTable D3D9Backend = [] {
  // Value-initializing first leaves every entry the fill routine does not set as null, so Forward
  // turns that operation into a 0 result instead of a call through garbage.
  D3D9BackendTable table{};
  Graphics_D3D9_FillBackendTable(&table);
  return table;
}();
// Zero-initialized, so every entry is null until assigned; on kind 2 each unset operation quietly
// yields 0.
D3D11BackendTable D3D11Backend{};

namespace {

// A std::nullptr_t constant rather than a null function pointer of some type. That lets Forward
// see at compile time that a backend has no such operation and never form a call whose argument
// list no real entry would accept.
constexpr std::nullptr_t kNone = nullptr;

// Args are deduced by value, so each argument keeps its caller's type until the final call. For
// example, the rotated draws pass doubles in one function and floats in the other, and conversion
// to the entry's parameter types happens only there. The callee's result is converted to int.
template <typename Function, typename... Args>
int Forward(Function function, Args... args) {
  // For kNone the call branch is discarded and never instantiated. For a real function pointer the
  // null test happens at run time, so both kinds of missing entry give the same 0.
  if constexpr (std::is_null_pointer_v<Function>) {
    return 0;
  } else {
    return function != nullptr ? function(args...) : 0;
  }
}

// The operation of the backend that runs; 0 without work on the software
// renderer or for an operation the backend does not offer.
template <typename D3D9Function, typename D3D11Function, typename... Args>
int Dispatch(D3D9Function d3d9, D3D11Function d3d11, Args... args) {
  // Both table entries are read before the switch, whatever the kind. Example: with kind 2 and
  // Graphics_D3D11_FillImage still null, FillImage returns 0 without a call; with kind 0 neither
  // entry is called.
  switch (GraphicsBackendKind) {
    case 1:
      return Forward(d3d9, args...);
    case 2:
      return Forward(d3d11, args...);
    default:
      return 0;
  }
}

}  // namespace

// Both backends receive the same five arguments in the same order, including the two int pointers.
// Whatever either entry writes through them comes straight from that backend.
int Graphics_Hardware_CheckCompressedFormat(SharedImageRecord* image, int colorKind, int* convert,
                                            int alphaKind, int* alphaConvert) {
  return Dispatch(D3D9Backend.Graphics_D3D9_CheckTextureFormatSupport,
                  D3D11Backend.Graphics_D3D11_CheckImageConversion, image, colorKind, convert,
                  alphaKind, alphaConvert);
}

// The eight arguments pass through unchanged, so rect may be null here only if the chosen backend
// accepts null.
int Graphics_Hardware_TransferImageToTexture(const platform::RECT* rect, int x, int y,
                                             const BASEIMAGE* image, const BASEIMAGE* alpha,
                                             TextureTile* texture, int flags, int async) {
  return Dispatch(D3D9Backend.Graphics_D3D9_TransferImageToTexture,
                  D3D11Backend.Graphics_D3D11_TransferImageToTexture, rect, x, y, image, alpha,
                  texture, flags, async);
}

int Graphics_Hardware_MakeImageTextures(SharedImageRecord* image, int async) {
  return Dispatch(D3D9Backend.Graphics_D3D9_CreateImageTextures,
                  D3D11Backend.Graphics_D3D11_CreateImageTextures, image, async);
}

int Graphics_Hardware_FreeImageTextures(SharedImageRecord* image) {
  return Dispatch(D3D9Backend.Graphics_D3D9_ReleaseImageTextures,
                  D3D11Backend.Graphics_D3D11_ReleaseImageTextures, image);
}

int Graphics_Hardware_FillImage(GraphRecord* graph, int red, int green, int blue, int alpha,
                                int async) {
  return Dispatch(D3D9Backend.Graphics_D3D9_FillImage, D3D11Backend.Graphics_D3D11_FillImage, graph,
                  red, green, blue, alpha, async);
}

// Thirteen arguments pass in one fixed order to both backends. Reordering any parameter here must
// match both table signatures, or the call fails to compile or silently swaps same-typed values.
int Graphics_Hardware_CaptureScreenToImage(GraphRecord* dest, GraphRecord* source, int target,
                                           int surface, int mip, int sourceWidth, int sourceHeight,
                                           int left, int top, int right, int bottom, int destX,
                                           int destY) {
  return Dispatch(D3D9Backend.Graphics_D3D9_CaptureScreenToImage,
                  D3D11Backend.Graphics_D3D11_CaptureScreenToImage, dest, source, target, surface,
                  mip, sourceWidth, sourceHeight, left, top, right, bottom, destX, destY);
}

// The backend's int result is returned as it stands. On the software renderer, or with an unset
// entry, the result is 0.
int Graphics_Hardware_ReadScreenPixel(int x, int y) {
  return Dispatch(D3D9Backend.Graphics_D3D9_ReadScreenPixel,
                  D3D11Backend.Graphics_D3D11_ReadScreenPixel, x, y);
}

int Graphics_Hardware_LockDrawScreen(const platform::RECT* rect, BASEIMAGE* image, int target,
                                     GraphRecord* graph, int surface, int mip, int readOnly,
                                     int face) {
  return Dispatch(D3D9Backend.Graphics_D3D9_LockDrawScreen,
                  D3D11Backend.Graphics_D3D11_LockDrawScreen, rect, image, target, graph, surface,
                  mip, readOnly, face);
}

// On kind 2 ending a lock goes to the D3D11 entry that releases its readback texture. Neither
// entry takes arguments.
int Graphics_Hardware_UnlockDrawScreen() {
  return Dispatch(D3D9Backend.Graphics_D3D9_UnlockDrawScreen,
                  D3D11Backend.Graphics_D3D11_ReleaseReadbackTexture);
}

// Only Direct3D 9 offers this; on kind 2 the kNone slot makes it a 0 return with no work.
int Graphics_Hardware_CopyMovieFrameToImage(void* movie, GraphRecord* graph) {
  return Dispatch(D3D9Backend.Graphics_D3D9_CopyMovieFrameToImage, kNone, movie, graph);
}

// Direct3D 9 only; kinds 2 and others return 0.
int Graphics_Hardware_ReleaseSysMemPools() {
  return Dispatch(D3D9Backend.Graphics_D3D9_ReleaseSysMemPools, kNone);
}

// Direct3D 9 only; the D3D11 slot is kNone, so kind 2 returns 0.
int Graphics_Hardware_CheckDrawableImage(int targetIndex, GraphRecord* graph) {
  return Dispatch(D3D9Backend.Graphics_D3D9_CheckDrawableImage, kNone, targetIndex, graph);
}

int Graphics_Hardware_DrawImage(int x, int y, int integerCall, float fx, float fy,
                                GraphRecord* graph, GraphRecord* blend, int drawFlags,
                                int transparent) {
  return Dispatch(D3D9Backend.Graphics_D3D9_DrawImage, D3D11Backend.Graphics_D3D11_DrawImage, x, y,
                  integerCall, fx, fy, graph, blend, drawFlags, transparent);
}

int Graphics_Hardware_DrawImageStretched(int x1, int y1, int x2, int y2, int integerCall, float fx1,
                                         float fy1, float fx2, float fy2, GraphRecord* graph,
                                         GraphRecord* blend, int drawFlags, int transparent) {
  return Dispatch(D3D9Backend.Graphics_D3D9_DrawImageStretched,
                  D3D11Backend.Graphics_D3D11_DrawImageStretched, x1, y1, x2, y2, integerCall, fx1,
                  fy1, fx2, fy2, graph, blend, drawFlags, transparent);
}

// Takes doubles and passes them to the entries as doubles, while the Fast variant below takes and
// forwards floats.
int Graphics_Hardware_DrawImageRotated(double x, double y, double centerX, double centerY,
                                       double scaleX, double scaleY, double angle,
                                       GraphRecord* graph, GraphRecord* blend, int drawFlags,
                                       int transparent, int flipX, int flipY) {
  return Dispatch(D3D9Backend.Graphics_D3D9_DrawImageRotated,
                  D3D11Backend.Graphics_D3D11_DrawImageRotated, x, y, centerX, centerY, scaleX,
                  scaleY, angle, graph, blend, drawFlags, transparent, flipX, flipY);
}

int Graphics_Hardware_DrawImageRotatedFast(float x, float y, float centerX, float centerY,
                                           float scaleX, float scaleY, float angle,
                                           GraphRecord* graph, GraphRecord* blend, int drawFlags,
                                           int transparent, int flipX, int flipY) {
  return Dispatch(D3D9Backend.Graphics_D3D9_DrawImageRotatedFast,
                  D3D11Backend.Graphics_D3D11_DrawImageRotatedFast, x, y, centerX, centerY, scaleX,
                  scaleY, angle, graph, blend, drawFlags, transparent, flipX, flipY);
}

int Graphics_Hardware_DrawImageQuadF(float x1, float y1, float x2, float y2, float x3, float y3,
                                     float x4, float y4, GraphRecord* graph, GraphRecord* blend,
                                     int drawFlags, int transparent) {
  return Dispatch(D3D9Backend.Graphics_D3D9_DrawImageQuadF,
                  D3D11Backend.Graphics_D3D11_DrawImageQuadF, x1, y1, x2, y2, x3, y3, x4, y4, graph,
                  blend, drawFlags, transparent);
}

int Graphics_Hardware_DrawImageQuadsF(const TexturedQuadList* list, GraphRecord* graph,
                                      GraphRecord* blend) {
  return Dispatch(D3D9Backend.Graphics_D3D9_DrawImageQuadsF,
                  D3D11Backend.Graphics_D3D11_DrawImageQuadsF, list, graph, blend);
}

// The vertices pointer and count reach the backend unchecked, so a count of 0 or a null pointer is
// handled, if at all, by the backend entry.
int Graphics_Hardware_DrawUserVertexList2D(const VERTEX2D* vertices, int count, int primitiveType,
                                           GraphRecord* graph, int drawFlags, int transparent) {
  return Dispatch(D3D9Backend.Graphics_D3D9_DrawUserVertexList2D,
                  D3D11Backend.Graphics_D3D11_DrawUserVertexList2D, vertices, count, primitiveType,
                  graph, drawFlags, transparent);
}

int Graphics_Hardware_DrawCircle(int x, int y, int radius, uint32_t color, int fill, int adjustX,
                                 int adjustY) {
  // The D3D9 slot used here is the table's G_D3D_DrawCircle entry, not a Graphics_D3D9_ name;
  // DrawOval below follows the same pattern.
  return Dispatch(D3D9Backend.G_D3D_DrawCircle, D3D11Backend.Graphics_D3D11_DrawCircle, x, y,
                  radius, color, fill, adjustX, adjustY);
}

int Graphics_Hardware_DrawCircleThick(int x, int y, int radius, uint32_t color, int thickness) {
  return Dispatch(D3D9Backend.Graphics_D3D9_DrawCircleThick,
                  D3D11Backend.Graphics_D3D11_DrawCircleThick, x, y, radius, color, thickness);
}

int Graphics_Hardware_DrawOval(int x, int y, int radiusX, int radiusY, uint32_t color, int fill,
                               int adjustX, int adjustY) {
  return Dispatch(D3D9Backend.G_D3D_DrawOval, D3D11Backend.Graphics_D3D11_DrawOval, x, y, radiusX,
                  radiusY, color, fill, adjustX, adjustY);
}

int Graphics_Hardware_DrawOvalThick(int x, int y, int radiusX, int radiusY, uint32_t color,
                                    int thickness) {
  return Dispatch(D3D9Backend.Graphics_D3D9_DrawOvalThick,
                  D3D11Backend.Graphics_D3D11_DrawOvalThick, x, y, radiusX, radiusY, color,
                  thickness);
}

int Graphics_Hardware_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t color) {
  return Dispatch(D3D9Backend.Graphics_D3D9_DrawFilledBox,
                  D3D11Backend.Graphics_D3D11_DrawFilledBox, x1, y1, x2, y2, color);
}

int Graphics_Hardware_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t color) {
  return Dispatch(D3D9Backend.Graphics_D3D9_DrawBoxOutline,
                  D3D11Backend.Graphics_D3D11_DrawBoxOutline, x1, y1, x2, y2, color);
}

int Graphics_Hardware_DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t color) {
  return Dispatch(D3D9Backend.Graphics_D3D9_DrawLineSegment,
                  D3D11Backend.Graphics_D3D11_DrawLineSegment, x1, y1, x2, y2, color);
}

int Graphics_Hardware_DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3,
                                        uint32_t color, int fill) {
  return Dispatch(D3D9Backend.Graphics_D3D9_DrawTriangleShape,
                  D3D11Backend.Graphics_D3D11_DrawTriangleShape, x1, y1, x2, y2, x3, y3, color,
                  fill);
}

// Both the float corner array and the integer corner array are forwarded. Which one a backend
// reads is decided inside that backend.
int Graphics_Hardware_DrawQuadShapeF(const float* corners, const int* integerCorners,
                                     uint32_t color, int fill) {
  return Dispatch(D3D9Backend.Graphics_D3D9_DrawQuadShapeF,
                  D3D11Backend.Graphics_D3D11_DrawQuadShapeF, corners, integerCorners, color, fill);
}

// The rect pointer is forwarded as is, including null.
int Graphics_Hardware_ClearDrawScreen(const platform::RECT* rect) {
  return Dispatch(D3D9Backend.Graphics_D3D9_ClearDrawScreen,
                  D3D11Backend.Graphics_D3D11_ClearDrawScreen, rect);
}

int Graphics_Hardware_ApplyDrawColor() {
  return Dispatch(D3D9Backend.Graphics_D3D9_ApplyDrawColor,
                  D3D11Backend.Graphics_D3D11_ApplyDrawColor);
}

int Graphics_Hardware_ApplyDrawArea() {
  return Dispatch(D3D9Backend.Graphics_D3D9_ApplyDrawArea,
                  D3D11Backend.Graphics_D3D11_ApplyDrawArea);
}

int Graphics_Hardware_ApplyTextureFilterMode(int mode) {
  return Dispatch(D3D9Backend.Graphics_D3D9_ApplyTextureFilterMode,
                  D3D11Backend.Graphics_D3D11_ApplyTextureFilterMode, mode);
}

// Only Direct3D 9 receives the anisotropy value; on kind 2 it is dropped and 0 is returned.
int Graphics_Hardware_ApplyMaxAnisotropy(int value) {
  return Dispatch(D3D9Backend.Graphics_D3D9_ApplyMaxAnisotropy, kNone, value);
}

int Graphics_Hardware_ApplyTextureAddressUV(int modeU, int modeV, int sampler) {
  return Dispatch(D3D9Backend.Graphics_D3D9_ApplyTextureAddressUV,
                  D3D11Backend.Graphics_D3D11_ApplyTextureAddressUV, modeU, modeV, sampler);
}

int Graphics_Hardware_ApplyFogEnable(int flag) {
  return Dispatch(D3D9Backend.Graphics_D3D9_ApplyFogEnable,
                  D3D11Backend.Graphics_D3D11_ApplyFogEnable, flag);
}

int Graphics_Hardware_ApplyFogMode(int mode) {
  return Dispatch(D3D9Backend.Graphics_D3D9_ApplyFogMode, D3D11Backend.Graphics_D3D11_ApplyFogMode,
                  mode);
}

int Graphics_Hardware_ApplyFogColor(uint32_t color) {
  return Dispatch(D3D9Backend.Graphics_D3D9_ApplyFogColor,
                  D3D11Backend.Graphics_D3D11_ApplyFogColor, color);
}

int Graphics_Hardware_ApplyFogRange(float start, float end) {
  return Dispatch(D3D9Backend.Graphics_D3D9_ApplyFogRange,
                  D3D11Backend.Graphics_D3D11_ApplyFogRange, start, end);
}

int Graphics_Hardware_SetBlendImage(GraphRecord* blend, int kind, const int* parameters) {
  return Dispatch(D3D9Backend.Graphics_D3D9_SetBlendImage,
                  D3D11Backend.Graphics_D3D11_SetBlendImage, blend, kind, parameters);
}

// All seven arguments, including the previous target and the opaque extra pointer, go through
// unchanged.
int Graphics_Hardware_SetDrawTarget(int target, int surface, int mip, GraphRecord* graph,
                                    GraphRecord* previous, ShadowMapRecord* shadowMap,
                                    void* extra) {
  return Dispatch(D3D9Backend.Graphics_D3D9_SetDrawTarget,
                  D3D11Backend.Graphics_D3D11_SetDrawTarget, target, surface, mip, graph, previous,
                  shadowMap, extra);
}

int Graphics_Hardware_SetRenderTargetSlot(int slot, int target, int surface, int mip) {
  // On kind 1 the same four arguments go to the D3D9 ResolveRenderTarget entry rather than a
  // slot-setting one.
  return Dispatch(D3D9Backend.Graphics_D3D9_ResolveRenderTarget,
                  D3D11Backend.Graphics_D3D11_SetRenderTargetSlot, slot, target, surface, mip);
}

int Graphics_Hardware_RefreshTargetAlphaFlag() {
  // On kind 1 this returns the result of the D3D9 IsDrawTargetTextured entry; on kind 2 it returns
  // the D3D11 alpha-flag update's result.
  return Dispatch(D3D9Backend.Graphics_D3D9_IsDrawTargetTextured,
                  D3D11Backend.Graphics_D3D11_UpdateDrawTargetAlphaFlag);
}

int Graphics_Hardware_EnsureSubBackBuffer() {
  return Dispatch(D3D9Backend.Graphics_D3D9_EnsureSubBackBuffer,
                  D3D11Backend.Graphics_D3D11_EnsureSubBackBuffer);
}

int Graphics_Hardware_SetupDepthBuffer() {
  return Dispatch(D3D9Backend.Graphics_D3D9_SetupDepthBuffer,
                  D3D11Backend.Graphics_D3D11_SetupDepthBuffer);
}

int Graphics_Hardware_ApplyProjectionMatrix() {
  return Dispatch(D3D9Backend.Graphics_D3D9_ApplyProjectionMatrix,
                  D3D11Backend.Graphics_D3D11_ApplyProjectionMatrix);
}

int Graphics_Hardware_PassViewMatrix(const Matrix4* matrix) {
  return Dispatch(D3D9Backend.Graphics_D3D9_PassViewMatrix,
                  D3D11Backend.Graphics_D3D11_PassViewMatrix, matrix);
}

int Graphics_Hardware_PassWorldMatrix(const Matrix4* matrix) {
  // On kind 1 this uses the same D3D9 entry as ApplyWorldMatrixState below, so both world-matrix
  // calls behave alike there. Direct3D 11 keeps them as two separate entries.
  return Dispatch(D3D9Backend.Graphics_D3D9_RenderState_ApplyWorldMatrix,
                  D3D11Backend.Graphics_D3D11_PassWorldMatrix, matrix);
}

int Graphics_Hardware_ApplyViewMatrixState(const Matrix4* matrix) {
  return Dispatch(D3D9Backend.Graphics_D3D9_RenderState_ApplyViewMatrix,
                  D3D11Backend.Graphics_D3D11_RenderState_ApplyViewMatrix, matrix);
}

int Graphics_Hardware_ApplyWorldMatrixState(const Matrix4* matrix) {
  return Dispatch(D3D9Backend.Graphics_D3D9_RenderState_ApplyWorldMatrix,
                  D3D11Backend.Graphics_D3D11_RenderState_ApplyWorldMatrix, matrix);
}

int Graphics_Hardware_SetLighting(int flag) {
  return Dispatch(D3D9Backend.Graphics_D3D9_RenderState_SetLighting,
                  D3D11Backend.Graphics_D3D11_RenderState_SetLighting, flag);
}

int Graphics_Hardware_SetLightEnable(int index, int flag) {
  return Dispatch(D3D9Backend.Graphics_D3D9_SetLightEnable,
                  D3D11Backend.Graphics_D3D11_SetLightEnable, index, flag);
}

int Graphics_Hardware_SetLightState(int index, const LightParams* light) {
  return Dispatch(D3D9Backend.Graphics_D3D9_SetLightState,
                  D3D11Backend.Graphics_D3D11_SetLightState, index, light);
}

// The freeCode and async flags go through unchanged, so what happens to the code buffer is decided
// by the backend.
int Graphics_Hardware_CreateShader(int shader, int kind, const void* code, int size, int freeCode,
                                   int async) {
  return Dispatch(D3D9Backend.Graphics_D3D9_CreateShader, D3D11Backend.Graphics_D3D11_CreateShader,
                  shader, kind, code, size, freeCode, async);
}

int Graphics_Hardware_ReleaseShader(ShaderRecord* shader) {
  return Dispatch(D3D9Backend.Graphics_D3D9_ReleaseShader,
                  D3D11Backend.Graphics_D3D11_ReleaseShader, shader);
}

int Graphics_Hardware_RefreshShaderSelection() {
  // Direct3D 9 only; kind 2 returns 0.
  return Dispatch(D3D9Backend.Graphics_D3D9_RefreshShaderSelection, kNone);
}

int Graphics_Hardware_FlagShaderStateChanged() {
  return Dispatch(D3D9Backend.Graphics_D3D9_MarkShaderStateChanged,
                  D3D11Backend.Graphics_D3D11_MarkShaderStateChanged);
}

int Graphics_Hardware_VertexBuffer_Fill(VertexBufferRecord* buffer, int first, const void* data,
                                        int count) {
  // On kind 2 both vertex and index buffer fills share Graphics_D3D11_Buffer_UpdateRange. Its
  // first parameter must therefore accept both a VertexBufferRecord* and an IndexBufferRecord*.
  return Dispatch(D3D9Backend.Graphics_D3D9_VertexBuffer_Fill,
                  D3D11Backend.Graphics_D3D11_Buffer_UpdateRange, buffer, first, data, count);
}

int Graphics_Hardware_IndexBuffer_Fill(IndexBufferRecord* buffer, int first, const void* data,
                                       int count) {
  return Dispatch(D3D9Backend.Graphics_D3D9_IndexBuffer_Fill,
                  D3D11Backend.Graphics_D3D11_Buffer_UpdateRange, buffer, first, data, count);
}

int Graphics_Hardware_IndexBuffer_Release(IndexBufferRecord* buffer) {
  return Dispatch(D3D9Backend.Graphics_D3D9_IndexBuffer_Release,
                  D3D11Backend.Graphics_D3D11_IndexBuffer_Release, buffer);
}

int Graphics_Hardware_ReleaseShadowMap(ShadowMapRecord* shadowMap) {
  return Dispatch(D3D9Backend.Graphics_D3D9_ReleaseShadowMap,
                  D3D11Backend.Graphics_D3D11_ReleaseShadowMap, shadowMap);
}

// Runs only on kind 1. It releases idle surfaces first, then idle textures; the surface call's
// result is discarded and the texture call's result is returned.
int Graphics_Hardware_ReleaseIdleTempObjects() {
  if (GraphicsBackendKind != 1) return 0;
  Forward(D3D9Backend.Graphics_D3D9_ReleaseIdleSysMemSurfaces);
  return Forward(D3D9Backend.Graphics_D3D9_ReleaseIdleSysMemTextures);
}

int Graphics_Hardware_FlushVertexBatch(int post) {
  switch (GraphicsBackendKind) {
    case 1:
      return Forward(D3D9Backend.Graphics_D3D9_FlushVertexBatch, post);
    case 2:
      // The D3D11 entry takes an extra leading argument, given as -1 here, before post; the D3D9
      // entry gets post alone.
      return Forward(D3D11Backend.Graphics_D3D11_FlushVertexBatch, -1, post);
    default:
      return 0;
  }
}

int Graphics_Hardware_ResetDeviceState() {
  // A new device has none of the filters' programs or lookup graph.
  if (GraphicsBackendKind == 1 || GraphicsBackendKind == 2) ResetGraphFilterShaderHandles();
  switch (GraphicsBackendKind) {
    case 1:
      // The D3D9 initializer's result is discarded and 0 is always returned, whereas on kind 2 the
      // D3D11 initializer's result is passed back.
      if (D3D9Backend.Graphics_D3D9_RenderState_Initialize != nullptr) {
        D3D9Backend.Graphics_D3D9_RenderState_Initialize();
      }
      return 0;
    case 2:
      return Forward(D3D11Backend.Graphics_D3D11_RenderState_Initialize);
    default:
      return 0;
  }
}

int Graphics_Hardware_ApplyAddColor(int red, int green, int blue) {
  switch (GraphicsBackendKind) {
    case 1:
      // The D3D9 entry takes no color. Example: ApplyAddColor(10, 20, 30) on kind 1 calls it with
      // no arguments, and only kind 2 receives 10, 20 and 30.
      return Forward(D3D9Backend.Graphics_D3D9_ApplyAddColor);
    case 2:
      return Forward(D3D11Backend.Graphics_D3D11_ApplyAddColor, red, green, blue);
    default:
      return 0;
  }
}

int Graphics_Hardware_ApplyTextureTransform(int use, const Matrix4* matrix, int sampler) {
  switch (GraphicsBackendKind) {
    case 1:
      // Only the D3D9 entry receives sampler; on kind 2 the sampler argument is dropped.
      return Forward(D3D9Backend.Graphics_D3D9_ApplyTextureTransform, use, matrix, sampler);
    case 2:
      return Forward(D3D11Backend.Graphics_D3D11_ApplyTextureTransform, use, matrix);
    default:
      return 0;
  }
}

int Graphics_Hardware_AfterSetDrawTarget(int target) {
  switch (GraphicsBackendKind) {
    case 1:
      return Forward(D3D9Backend.Graphics_D3D9_AfterSetDrawTarget, target);
    case 2:
      return Forward(D3D11Backend.Graphics_D3D11_AfterSetDrawTarget, target);
    default:
      // Software draws into the front screen reach the window only through
      // this timer's repaints. Without a main window there is nothing to
      // repaint, and a window-less timer would be a thread timer no one stops.
      if (target == -4 && GetMainWindowHwnd() != nullptr) {
        // Loads the API table before reading SetTimer. If SetTimer is still unresolved, no timer
        // starts and the call still returns 0.
        EnsureApiTableLoaded();
        if (gApiTable.SetTimer != nullptr) {
          gApiTable.SetTimer(GetMainWindowHwnd(), kFrontScreenRepaintTimerId,
                             kFrontScreenRepaintPeriodMs,
                             &Graphics_Platform_FrontScreenRepaintTimer);
        }
      }
      return 0;
  }
}

int Graphics_Hardware_ReapplyDrawState() {
  // A missing device gives -1, apart from the 0 that Dispatch yields. On the software renderer
  // IsDeviceReady is 0, so this returns -1 there too.
  if (Graphics_Hardware_IsDeviceReady() == 0) return -1;
  return Dispatch(D3D9Backend.Graphics_D3D9_ReapplyDrawState,
                  D3D11Backend.Graphics_D3D11_ReapplyDrawState);
}

int Graphics_Hardware_ReleaseUserConstantBuffer(ShaderConstantBufferRecord* buffer) {
  // Kind 1 gives -1. The kNone D3D9 slot below is never reached at run time but lets Dispatch
  // compile, and software kinds fall through to 0.
  if (GraphicsBackendKind == 1) return -1;
  return Dispatch(kNone, D3D11Backend.Graphics_D3D11_ReleaseUserConstantBuffer, buffer);
}

void Graphics_Hardware_ApplyShadowMapParams() {
  // Any result from the backend is discarded, since this function returns nothing.
  Dispatch(D3D9Backend.Graphics_D3D9_ApplyShadowMapParams,
           D3D11Backend.Graphics_D3D11_ApplyShadowMapParams);
}

void Graphics_Hardware_ApplyShadowMapTextures() {
  // On kind 2 this goes to the D3D11 entry that applies shadow-map matrices; the result is
  // discarded.
  Dispatch(D3D9Backend.Graphics_D3D9_ApplyShadowMapTextures,
           D3D11Backend.Graphics_D3D11_ApplyShadowMapMatrices);
}

int Graphics_Hardware_IsDeviceReady() {
  // Normalizes any nonzero answer to 1. Example: an entry returning 5 gives 1, while a null entry
  // or the software renderer gives 0.
  const int ready = Dispatch(D3D9Backend.D3D9_HasDevice, D3D11Backend.D3D11_HasDevice);
  return ready != 0 ? 1 : 0;
}

int SetGdiDrawingAllowed(int flag) {
  // The flag is stored whatever the backend or device, so GetGdiDrawingAllowed reports it even on
  // the software renderer.
  GraphicsSystem.gdiDrawingAllowed = flag;
  if (GraphicsBackendKind == 1 && Forward(D3D9Backend.D3D9_HasDevice) != 0) {
    // Dialog-box mode is always switched off first and switched on again only for a nonzero flag.
    // Example: flag 0 gives one call with 0; flag 3 gives a call with 0, then one with 1.
    Forward(D3D9Backend.Graphics_D3D9_SetDialogBoxMode, 0);
    if (flag != 0) Forward(D3D9Backend.Graphics_D3D9_SetDialogBoxMode, 1);
  }
  return 0;
}

int GetGdiDrawingAllowed() { return GraphicsSystem.gdiDrawingAllowed; }

void* GetDirectDrawObject() {
  // Only kind 2 and a missing entry return null here. Kind 0 still calls the D3D9 entry.
  if (GraphicsBackendKind == 2 || D3D9Backend.DDraw7_GetObject == nullptr) return nullptr;
  return D3D9Backend.DDraw7_GetObject();
}

// Mask layer.
int Mask_Hardware_SetAsideLayer() {
  return Dispatch(D3D9Backend.Mask_D3D9_SetAsideLayer, D3D11Backend.Mask_D3D11_SetAsideLayer);
}

// The new width and height go to both backends unchanged; Step2 below receives the old size
// instead.
int Mask_Hardware_CreateLayerStep1(int width, int height) {
  return Dispatch(D3D9Backend.Mask_D3D9_CreateLayerStep1, D3D11Backend.Mask_D3D11_CreateLayerStep1,
                  width, height);
}

int Mask_Hardware_CreateLayerStep2(int oldWidth, int oldHeight) {
  return Dispatch(D3D9Backend.Mask_D3D9_CreateLayerStep2, D3D11Backend.Mask_D3D11_CreateLayerStep2,
                  oldWidth, oldHeight);
}

int Mask_Hardware_BeginDraw(BracketRect rect) {
  // BracketRect is unpacked into four separate ints in left, top, right, bottom order, because
  // both backend entries take the coordinates separately. FinishDraw and UpdateImage unpack it the
  // same way.
  return Dispatch(D3D9Backend.Mask_D3D9_BeginDraw, D3D11Backend.Mask_D3D11_BeginDraw, rect.left,
                  rect.top, rect.right, rect.bottom);
}

int Mask_Hardware_FinishDraw(BracketRect rect) {
  return Dispatch(D3D9Backend.Mask_D3D9_FinishDraw, D3D11Backend.Mask_D3D11_FinishDraw, rect.left,
                  rect.top, rect.right, rect.bottom);
}

int Mask_Hardware_Fill(int value) {
  // The fill value reaches the backend unchanged, with no range check here.
  return Dispatch(D3D9Backend.Mask_D3D9_Fill, D3D11Backend.Mask_D3D11_Fill, value);
}

int Mask_Hardware_ReleaseLayer() {
  return Dispatch(D3D9Backend.Mask_D3D9_ReleaseLayer, D3D11Backend.Mask_D3D11_ReleaseLayer);
}

int Mask_Hardware_ApplyUse() {
  return Dispatch(D3D9Backend.Mask_D3D9_ApplyUse, D3D11Backend.Mask_D3D11_ApplyUse);
}

int Mask_Hardware_UpdateImage(BracketRect rect) {
  return Dispatch(D3D9Backend.Mask_D3D9_UpdateImage, D3D11Backend.Mask_D3D11_UpdateImage,
                  rect.left, rect.top, rect.right, rect.bottom);
}
