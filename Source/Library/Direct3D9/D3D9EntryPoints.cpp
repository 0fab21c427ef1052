// The Direct3D 9 backend's state-passing entry points and its table.
#include "Direct3D9/D3D9EntryPoints.h"

#include <cstring>

#include "Direct3D9/D3D9Batch.h"
#include "Direct3D9/D3D9Blend.h"
#include "Direct3D9/D3D9Caps.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9DeviceLoss.h"
#include "Direct3D9/D3D9DeviceObjects.h"
#include "Direct3D9/D3D9DirectDraw.h"
#include "Direct3D9/D3D9DrawSetup.h"
#include "Direct3D9/D3D9DrawTarget.h"
#include "Direct3D9/D3D9ImageDraw.h"
#include "Direct3D9/D3D9Present.h"
#include "Direct3D9/D3D9RenderState.h"
#include "Direct3D9/D3D9Setup.h"
#include "Direct3D9/D3D9ShaderConstant.h"
#include "Direct3D9/D3D9ShapeDraw.h"
#include "Direct3D9/D3D9StartUp.h"
#include "Direct3D9/D3D9SysMemPool.h"
#include "Direct3D9/D3D9Texture.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/MaskBackends.h"
#include "Graphics/ShaderHandles.h"
#include "Graphics/VertexRecords.h"
#include "Image/GraphFilter.h"
#include "Model/ModelHooks.h"

using namespace platform;

namespace {

// FVF codes indexed by vertex kind 0 to 9. Graphics_D3D9_SetVertexFormatForKind rejects any kind
// outside that range before it indexes here.
constexpr uint32_t kKindFvf[10] = {0x144, 0x44, 0x144, 0x2C4, 0x2C4,
                                   0x42,  0x142, 0x2D2, 0x2D2, 0x844};

// Sends the queued vertex batch first and then any pending model draw. It runs before a state
// change that draws already queued must not see.
void FlushPending() {
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
}

// Copies the bytes unchanged, with no transpose. The static_assert checks only that the sizes
// match, so the two types must also store their elements in the same order.
D3DMATRIX AsD3D(const Matrix4& matrix) {
  D3DMATRIX out{};
  static_assert(sizeof(out) == sizeof(matrix), "the two matrix layouts match");
  std::memcpy(&out, &matrix, sizeof(out));
  return out;
}

// A handle of 0 or below marks an empty slot and gives nullptr. The slot index is not
// range-checked, and the callers here pass only 0 to 2.
ShadowMapRecord* ShadowMapInSlot(int slot) {
  const int handle = GraphicsDrawState.shadowMapSlots[slot];
  return handle > 0 ? Graphics_ShadowMap_LookupRecord(handle, 0) : nullptr;
}

// Adapters from the table's forms to the backend's own.
int DrawImage(int x, int y, int integerCall, float fx, float fy, GraphRecord* graph,
              GraphRecord* blend, int, int transparent) {
  // Moves integerCall to the end of the backend's argument list and drops the unnamed int.
  return Graphics_D3D9_DrawImage(x, y, fx, fy, graph, blend, transparent, integerCall);
}

int DrawImageStretched(int x1, int y1, int x2, int y2, int integerCall, float fx1, float fy1,
                       float fx2, float fy2, GraphRecord* graph, GraphRecord* blend, int,
                       int transparent) {
  // Same reordering as DrawImage: the four float corners follow the integer ones, and integerCall
  // goes last.
  return Graphics_D3D9_DrawImageStretched(x1, y1, x2, y2, fx1, fy1, fx2, fy2, graph, blend,
                                          transparent, integerCall);
}

// The front end passes the whole-pixel position first and the exact one as
// the centre.
int DrawImageRotated(double x, double y, double centerX, double centerY, double scaleX, double,
                     double angle, GraphRecord* graph, GraphRecord* blend, int, int transparent,
                     int flipX, int flipY) {
  // The whole-pixel position is truncated toward zero, so x = 10.7 becomes 10. The second scale
  // argument is ignored, and the trailing 0 is passed as is.
  return Graphics_D3D9_DrawImageRotated(static_cast<int>(x), static_cast<int>(y),
                                        static_cast<float>(centerX), static_cast<float>(centerY),
                                        scaleX, angle, graph, blend, transparent, flipX, flipY, 0);
}

int DrawImageRotatedFast(float x, float y, float centerX, float centerY, float scaleX, float,
                         float angle, GraphRecord* graph, GraphRecord* blend, int, int transparent,
                         int flipX, int flipY) {
  // The same mapping as DrawImageRotated for float input, without the trailing argument.
  return Graphics_D3D9_DrawImageRotatedFast(static_cast<int>(x), static_cast<int>(y), centerX,
                                            centerY, scaleX, angle, graph, blend, transparent,
                                            flipX, flipY);
}

int DrawImageQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                   GraphRecord* graph, GraphRecord* blend, int integerCall, int transparent) {
  // The table passes integerCall before transparent, but the backend takes them the other way
  // round.
  return Graphics_D3D9_DrawImageQuadF(x1, y1, x2, y2, x3, y3, x4, y4, graph, blend, transparent,
                                      integerCall);
}

int DrawUserVertexList(const VERTEX2D* vertices, int count, int primitiveType, GraphRecord* graph,
                       int, int transparent) {
  // The unnamed int is dropped, and the backend's last argument is fixed at 0.
  return Graphics_D3D9_DrawUserVertexList2D(vertices, count, primitiveType, graph, transparent, 0);
}

// One tile's part of an upload: the whole-image transfer of its image,
// which clips the rectangle to the tile. Draws already batched read the
// texture as it was, so they go first. A blend graph's texture holds its
// grey in alpha, as the software renderer's blend image holds it.
int TransferTile(const RECT* rect, int x, int y, const BASEIMAGE* color, const BASEIMAGE* alpha,
                 TextureTile* tile, int flags, int async) {
  // Both flushes run before the texture is written. The async flag is passed to the vertex-batch
  // flush as well as to the transfer.
  if (D3D9_HasDevice() == 0) return -1;
  Graphics_Hardware_FlushVertexBatch(async);
  MDL_FlushPendingDraw();
  const D3D9ImageTextures* objects = Graphics_D3D9_TileTextures(tile);
  // A tile without device objects, or one whose objects have no owning image, fails with -1 and
  // transfers nothing.
  if (objects == nullptr || objects->owner == nullptr) return -1;
  // A temporary record whose only field set is the image. It lets the whole-image transfer run on
  // this tile's image.
  GraphRecord carrier{};
  carrier.image = objects->owner;
  // Bit 0 of flags, or a blend-graph image, selects 1. For example, flags = 2 on an ordinary image
  // gives redToAlpha 0 and 1 for the next argument.
  const int redToAlpha = (flags & 1) != 0 || objects->owner->desc.blendGraph != 0 ? 1 : 0;
  // The position is shifted by the tile's origin: a tile at (256, 0) with x = 10, y = 5 sends
  // (266, 5).
  return Graphics_D3D9_TransferImageToGraph(rect, tile->x + x, tile->y + y, &carrier, color, alpha,
                                            redToAlpha, (flags & 2) != 0 ? 1 : 0, 1, async);
}

// corners must hold eight floats: four x, y pairs in order. The int-pointer parameter is ignored.
int DrawQuadShape(const float* corners, const int*, uint32_t color, int fill) {
  return Graphics_D3D9_DrawQuadShapeF(corners[0], corners[1], corners[2], corners[3], corners[4],
                                      corners[5], corners[6], corners[7], color, fill);
}

// Any negative result from the render state becomes -1; everything else becomes 0.
int ApplyTextureFilterMode(int mode) { return Graphics_D3D9_RenderState_SetDrawMode(mode) < 0 ? -1 : 0; }

// The render state's result is discarded, so this always reports 0.
int ApplyMaxAnisotropy(int value) {
  Graphics_D3D9_RenderState_SetAnisotropy(value, -1);
  return 0;
}

// Both axes are set on the same sampler, and the result is always 0.
int ApplyTextureAddressUV(int modeU, int modeV, int sampler) {
  Graphics_D3D9_RenderState_SetTextureAddressU(modeU, sampler);
  Graphics_D3D9_RenderState_SetTextureAddressV(modeV, sampler);
  return 0;
}

int ApplyTextureTransform(int use, const Matrix4* matrix, int sampler) {
  // A null matrix sends an all-zero matrix, not an identity, together with the use flag.
  const D3DMATRIX converted = matrix != nullptr ? AsD3D(*matrix) : D3DMATRIX{};
  Graphics_D3D9_RenderState_SetTextureTransform(use, &converted, sampler);
  return 0;
}

// This setter and the three fog setters below forward one value each and report 0 whatever the
// render state does.
int ApplyFogEnable(int flag) {
  Graphics_D3D9_RenderState_SetFogEnable(flag);
  return 0;
}
int ApplyFogMode(int mode) {
  Graphics_D3D9_RenderState_SetFogVertexMode(mode);
  return 0;
}
int ApplyFogColor(uint32_t color) {
  Graphics_D3D9_RenderState_SetFogColor(color);
  return 0;
}
int ApplyFogRange(float start, float end) {
  Graphics_D3D9_RenderState_SetFogStartEnd(start, end);
  return 0;
}

// The matrix is dereferenced without a check, so callers must pass a non-null pointer.
int PassViewMatrix(const Matrix4* matrix) {
  const D3DMATRIX converted = AsD3D(*matrix);
  Graphics_D3D9_RenderState_ApplyViewMatrix(&converted);
  return 0;
}

int ApplyWorldMatrix(const Matrix4* matrix) {
  const D3DMATRIX converted = AsD3D(*matrix);
  Graphics_D3D9_RenderState_ApplyWorldMatrix(&converted);
  return 0;
}

// Unlike the fog setters, this returns the render state's own result.
int SetLightEnable(int index, int flag) { return Graphics_D3D9_RenderState_SetLightEnable(index, flag); }

int SetLightState(int index, const LightParams* light) {
  // A null light fails before any conversion.
  if (light == nullptr) return -1;
  D3DLIGHT9 converted{};
  // The cast keeps the number, so light->type must already use D3DLIGHTTYPE's values.
  converted.Type = static_cast<D3DLIGHTTYPE>(light->type);
  converted.Diffuse = {light->diffuse[0], light->diffuse[1], light->diffuse[2], light->diffuse[3]};
  converted.Specular = {light->specular[0], light->specular[1], light->specular[2],
                        light->specular[3]};
  converted.Ambient = {light->ambient[0], light->ambient[1], light->ambient[2], light->ambient[3]};
  converted.Position = {light->position[0], light->position[1], light->position[2]};
  converted.Direction = {light->direction[0], light->direction[1], light->direction[2]};
  converted.Range = light->range;
  converted.Falloff = light->falloff;
  converted.Attenuation0 = light->attenuation[0];
  converted.Attenuation1 = light->attenuation[1];
  converted.Attenuation2 = light->attenuation[2];
  converted.Theta = light->theta;
  converted.Phi = light->phi;
  return Graphics_D3D9_RenderState_SetLightState(index, &converted);
}

// Recomputes only the shader index. It raises no pending flags, unlike MarkShaderStateChanged.
int RefreshShaderSelection() {
  Graphics_D3D9_RefreshShaderIndex();
  return 0;
}

int MarkShaderStateChanged() {
  Graphics_D3D9_RefreshShaderIndex();
  // These are the same two flags that DrawMaskedQuad and the clearing path of
  // Graphics_D3D9_SetBlendImage raise.
  D3D9RenderState.blendStatePending = 1;
  D3D9RenderState.settingsChanged = 1;
  return 0;
}

// The mask layer's device objects, in the table's untyped forms.
int GetMaskFormats(int* colorFormat, int* alphaFormat, int* alphaBytes) {
  *colorFormat = static_cast<int>(D3D9DeviceCaps.displayFormat);
  *alphaFormat = D3DFMT_A8R8G8B8;
  *alphaBytes = 4;
  // The alpha format is always A8R8G8B8 at 4 bytes per pixel, whatever the display format is. None
  // of the three out pointers is checked.
  return 0;
}

// The table's untyped ints are cast straight to the D3D9 types, and no shared handle is passed. A
// negative result gives nullptr; otherwise the caller receives the texture untyped.
void* CreateTexture(int width, int height, int levels, int usage, int format, int pool) {
  IDirect3DTexture9* texture = nullptr;
  if (D3D9Dev_CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height),
                            static_cast<UINT>(levels), static_cast<DWORD>(usage),
                            static_cast<D3DFORMAT>(format), static_cast<D3DPOOL>(pool), &texture,
                            nullptr) < 0) {
    return nullptr;
  }
  return texture;
}

void* SurfaceLevel0(void* texture) {
  IDirect3DSurface9* surface = nullptr;
  // Only level 0 is asked for. A null texture or a failed call gives nullptr.
  if (texture == nullptr ||
      D3D9Tex_GetSurfaceLevel(static_cast<IDirect3DTexture9*>(texture), 0, &surface) < 0) {
    return nullptr;
  }
  return surface;
}

// Locks level 0 with flags 0. On failure, bits and pitch are left untouched and -1 is returned.
int LockTexture(void* texture, const RECT* rect, void** bits, int* pitch) {
  D3DLOCKED_RECT locked{};
  if (texture == nullptr ||
      D3D9Tex_LockRectAsync(static_cast<IDirect3DTexture9*>(texture), 0, &locked, rect, 0, 0) < 0) {
    return -1;
  }
  *bits = locked.pBits;
  *pitch = locked.Pitch;
  return 0;
}

int UnlockTexture(void* texture) {
  if (texture == nullptr) return -1;
  // The unlock's result is ignored, so only a null texture reports -1.
  D3D9Tex_UnlockRectAsync(static_cast<IDirect3DTexture9*>(texture), 0, 0);
  return 0;
}

int StretchSurface(void* source, const RECT* sourceRect, void* dest, const RECT* destRect,
                   int filter) {
  // Any negative result from the stretch maps to -1.
  return D3D9Dev_StretchRect(static_cast<IDirect3DSurface9*>(source), sourceRect,
                             static_cast<IDirect3DSurface9*>(dest), destRect,
                             static_cast<D3DTEXTUREFILTERTYPE>(filter)) < 0
             ? -1
             : 0;
}

int ReleaseObject(void* object) {
  // A null object is tolerated, and the result is always 0.
  if (object != nullptr) static_cast<IUnknown*>(object)->Release();
  return 0;
}

void* RenderTarget(int slot) {
  // Reads the render-state cache, not the device. Slots outside 0 to 7 give nullptr.
  return slot >= 0 && slot < 8 ? D3D9RenderState.renderTargets[slot] : nullptr;
}

int BindRenderTarget(int slot, void* surface) {
  // Binds through the render-state cache, which takes the surface before the slot.
  return Graphics_D3D9_RenderState_BindRenderTarget(static_cast<IDirect3DSurface9*>(surface), slot);
}

void* DrawTargetSurface() { return Graphics_D3D9_DrawTargetSurface(); }

// The draw target (render target 0) keeps an alpha channel.
bool DrawTargetKeepsAlpha() {
  // Uses the cached render target 0. A missing surface or a failed GetDesc counts as having no
  // alpha.
  IDirect3DSurface9* target = D3D9RenderState.renderTargets[0];
  D3DSURFACE_DESC desc{};
  if (target == nullptr || target->GetDesc(&desc) < 0) return false;
  const ColorFormat* format = Graphics_D3D9_ColorFormatOfD3DFormat(desc.Format);
  // True only when the format is known and its record gives a nonzero alpha width.
  return format != nullptr && format->alphaWidth != 0;
}

// The second pass of a masked copy: the drawn alpha, weighed by the open
// mask, added into the target's alpha alone.
void AddDrawnAlpha(TextureStageBlendDesc desc, const VERTEX_BLENDTEX_2D* vertices) {
  // desc is a copy, so the first pass's settings in the caller stay as they were. With the alpha
  // test off, every texel reaches the blend.
  desc.alphaTestEnable = 0;
  desc.alphaBlendEnable = 1;
  // With ONE, ONE and ADD, the stage result is added onto what the target already holds.
  desc.srcBlend = desc.destBlend = D3DBLEND_ONE;
  desc.blendOp = D3DBLENDOP_ADD;
  desc.stages[1].alphaArg1 = D3DTA_CURRENT;
  // Stage 1's alpha becomes the incoming alpha times one minus the mask texel's alpha. Drawn alpha
  // 0.6 over mask alpha 0 adds 0.6, and over mask alpha 1 it adds 0.
  desc.stages[1].alphaArg2 = D3DTA_TEXTURE | D3DTA_COMPLEMENT;
  desc.stages[1].alphaOp = D3DTOP_MODULATE;
  Graphics_D3D9_RenderState_SetUserBlend(&desc, 0, 0, 0);
  // Only the alpha channel is written, so the colour from the first pass stays. Afterwards, 0xF
  // turns writes back on for all four channels.
  D3D9Dev_SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_ALPHA);
  D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(VERTEX_BLENDTEX_2D));
  D3D9Dev_SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
}

// Stage 0 the screen texture, stage 1 the mask; only texels of mask alpha
// 0 pass the alpha test. That pass writes the mask's alpha (0), so on a
// target with alpha a second one, into the alpha alone, adds the drawn
// alpha where the mask is open: the target keeps the drawn pixel whole, as
// the other paths do. A target without alpha has nothing to keep.
int DrawMaskedQuad(void* screenTexture, void* imageTexture, const VERTEX_BLENDTEX_2D* vertices) {
  // Without a device, or with no vertices, it returns -1 before any state is touched. The flush
  // comes first so queued draws keep the state they were made with.
  if (D3D9_HasDevice() == 0 || vertices == nullptr) return -1;
  FlushPending();
  Graphics_D3D9_BeginSceneIfNeeded();
  // The depth-test setting is saved here and restored at the end. The copy itself runs without
  // depth testing.
  const int zEnable = D3D9RenderState.zEnable;
  Graphics_D3D9_RenderState_SetDepthTest(0);
  // Shaders and bound buffers are cleared because the draw takes its vertices from memory through
  // the FVF path.
  Graphics_D3D9_RenderState_ClearVertexShader(0);
  Graphics_D3D9_RenderState_ClearPixelShader(0);
  Graphics_D3D9_RenderState_BindVertexBuffer(nullptr, 0);
  Graphics_D3D9_RenderState_BindIndexBuffer(nullptr);
  TextureStageBlendDesc desc{};
  desc.alphaTestEnable = 1;
  // With ref 0 and EQUAL, only texels whose final alpha is exactly 0 are written.
  desc.alphaRef = 0;
  desc.alphaFunc = static_cast<int32_t>(D3DCMP_EQUAL);
  desc.textureFactor = -1;
  desc.srcBlend = desc.destBlend = desc.blendOp = -1;
  desc.srcBlendAlpha = desc.destBlendAlpha = desc.blendOpAlpha = -1;
  desc.stageCount = 2;
  // Texture pointers travel in the description as intptr_t.
  desc.stages[0] = {reinterpret_cast<intptr_t>(screenTexture), 0, 0, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                    D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1};
  desc.stages[1] = {reinterpret_cast<intptr_t>(imageTexture), 1, 0, D3DTA_TEXTURE, D3DTA_CURRENT,
                    D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_SELECTARG1};
  Graphics_D3D9_RenderState_SetUserBlend(&desc, 0, 0, 0);
  // The vertices must match the FVF of batch kind 2 and the size of VERTEX_BLENDTEX_2D.
  Graphics_D3D9_RenderState_SetVertexFVF(D3D9BatchKinds[2].fvf);
  // A two-triangle strip, so vertices must hold four entries.
  D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(VERTEX_BLENDTEX_2D));
  if (DrawTargetKeepsAlpha()) AddDrawnAlpha(desc, vertices);
  // Counted once, even when the alpha pass makes a second draw.
  GraphicsDrawState.drawCallCount += 1;
  // The copy ends its scene; drawing into the mask screen opens a new one,
  // whose first draw sets the device state up again.
  Graphics_D3D9_EndSceneIfBegun();
  Graphics_D3D9_BeginSceneIfNeeded();
  // The saved depth setting is restored, and the pending flags make the next setup reapply the
  // blend and settings that this copy replaced.
  Graphics_D3D9_RenderState_SetDepthTest(zEnable);
  D3D9RenderState.blendStatePending = 1;
  D3D9RenderState.settingsChanged = 1;
  return 0;
}

// Goes through the same conversion as PassViewMatrix.
int RenderStateApplyView(const Matrix4* matrix) { return PassViewMatrix(matrix); }

int ResolveRenderTarget(int slot, int target, int surface, int mip) {
  return Graphics_D3D9_ResolveRenderTarget(slot, target, surface, mip);
}

int SetDrawTarget(int target, int surface, int mip, GraphRecord* graph, GraphRecord* previous,
                  ShadowMapRecord* shadowMap, void* extra) {
  return Graphics_D3D9_SetDrawTarget(target, surface, mip, graph, previous, shadowMap, extra);
}

}  // namespace

int Graphics_D3D9_ApplyFogEnableSetting() {
  const int setting = GraphicsDrawState.fogEnabled;
  // The setter is called only when the cached value differs from the front end's setting.
  if (D3D9RenderState.fogEnable != setting) Graphics_D3D9_RenderState_SetFogEnable(setting);
  return 0;
}

int Graphics_D3D9_ApplyDrawColor() {
  const DrawState& draw = GraphicsDrawState;
  const bool withParam = draw.blendMode != 0 || draw.paramInBlendMode0 != 0;
  // The alpha comes from the low byte of blendParam only when a blend mode is set or
  // paramInBlendMode0 is raised; otherwise it is 255.
  const uint32_t alpha = withParam ? static_cast<uint32_t>(draw.blendParam) & 0xFF : 255;
  // blendMode 1, blendParam 128 and colorScale 0x00FF8000 give 0x80FF8000. With blendMode 0 and
  // the flag clear, the result is 0xFFFF8000.
  D3D9Batch.drawColor = alpha << 24 | (draw.colorScale & 0xFFFFFF);
  return 0;
}

int Graphics_D3D9_ApplyAddColor() {
  // While force is set, as Graphics_D3D9_ReapplyDrawState sets it, nothing is flushed.
  if (D3D9RenderState.force == 0) FlushPending();
  const DrawState& draw = GraphicsDrawState;
  const float values[4] = {0.0f, draw.addRedF, draw.addGreenF, draw.addBlueF};
  // One four-float vector at pixel constant 22: x is 0, and y, z, w hold the red, green and blue
  // add values.
  Graphics_D3D9_SetLibraryConstants(D3D9Const_PixelFloat, 22, values, 1);
  return 0;
}

int Graphics_D3D9_ApplyDrawArea() {
  DrawState& draw = GraphicsDrawState;
  const int* area = draw.drawArea;
  // The area is read as left, top, right, bottom. A zero width or height, such as {0, 0, 640, 0},
  // fails before the device is touched.
  if (D3D9_HasDevice() == 0 || area[2] == area[0] || area[3] == area[1]) return -1;
  // Viewport and scissor get the same rectangle.
  Graphics_D3D9_RenderState_SetViewportRect(area[0], area[1], area[2], area[3]);
  const RECT scissor{area[0], area[1], area[2], area[3]};
  Graphics_D3D9_RenderState_SetScissorRect(&scissor);
  // Because flag2 is nonzero, the projection is always rebuilt for the new viewport.
  Graphics_D3D9_ApplyProjection(0, 0, 1);
  draw.projectionLoaded = 1;
  return 0;
}

int Graphics_D3D9_ApplyProjection(int flag, int, int flag2) {
  // Returns 0 with no work only when both flags are zero. The middle argument is never read.
  if (flag == 0 && flag2 == 0) return 0;
  const DrawState& draw = GraphicsDrawState;
  Matrix4 combined{};
  // 2D mode combines projection2D with viewportF. Otherwise projectionF is first combined with the
  // inverse area viewport and then with viewportF.
  if (draw.in2DMode != 0) {
    MatrixMultiply(&combined, &draw.projection2D, &draw.viewportF);
  } else {
    Matrix4 adjusted{};
    MatrixMultiply(&adjusted, &draw.projectionF, &draw.areaViewportInverseF);
    MatrixMultiply(&combined, &adjusted, &draw.viewportF);
  }
  // The matrix is built before this check, but without a device nothing is applied and 0 is still
  // returned.
  if (D3D9_HasDevice() == 0) return 0;
  const D3DMATRIX matrix = AsD3D(combined);
  D3D9Dev_SetTransform(D3DTS_PROJECTION, &matrix);
  // The shader copy is transposed, so its four vectors at vertex constant 2 hold the combined
  // matrix's columns.
  Matrix4 transposed{};
  MatrixTranspose(&transposed, &combined);
  Graphics_D3D9_SetLibraryConstants(D3D9Const_VertexFloat, 2, &transposed, 4);
  return 0;
}

int Graphics_D3D9_ApplyProjectionMatrix() { return Graphics_D3D9_ApplyProjection(1, 0, 1); }

int Graphics_D3D9_SetBlendImage(GraphRecord* blend, int kind, const int* parameters) {
  if (D3D9_HasDevice() == 0) return -1;
  // Binding needs a hardware image with at least one texture. Only tile 0 is used, sized by the
  // tile's texture dimensions, and missing device objects bind nullptr.
  if (blend != nullptr && blend->image != nullptr && blend->image->desc.hardware != 0 &&
      blend->image->textureCount > 0) {
    const TextureTile& tile = blend->image->tiles[0];
    const D3D9ImageTextures* objects = Graphics_D3D9_TileTextures(blend->image->tiles);
    Graphics_D3D9_DrawState_BindBlendTexture(objects != nullptr ? objects->texture : nullptr,
                                             tile.textureWidth, tile.textureHeight);
    Graphics_D3D9_DrawState_SetBlendGraphParams(kind, parameters);
    return 0;
  }
  // A null blend or an unusable one clears the front end's blend graph to -1. The flush and the
  // pending flags follow only if a texture was bound, so repeated clears cost nothing.
  GraphicsDrawState.blendGraph = -1;
  if (D3D9DrawSettings2D.blendTexture != nullptr) {
    if (D3D9RenderState.force == 0) FlushPending();
    D3D9DrawSettings2D.blendTexture = nullptr;
    D3D9RenderState.blendStatePending = 1;
    D3D9RenderState.settingsChanged = 1;
  }
  return 0;
}

int Graphics_D3D9_ApplyShadowMapParams() {
  // Sixteen floats make four vectors. Slots 0 to 2 take five floats each and straddle vector
  // boundaries; for example, slot 1 starts at index 5. Index 15 is padding.
  float values[16] = {};
  for (int slot = 0; slot < 3; ++slot) {
    float* at = values + slot * 5;
    const ShadowMapRecord* shadowMap = ShadowMapInSlot(slot);
    // An empty slot gets factors of 1 and 0. The three light factors are filled either way.
    at[0] = shadowMap != nullptr ? shadowMap->factors[0] : 1.0f;
    at[1] = shadowMap != nullptr ? shadowMap->factors[1] : 0.0f;
    for (int light = 0; light < 3; ++light) at[2 + light] = Graphics_Light_ShadowFactor(light, slot);
  }
  values[15] = 0.0f;
  Graphics_D3D9_SetLibraryConstants(D3D9Const_PixelFloat, 18, values, 4);
  return 0;
}

// Slots 0 to 2 go to vertex constants 44, 48 and 52, four vectors each.
int Graphics_D3D9_ApplyShadowMapTextures() {
  for (int slot = 0; slot < 3; ++slot) {
    Matrix4 rows{};
    if (const ShadowMapRecord* shadowMap = ShadowMapInSlot(slot)) {
      // Transposed, so the registers hold the view-projection's columns.
      MatrixTranspose(&rows, &shadowMap->viewProjection);
    } else {
      // An empty slot sends zeros, with -1 in the fourth element of each row.
      for (auto& row : rows.m) row[3] = -1.0f;
    }
    Graphics_D3D9_SetLibraryConstants(D3D9Const_VertexFloat, 44 + slot * 4, &rows, 4);
  }
  return 0;
}

int Graphics_D3D9_GetShaderModelLevel() {
  // A device that exists but has shaders off reports 0 without querying caps. Without Direct3D,
  // the result is also 0.
  if (D3D9_HasDevice() != 0 && ShaderAvailable == 0) return 0;
  if (D3D9_HasDirect3D() == 0) return 0;
  D3DCAPS9 caps{};
  const UINT adapter =
      GraphicsScreen.displayChosen != 0 ? static_cast<UINT>(GraphicsScreen.chosenDisplay) : 0;
  if (D3D9Obj_GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps) < 0) return 0;
  // The low 16 bits hold major and minor, so version 3.0 reads as 0x300.
  const DWORD vertex = caps.VertexShaderVersion & 0xFFFF;
  const DWORD pixel = caps.PixelShaderVersion & 0xFFFF;
  // Level 0 needs both versions below 2.0. Both at 3.0 or above give 300, and any mix gives 200:
  // vertex 1.1 with pixel 2.0 is 200.
  if (vertex < 0x200 && pixel < 0x200) return 0;
  if (vertex >= 0x300 && pixel >= 0x300) return 300;
  return 200;
}

// Returns -1, and changes nothing, for a kind outside the table.
int Graphics_D3D9_SetVertexFormatForKind(int kind) {
  // The front end keeps no switch for 2D vertex shaders: 2D vertices always
  // go by their FVF.
  if (kind < 0 || kind > 9) return -1;
  Graphics_D3D9_RenderState_SetVertexFVF(kKindFvf[kind]);
  return 0;
}

void Graphics_D3D9_RenderState_Initialize() {
  // These two steps run even without a device. Everything after them needs one.
  ResetGraphFilterShaderHandles();
  Graphics_D3D9_VertexBatch_Prefill();
  if (D3D9_HasDevice() == 0) return;
  D3D9RenderStateCache& cache = D3D9RenderState;
  const DrawState& draw = GraphicsDrawState;
  // Read from the cache before it is reset below. Mode 1 makes all three filters linear, and mode
  // 2 makes magnification and minification anisotropic with linear mip filtering. Any other mode
  // stays point.
  DWORD filters[3] = {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT};
  if (cache.drawMode == 1) filters[0] = filters[1] = filters[2] = D3DTEXF_LINEAR;
  if (cache.drawMode == 2) {
    filters[0] = filters[1] = D3DTEXF_ANISOTROPIC;
    filters[2] = D3DTEXF_LINEAR;
  }
  for (DWORD sampler = 0; sampler < 16; ++sampler) {
    const int index = static_cast<int>(sampler);
    // An address setting of 0 becomes 3, the D3D9 value of D3DTADDRESS_CLAMP. The cache loop below
    // repeats this mapping.
    const auto mode = [](int value) { return static_cast<DWORD>(value == 0 ? 3 : value); };
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_ADDRESSU, mode(draw.addressU[index]));
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_ADDRESSV, mode(draw.addressV[index]));
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_ADDRESSW, mode(draw.addressW[index]));
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_MAGFILTER, filters[0]);
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_MINFILTER, filters[1]);
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_MIPFILTER, filters[2]);
  }
  // The four vertex texture samplers always clamp, use point filtering and have no mips.
  for (DWORD sampler = D3DVERTEXTEXTURESAMPLER0; sampler < D3DVERTEXTEXTURESAMPLER0 + 4;
       ++sampler) {
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  }
  const float fogEnd = 1.0f;
  DWORD fogEndBits = 0;
  // SetRenderState takes a DWORD, so the float's bit pattern is copied rather than converted.
  std::memcpy(&fogEndBits, &fogEnd, 4);
  const struct {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } kStates[] = {{D3DRS_CULLMODE, 1},       {D3DRS_LIGHTING, 1},
                 {D3DRS_SHADEMODE, 1},      {D3DRS_DITHERENABLE, 0},
                 {D3DRS_SPECULARENABLE, 1}, {D3DRS_AMBIENTMATERIALSOURCE, 0},
                 {D3DRS_NORMALIZENORMALS, 1}, {D3DRS_FOGENABLE, 0},
                 {D3DRS_FOGVERTEXMODE, 0},  {D3DRS_FOGCOLOR, 0},
                 {D3DRS_FOGSTART, 0},       {D3DRS_FOGEND, fogEndBits}};
  for (const auto& entry : kStates) D3D9Dev_SetRenderState(entry.state, entry.value);

  D3DMATERIAL9 material{};
  // The device's material is saved first, because the cache reset on the next line would discard
  // it.
  D3D9Dev_GetMaterial(&material);
  cache = D3D9RenderStateCache{};
  // The fields set below overwrite the reset values to match what was just sent to the device.
  Graphics_D3D9_RenderState_AssumeDefaultStages();
  cache.material = material;
  cache.drawMode = 3;
  cache.shadeMode = D3DSHADE_GOURAUD;
  cache.lighting = 1;
  cache.specularEnable = 1;
  cache.zEnable = 1;
  cache.zWriteEnable = 1;
  cache.zFunc = 4;
  cache.fogEnd = 1.0f;
  cache.fogDensity = 1.0f;
  cache.anisotropyAll = 1;
  for (int sampler = 0; sampler < D3D9CacheStages; ++sampler) {
    cache.anisotropy[sampler] = 1;
    cache.magFilter[sampler] = static_cast<int>(filters[0]);
    cache.minFilter[sampler] = static_cast<int>(filters[1]);
    cache.mipFilter[sampler] = static_cast<int>(filters[2]);
    // Uses the same 0-to-3 mapping as the sampler loop, for each cached stage.
    cache.addressU[sampler] = draw.addressU[sampler] == 0 ? 3 : draw.addressU[sampler];
    cache.addressV[sampler] = draw.addressV[sampler] == 0 ? 3 : draw.addressV[sampler];
    cache.addressW[sampler] = draw.addressW[sampler] == 0 ? 3 : draw.addressW[sampler];
  }
  const GraphicsScreenState& screen = GraphicsScreen;
  cache.viewport = {0, 0, static_cast<DWORD>(screen.width), static_cast<DWORD>(screen.height),
                    0.0f, 1.0f};
  cache.scissor = {0, 0, screen.width, screen.height};
  // Only the cache is told which surface is bound: the sub back buffer when one exists, otherwise
  // the back buffer.
  cache.renderTargets[0] = D3D9SubBackBuffer.surface != nullptr ? D3D9SubBackBuffer.surface
                                                                : D3D9Globals.backBuffer;
  D3D9Batch.textureMode = 1;
  D3D9Batch.drawColor = 0xFFFFFFFFu;
  D3D9DrawSettings2D.blendTexture = nullptr;
  // Cleared so the BeginSceneIfNeeded call below actually opens a scene.
  D3D9Globals.sceneOpen = 0;

  // The cache is pushed to the device before the scene opens and the draw state is set up.
  Graphics_D3D9_RenderState_ApplyAll();
  Graphics_D3D9_BeginSceneIfNeeded();
  Graphics_D3D9_SetupDrawState(0);
  // The batch starts with one point at the origin.
  auto* point = static_cast<uint8_t*>(Graphics_D3D9_VertexBatch_Reserve(1, D3DPT_POINTLIST));
  if (point != nullptr) std::memset(point, 0, 12);
}

int Graphics_D3D9_ReapplyDrawState() {
  // Returns -1 without a device.
  if (D3D9_HasDevice() == 0) return -1;
  Graphics_D3D9_RenderState_ApplyAll();
  // While force is 1, Graphics_D3D9_ApplyAddColor and Graphics_D3D9_SetBlendImage skip their
  // flushes. It is cleared once setup is done.
  D3D9RenderState.force = 1;
  const D3D9DrawSettings2DRecord& settings = D3D9DrawSettings2D;
  Graphics_D3D9_RenderState_SetBlendTextureParams(settings.blendMode, settings.customBlend,
                                                  settings.useAlphaTest, settings.useAlphaChannel);
  Graphics_D3D9_SetupDrawState(0);
  D3D9RenderState.force = 0;
  return 0;
}

int Graphics_D3D9_FillBackendTable(D3D9BackendTable* table) {
  // The DirectDraw members are filled first. Where the table's form differs from the backend's, an
  // adapter from the anonymous namespace fills the slot.
  Graphics_D3D9_FillDirectDrawMembers(table);
  table->Graphics_D3D9_StartUp = &Graphics_D3D9_StartUp;
  table->Graphics_D3D9_FinishStartUp = &Graphics_D3D9_FinishStartUp;
  table->Graphics_D3D9_ShutDown = &Graphics_D3D9_ShutDown;
  table->Graphics_D3D9_FlipScreen = &Graphics_D3D9_FlipScreen;
  table->D3D9_HasDevice = &D3D9_HasDevice;
  table->D3D9_HasDirect3D = &D3D9_HasDirect3D;
  table->SetUseDirect3D9Ex = &SetUseDirect3D9Ex;
  table->Graphics_D3D9_CheckDeviceLost = &Graphics_D3D9_CheckDeviceLost;
  table->Graphics_D3D9_ReleaseDeviceObjects = &Graphics_D3D9_ReleaseDeviceObjects;
  table->Graphics_D3D9_ResetOrChangeMode = &Graphics_D3D9_ResetOrChangeMode;
  table->Graphics_D3D9_SetDialogBoxMode = &Graphics_D3D9_SetDialogBoxMode;
  table->Graphics_D3D9_CheckTextureFormatSupport = &Graphics_D3D9_CheckTextureFormatSupport;
  table->Graphics_D3D9_TransferImageToTexture = &TransferTile;
  table->Graphics_D3D9_CreateImageTextures = &Graphics_D3D9_CreateImageTextures;
  table->Graphics_D3D9_ReleaseImageTextures = &Graphics_D3D9_ReleaseImageTextures;
  table->Graphics_D3D9_FillImage = &Graphics_D3D9_FillImage;
  table->Graphics_D3D9_CaptureScreenToImage = &Graphics_D3D9_CaptureScreenToImage;
  table->Graphics_D3D9_ReadScreenPixel = &Graphics_D3D9_ReadScreenPixel;
  table->Graphics_D3D9_LockDrawScreen = &Graphics_D3D9_LockDrawScreen;
  table->Graphics_D3D9_UnlockDrawScreen = &Graphics_D3D9_UnlockDrawScreen;
  table->Graphics_D3D9_CopyMovieFrameToImage = &Graphics_D3D9_CopyMovieFrameToImage;
  table->Graphics_D3D9_ReleaseSysMemPools = &Graphics_D3D9_ReleaseSysMemPools;
  table->Graphics_D3D9_ReleaseIdleSysMemSurfaces = &Graphics_D3D9_ReleaseIdleSysMemSurfaces;
  table->Graphics_D3D9_ReleaseIdleSysMemTextures = &Graphics_D3D9_ReleaseIdleSysMemTextures;
  table->Graphics_D3D9_CheckDrawableImage = &Graphics_D3D9_CheckDrawableImage;
  table->Graphics_D3D9_DrawImage = &DrawImage;
  table->Graphics_D3D9_DrawImageStretched = &DrawImageStretched;
  table->Graphics_D3D9_DrawImageRotated = &DrawImageRotated;
  table->Graphics_D3D9_DrawImageRotatedFast = &DrawImageRotatedFast;
  table->Graphics_D3D9_DrawImageQuadF = &DrawImageQuadF;
  table->Graphics_D3D9_DrawImageQuadsF = &Graphics_D3D9_DrawImageQuadsF;
  table->Graphics_D3D9_DrawUserVertexList2D = &DrawUserVertexList;
  table->G_D3D_DrawCircle = &G_D3D_DrawCircle;
  table->Graphics_D3D9_DrawCircleThick = &Graphics_D3D9_DrawCircleThick;
  table->G_D3D_DrawOval = &G_D3D_DrawOval;
  table->Graphics_D3D9_DrawOvalThick = &Graphics_D3D9_DrawOvalThick;
  table->Graphics_D3D9_DrawFilledBox = &Graphics_D3D9_DrawFilledBox;
  table->Graphics_D3D9_DrawBoxOutline = &Graphics_D3D9_DrawBoxOutline;
  table->Graphics_D3D9_DrawLineSegment = &Graphics_D3D9_DrawLineSegment;
  table->Graphics_D3D9_DrawTriangleShape = &Graphics_D3D9_DrawTriangleShape;
  table->Graphics_D3D9_DrawQuadShapeF = &DrawQuadShape;
  table->Graphics_D3D9_FlushVertexBatch = &Graphics_D3D9_FlushVertexBatch;
  table->Graphics_D3D9_ClearDrawScreen = &Graphics_D3D9_ClearDrawScreen;
  table->Graphics_D3D9_RenderState_Initialize = &Graphics_D3D9_RenderState_Initialize;
  table->Graphics_D3D9_ApplyDrawColor = &Graphics_D3D9_ApplyDrawColor;
  table->Graphics_D3D9_ApplyAddColor = &Graphics_D3D9_ApplyAddColor;
  table->Graphics_D3D9_ApplyDrawArea = &Graphics_D3D9_ApplyDrawArea;
  table->Graphics_D3D9_ApplyTextureFilterMode = &ApplyTextureFilterMode;
  table->Graphics_D3D9_ApplyMaxAnisotropy = &ApplyMaxAnisotropy;
  table->Graphics_D3D9_ApplyTextureAddressUV = &ApplyTextureAddressUV;
  table->Graphics_D3D9_ApplyTextureTransform = &ApplyTextureTransform;
  table->Graphics_D3D9_ApplyFogEnable = &ApplyFogEnable;
  table->Graphics_D3D9_ApplyFogMode = &ApplyFogMode;
  table->Graphics_D3D9_ApplyFogColor = &ApplyFogColor;
  table->Graphics_D3D9_ApplyFogRange = &ApplyFogRange;
  table->Graphics_D3D9_SetBlendImage = &Graphics_D3D9_SetBlendImage;
  table->Graphics_D3D9_SetDrawTarget = &SetDrawTarget;
  table->Graphics_D3D9_AfterSetDrawTarget = &Graphics_D3D9_AfterSetDrawTarget;
  table->Graphics_D3D9_ResolveRenderTarget = &ResolveRenderTarget;
  table->Graphics_D3D9_IsDrawTargetTextured = &Graphics_D3D9_IsDrawTargetTextured;
  table->Graphics_D3D9_EnsureSubBackBuffer = &Graphics_D3D9_EnsureSubBackBuffer;
  table->Graphics_D3D9_SetupDepthBuffer = &Graphics_D3D9_SetupDepthBuffer;
  table->Graphics_D3D9_ApplyProjectionMatrix = &Graphics_D3D9_ApplyProjectionMatrix;
  table->Graphics_D3D9_PassViewMatrix = &PassViewMatrix;
  table->Graphics_D3D9_RenderState_ApplyViewMatrix = &RenderStateApplyView;
  table->Graphics_D3D9_RenderState_ApplyWorldMatrix = &ApplyWorldMatrix;
  table->Graphics_D3D9_RenderState_SetLighting = &Graphics_D3D9_RenderState_SetLighting;
  table->Graphics_D3D9_SetLightEnable = &SetLightEnable;
  table->Graphics_D3D9_SetLightState = &SetLightState;
  table->Graphics_D3D9_ReapplyDrawState = &Graphics_D3D9_ReapplyDrawState;
  table->Graphics_D3D9_CreateShader = &Graphics_D3D9_CreateShader;
  table->Graphics_D3D9_ReleaseShader = &Graphics_D3D9_ReleaseShader;
  table->Graphics_D3D9_RefreshShaderSelection = &RefreshShaderSelection;
  table->Graphics_D3D9_MarkShaderStateChanged = &MarkShaderStateChanged;
  table->Graphics_D3D9_VertexBuffer_Fill = &Graphics_D3D9_VertexBuffer_Fill;
  table->Graphics_D3D9_IndexBuffer_Fill = &Graphics_D3D9_IndexBuffer_Fill;
  table->Graphics_D3D9_IndexBuffer_Release = &Graphics_D3D9_IndexBuffer_Release;
  table->Graphics_D3D9_ApplyShadowMapParams = &Graphics_D3D9_ApplyShadowMapParams;
  table->Graphics_D3D9_ApplyShadowMapTextures = &Graphics_D3D9_ApplyShadowMapTextures;
  table->Graphics_D3D9_ReleaseShadowMap = &Graphics_D3D9_ReleaseShadowMap;
  table->Graphics_D3D9_GetMaskFormats = &GetMaskFormats;
  table->D3D9Dev_CreateTexture = &CreateTexture;
  table->D3D9Texture_GetSurfaceLevel0 = &SurfaceLevel0;
  table->D3D9Texture_LockRect = &LockTexture;
  table->D3D9Texture_UnlockRect = &UnlockTexture;
  table->D3D9Dev_StretchRect = &StretchSurface;
  table->D3D9Object_Release = &ReleaseObject;
  table->D3D9Dev_GetRenderTarget = &RenderTarget;
  table->D3D9Dev_SetRenderTarget = &BindRenderTarget;
  table->Graphics_D3D9_GetDrawTargetSurface = &DrawTargetSurface;
  table->Graphics_D3D9_DrawMaskedQuad = &DrawMaskedQuad;
  // The mask steps are installed after every other member has been set.
  Mask_InstallD3D9Steps(table);
  return 0;
}
