// The Direct3D 11 backend's state-passing entry points and its table.
#include "Direct3D11/D3D11EntryPoints.h"

#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11Buffer.h"
#include "Direct3D11/D3D11ConstantBuffer.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11DrawSetup.h"
#include "Direct3D11/D3D11ImageDraw.h"
#include "Direct3D11/D3D11Mask.h"
#include "Direct3D11/D3D11Present.h"
#include "Direct3D11/D3D11Screen.h"
#include "Direct3D11/D3D11Shapes.h"
#include "Direct3D11/D3D11StartUp.h"
#include "Direct3D11/D3D11Texture.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Model/ModelHooks.h"

using namespace platform;

namespace {

// Draws the pending vertex batch and then the pending model draw. It is called before a shared
// constant is rewritten, so that draws already queued are issued before the new value is written.
void FlushPending() {
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
}

// Adapters from the table's forms to the backend's own.
int DrawImage(int x, int y, int integerCall, float fx, float fy, GraphRecord* graph,
              GraphRecord* blend, int, int transparent) {
  // The table passes integerCall third, but the backend takes it last, after transparent; the
  // unnamed eighth argument is dropped.
  return Graphics_D3D11_DrawImage(x, y, fx, fy, graph, blend, transparent, integerCall);
}

int DrawImageStretched(int x1, int y1, int x2, int y2, int integerCall, float fx1, float fy1,
                       float fx2, float fy2, GraphRecord* graph, GraphRecord* blend, int,
                       int transparent) {
  // Same reordering as DrawImage: integerCall moves from fifth to last, and the unnamed int after
  // blend is not forwarded.
  return Graphics_D3D11_DrawImageStretched(x1, y1, x2, y2, fx1, fy1, fx2, fy2, graph, blend,
                                           transparent, integerCall);
}

// The front end passes the whole-pixel position first and the exact one as
// the centre.
int DrawImageRotated(double x, double y, double centerX, double centerY, double scaleX, double,
                     double angle, GraphRecord* graph, GraphRecord* blend, int, int transparent,
                     int flipX, int flipY) {
  // The static_cast truncates toward zero, so x 10.7 becomes 10 and -0.5 becomes 0. Only scaleX is
  // forwarded; the unnamed second scale and the int after blend are dropped, and the backend's
  // last argument is always 0 here.
  return Graphics_D3D11_DrawImageRotated(static_cast<int>(x), static_cast<int>(y),
                                         static_cast<float>(centerX), static_cast<float>(centerY),
                                         scaleX, angle, graph, blend, transparent, flipX, flipY,
                                         0);
}

int DrawImageRotatedFast(float x, float y, float centerX, float centerY, float scaleX, float,
                         float angle, GraphRecord* graph, GraphRecord* blend, int, int transparent,
                         int flipX, int flipY) {
  // Like DrawImageRotated, but from floats: x and y are truncated to int, the centre passes
  // through unchanged, and the last argument is 0.
  return Graphics_D3D11_DrawImageRotatedFast(static_cast<int>(x), static_cast<int>(y), centerX,
                                             centerY, scaleX, angle, graph, blend, transparent,
                                             flipX, flipY, 0);
}

int DrawImageQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                   GraphRecord* graph, GraphRecord* blend, int integerCall, int transparent) {
  // The table gives integerCall before transparent; the backend wants them the other way round.
  return Graphics_D3D11_DrawImageQuadF(x1, y1, x2, y2, x3, y3, x4, y4, graph, blend, transparent,
                                       integerCall);
}

int SetupDrawState(int flags) {
  // The int is reinterpreted bit for bit, so -1 arrives as 0xFFFFFFFF. The table expects an int
  // result, so this always returns 0.
  Graphics_D3D11_SetupDrawState(static_cast<uint32_t>(flags));
  return 0;
}

int ApplyShadowMapParams() {
  // Wraps the void call so that it fits the table's int form; always 0.
  Graphics_D3D11_ApplyShadowMapParams();
  return 0;
}

int ApplyShadowMapMatrices() {
  Graphics_D3D11_ApplyShadowMapMatrices();
  return 0;
}

}  // namespace

// Alpha is the low byte of blendParam, so 300 gives 300 & 0xFF = 44. colorScale holds red, green
// and blue as 0xRRGGBB. For example, colorScale 0x102030 with alpha 255 packs to 0xFF102030 on an
// ARGB device and to 0xFF302010 otherwise.
uint32_t Graphics_D3D11_PackDrawColor() {
  const DrawState& draw = GraphicsDrawState;
  uint32_t alpha = static_cast<uint32_t>(draw.blendParam) & 0xFF;
  // Alpha is forced to full only when both fields are 0; blend mode 0 with a nonzero
  // paramInBlendMode0 keeps the blend parameter.
  if (draw.blendMode == 0 && draw.paramInBlendMode0 == 0) alpha = 255;
  const uint32_t red = draw.colorScale >> 16 & 0xFF;
  const uint32_t green = draw.colorScale >> 8 & 0xFF;
  const uint32_t blue = draw.colorScale & 0xFF;
  // A nonzero vertexColorArgb keeps red in bits 16..23; otherwise red and blue trade places.
  return GraphicsCaps.vertexColorArgb != 0 ? alpha << 24 | red << 16 | green << 8 | blue
                                           : alpha << 24 | blue << 16 | green << 8 | red;
}

int Graphics_D3D11_ApplyAddColor(int red, int green, int blue) {
  // The flush happens before the buffer is checked, so queued draws are issued even when the pixel
  // buffer turns out to be missing and -1 is returned.
  if (D3D11_HasDevice() == 0) return -1;
  FlushPending();
  D3D11ConstantBuffer* buffer = D3D11Constants.pixelBase;
  if (buffer == nullptr) return -1;
  float* at = static_cast<float*>(buffer->data) + D3D11Layout::kAddColor;
  // Each channel is divided by 255 without clamping: 128 gives about 0.502 and 300 gives about
  // 1.176. The fourth float is always 0.
  at[0] = static_cast<float>(red) / 255.0f;
  at[1] = static_cast<float>(green) / 255.0f;
  at[2] = static_cast<float>(blue) / 255.0f;
  at[3] = 0.0f;
  // Marks the buffer changed, so that the new add colour is picked up later; the write itself is
  // only to the buffer's data.
  buffer->changed = 1;
  return 0;
}

int Graphics_D3D11_ApplyDrawColor() {
  // Only the batch's stored colour changes. Unlike the add colour, nothing is flushed here.
  D3D11Batch.drawColor = Graphics_D3D11_PackDrawColor();
  return 0;
}

int Graphics_D3D11_ApplyDrawArea() {
  DrawState& draw = GraphicsDrawState;
  const int* area = draw.drawArea;
  // drawArea is left, top, right, bottom. A zero width or height gives -1 before anything is set.
  if (D3D11_HasDevice() == 0 || area[2] == area[0] || area[3] == area[1]) return -1;
  // For example, area {0, 0, 640, 480} gives a viewport at 0,0 of 640 x 480, with depth 0..1.
  const D3D11_VIEWPORT viewport{static_cast<float>(area[0]),
                                static_cast<float>(area[1]),
                                static_cast<float>(area[2] - area[0]),
                                static_cast<float>(area[3] - area[1]),
                                0.0f,
                                1.0f};
  Graphics_D3D11_RenderState_SetViewport(&viewport);
  // The viewport is set first. projectionLoaded is then set whatever the projection call returned.
  Graphics_D3D11_ApplyProjectionMatrix();
  draw.projectionLoaded = 1;
  Graphics_D3D11_RenderState_SetScreenToClipMatrix(&draw.areaViewportInverseF);
  return 0;
}

int Graphics_D3D11_ApplyProjectionMatrix() {
  const DrawState& draw = GraphicsDrawState;
  Matrix4 matrix{};
  if (draw.in2DMode != 0) {
    // The front end's 2D projection already maps the draw area to clip space.
    matrix = draw.projection2D;
  } else {
    Matrix4 throughViewport{};
    // Outside 2D, two MatrixMultiply calls chain projectionF, viewportF and areaViewportInverseF.
    MatrixMultiply(&throughViewport, &draw.projectionF, &draw.viewportF);
    MatrixMultiply(&matrix, &throughViewport, &draw.areaViewportInverseF);
  }
  // Any negative result from the render state becomes -1; every other result becomes 0.
  return Graphics_D3D11_RenderState_SetProjectionMatrix(&matrix) < 0 ? -1 : 0;
}

int Graphics_D3D11_ApplyTextureFilterMode(int mode) {
  Graphics_D3D11_RenderState_SetDrawMode(mode);
  return 0;
}

int Graphics_D3D11_ApplyFogColor(uint32_t color) {
  Graphics_D3D11_RenderState_SetFogColor(color);
  return 0;
}

int Graphics_D3D11_ApplyFogEnable(int flag) {
  // Without a device, enable and mode are skipped but still report 0. Colour and range are
  // forwarded without that check.
  if (D3D11_HasDevice() == 0) return 0;
  Graphics_D3D11_RenderState_SetFogEnable(flag);
  return 0;
}

int Graphics_D3D11_ApplyFogMode(int mode) {
  if (D3D11_HasDevice() == 0) return 0;
  Graphics_D3D11_RenderState_SetFogMode(mode);
  return 0;
}

int Graphics_D3D11_ApplyFogRange(float start, float end) {
  Graphics_D3D11_RenderState_SetFogStartEnd(start, end);
  return 0;
}

int Graphics_D3D11_ApplyTextureAddressUV(int modeU, int modeV, int sampler) {
  // Both U and V go to the same sampler index.
  Graphics_D3D11_RenderState_SetTextureAddressU(modeU, sampler);
  Graphics_D3D11_RenderState_SetTextureAddressV(modeV, sampler);
  return 0;
}

int Graphics_D3D11_ApplyTextureTransform(int use, const Matrix4* matrix) {
  Graphics_D3D11_RenderState_SetTextureTransform(use, matrix);
  return 0;
}

int Graphics_D3D11_PassViewMatrix(const Matrix4* matrix) {
  Graphics_D3D11_RenderState_ApplyViewMatrix(matrix);
  return 0;
}

int Graphics_D3D11_PassWorldMatrix(const Matrix4* matrix) {
  Graphics_D3D11_RenderState_ApplyWorldMatrix(matrix);
  return 0;
}

int Graphics_D3D11_ReleaseBoundShaderView(ID3D11ShaderResourceView* view) {
  // A null view does nothing and is not released.
  if (view == nullptr) return 0;
  D3D11DeviceState& state = D3D11State;
  bool bound = false;
  // A view may sit in several slots; each slot holding it is unbound.
  for (int slot = 0; slot < D3D11TextureViewSlots; ++slot) {
    if (state.textureViews[slot] != view) continue;
    // The batch is drawn only once, before the first unbind, so that queued draws still see the
    // texture.
    if (!bound) Graphics_Hardware_FlushVertexBatch(0);
    bound = true;
    ID3D11ShaderResourceView* none = nullptr;
    // Without a device only the record forgets it.
    if (Graphics_D3D11_RenderState_BindTextureViews(slot, 1, &none) != 0) {
      state.textureViews[slot] = nullptr;
    }
  }
  // The blend texture is dropped only if some slot held the view and a device exists.
  if (bound && D3D11_HasDevice() != 0) Graphics_D3D11_DropBlendTexture();
  // The next draws compare textures by identity: a new texture made where
  // this one was must not pass for it.
  if (D3D11DrawSettings2D.textureView == view) Graphics_D3D11_ForgetDrawTexture();
  // The counted release happens whether or not the view was bound.
  D3D11SRV_ReleaseCounted(view);
  return 0;
}

// A count of 0 returns 0 without touching the arrays.
int Graphics_D3D11_CreatePixelShaderSet(const void* const* codes, const int* sizes,
                                        ID3D11PixelShader** shaders, int count) {
  for (int index = 0; index < count; ++index) {
    if (D3D11Dev_CreatePixelShader(codes[index], static_cast<SIZE_T>(sizes[index]), nullptr,
                                   &shaders[index]) != S_OK) {
      // On the first failure, that entry is set to nullptr and the loop stops. Shaders already
      // made stay in the array for the caller, and later entries are left unwritten.
      shaders[index] = nullptr;
      return -1;
    }
  }
  return 0;
}

// Slots whose form differs from the backend's are filled with the adapters above; the others point
// straight at the backend functions.
void Graphics_D3D11_FillEntryPoints(D3D11BackendTable* table) {
  table->Graphics_D3D11_StartUp = &Graphics_D3D11_StartUp;
  table->Graphics_D3D11_FinishStartUp = &Graphics_D3D11_FinishStartUp;
  table->Graphics_D3D11_ShutDown = &Graphics_D3D11_ShutDown;
  table->Graphics_D3D11_FlipScreen = &Graphics_D3D11_FlipScreen;
  table->Graphics_D3D11_RestoreOrChangeMode = &Graphics_D3D11_RestoreOrChangeMode;
  table->Graphics_D3D11_ReleaseAllObjects = &Graphics_D3D11_ReleaseAllObjects;
  table->Graphics_D3D11_DestroyDeviceAndResources = &Graphics_D3D11_DestroyDeviceAndResources;
  table->Graphics_D3D11_TransferImageToTexture = &Graphics_D3D11_TransferImageToTexture;
  table->Graphics_D3D11_FillImage = &Graphics_D3D11_FillImage;
  table->Graphics_D3D11_CaptureScreenToImage = &Graphics_D3D11_CaptureScreenToImage;
  table->Graphics_D3D11_ReadScreenPixel = &Graphics_D3D11_ReadScreenPixel;
  table->Graphics_D3D11_LockDrawScreen = &Graphics_D3D11_LockDrawScreen;
  table->Graphics_D3D11_ReleaseReadbackTexture = &Graphics_D3D11_ReleaseReadbackTexture;
  table->Graphics_D3D11_DrawImage = &DrawImage;
  table->Graphics_D3D11_DrawImageStretched = &DrawImageStretched;
  table->Graphics_D3D11_DrawImageRotated = &DrawImageRotated;
  table->Graphics_D3D11_DrawImageRotatedFast = &DrawImageRotatedFast;
  table->Graphics_D3D11_DrawImageQuadF = &DrawImageQuadF;
  // The quads slot is served by the textured-quad drawer.
  table->Graphics_D3D11_DrawImageQuadsF = &Graphics_D3D11_DrawTexturedQuads;
  // Shape drawing fills its own group of slots.
  Graphics_D3D11_InstallShapeDrawing(table);
  table->Graphics_D3D11_ClearDrawScreen = &Graphics_D3D11_ClearDrawScreen;
  table->Graphics_D3D11_ApplyDrawColor = &Graphics_D3D11_ApplyDrawColor;
  table->Graphics_D3D11_ApplyAddColor = &Graphics_D3D11_ApplyAddColor;
  table->Graphics_D3D11_ApplyDrawArea = &Graphics_D3D11_ApplyDrawArea;
  table->Graphics_D3D11_ApplyTextureFilterMode = &Graphics_D3D11_ApplyTextureFilterMode;
  table->Graphics_D3D11_ApplyTextureAddressUV = &Graphics_D3D11_ApplyTextureAddressUV;
  table->Graphics_D3D11_ApplyTextureTransform = &Graphics_D3D11_ApplyTextureTransform;
  table->Graphics_D3D11_ApplyFogEnable = &Graphics_D3D11_ApplyFogEnable;
  table->Graphics_D3D11_ApplyFogMode = &Graphics_D3D11_ApplyFogMode;
  table->Graphics_D3D11_ApplyFogColor = &Graphics_D3D11_ApplyFogColor;
  table->Graphics_D3D11_ApplyFogRange = &Graphics_D3D11_ApplyFogRange;
  table->Graphics_D3D11_SetBlendImage = &Graphics_D3D11_SetBlendImage;
  table->Graphics_D3D11_SetDrawTarget = &Graphics_D3D11_SetDrawTarget;
  table->Graphics_D3D11_AfterSetDrawTarget = &Graphics_D3D11_AfterSetDrawTarget;
  table->Graphics_D3D11_SetRenderTargetSlot = &Graphics_D3D11_SetRenderTargetSlot;
  table->Graphics_D3D11_UpdateDrawTargetAlphaFlag = &Graphics_D3D11_UpdateDrawTargetAlphaFlag;
  table->Graphics_D3D11_SetupDepthBuffer = &Graphics_D3D11_SetupDepthBuffer;
  table->Graphics_D3D11_ApplyProjectionMatrix = &Graphics_D3D11_ApplyProjectionMatrix;
  table->Graphics_D3D11_PassViewMatrix = &Graphics_D3D11_PassViewMatrix;
  table->Graphics_D3D11_PassWorldMatrix = &Graphics_D3D11_PassWorldMatrix;
  table->Graphics_D3D11_ReapplyDrawState = &Graphics_D3D11_ReapplyDrawState;
  table->Graphics_D3D11_ApplyShadowMapParams = &ApplyShadowMapParams;
  table->Graphics_D3D11_ApplyShadowMapMatrices = &ApplyShadowMapMatrices;
  table->Graphics_D3D11_SharedVertexBuffer_Draw = &Graphics_D3D11_SharedVertexBuffer_Draw;
  table->Graphics_D3D11_SetupDrawState = &SetupDrawState;
  // The mask steps are installed last, also by their own function.
  Mask_InstallD3D11Steps(table);
}
