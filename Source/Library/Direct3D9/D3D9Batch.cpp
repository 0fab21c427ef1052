// The 2D vertex batch of the Direct3D 9 backend and the setters of its 2D
// draw settings.
#include "Direct3D9/D3D9Batch.h"

#include <cstring>

#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9RenderState.h"
#include "Direct3D9/D3D9Setup.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/VertexRecords.h"
#include "Main/AsyncLoad.h"
#include "Main/Windows/System.h"
#include "Model/ModelHooks.h"

using namespace platform;

// Zero-initialised, so its arrays and write position stay null until
// Graphics_D3D9_VertexBatch_Prefill runs, and a Reserve before then returns null.
D3D9VertexBatchRecord D3D9Batch{};
D3D9DrawSettings2DRecord D3D9DrawSettings2D{};

namespace {

// Indexes 0, 1 and 2 own an array each; 3 and 4 share the fourth.
alignas(16) uint8_t BatchStorage[4][D3D9BatchArrayBytes];

D3D9DrawSettings2DRecord& Settings() { return D3D9DrawSettings2D; }

int CurrentIndex() {
  return Graphics_D3D9_BatchIndex(D3D9Batch.dimension, D3D9Batch.textureMode);
}

// -1 without a device, 1 when equal and not forced, else 0 after the flush
// (skipped while forced).
int Begin(bool equal) {
  if (D3D9_HasDevice() == 0) return -1;
  const int force = D3D9RenderState.force;
  // While forced, even equal values go on to be stored and flagged, and nothing is flushed first.
  if (force == 0 && equal) return 1;
  if (force == 0) {
    // The vertices already collected were written under the old settings, so they are drawn before
    // the value changes; a pending model draw goes out for the same reason.
    Graphics_Hardware_FlushVertexBatch(0);
    MDL_FlushPendingDraw();
  }
  return 0;
}
// Maps Begin's early result for the setters: -1 (no device) stays -1, and 1 (equal) becomes 0, so
// an unchanged value reports success.
int Result(int begun) { return begun < 0 ? -1 : 0; }

// Marking the blend state pending makes the next application rebuild the whole plan instead of
// only rebinding textures.
void Changed() {
  D3D9RenderState.settingsChanged = 1;
  D3D9RenderState.blendStatePending = 1;
}

// Runs with 0, so the call made on the main thread draws there instead of handing itself on again.
int FlushOnMainThread(MainThreadCall*) { return Graphics_D3D9_FlushVertexBatch(0); }

}  // namespace

int Graphics_D3D9_BatchIndex(int dimension, int textureMode) {
  // For example, dimension 1 with texture mode 1 gives 4; anything outside 0 to 5 falls to 5, the
  // kind with no format and no storage, and so does dimension 1 with mode 2.
  const int index = textureMode + 3 * dimension;
  return index < 0 || index >= D3D9BatchKindCount ? D3D9BatchKindCount - 1 : index;
}

void Graphics_D3D9_VertexBatch_Prefill() {
  D3D9VertexBatchRecord& batch = D3D9Batch;
  // Indexes 3 and 4 share one array and index 5 gets none, so a batch of kind 5 neither takes
  // vertices nor draws.
  for (int index = 0; index < 3; ++index) batch.arrays[index] = BatchStorage[index];
  batch.arrays[3] = BatchStorage[3];
  batch.arrays[4] = BatchStorage[3];
  batch.arrays[5] = nullptr;
  // Only the three 2D kinds are prefilled with the constant z and rhw, in every whole slot of the
  // array: with stride 20 that is 3276 slots, more than the 3225 vertices a batch takes.
  for (int index = 0; index < 3; ++index) {
    const int stride = D3D9BatchKinds[index].stride;
    for (int at = 0; at + stride <= D3D9BatchArrayBytes; at += stride) {
      float* position = reinterpret_cast<float*>(BatchStorage[index] + at);
      position[2] = 0.0f;
      position[3] = 1.0f;
      if (index == 2) {
        const uint32_t specular = 0xFFFFFFFFu;
        std::memcpy(BatchStorage[index] + at + offsetof(VERTEX_BLENDTEX_2D, specular), &specular,
                    sizeof specular);
      }
    }
  }
  batch.vertexCount = 0;
  batch.writePosition = batch.arrays[CurrentIndex()];
}

UINT Graphics_D3D9_PrimitiveCount(D3DPRIMITIVETYPE type, int count) {
  // For example, 7 vertices make 7 points, 3 lines, 6 strip lines, 2 triangles, or 5 strip or fan
  // triangles; leftover vertices that complete no primitive are dropped.
  if (count <= 0) return 0;
  switch (type) {
    case D3DPT_POINTLIST: return static_cast<UINT>(count);
    case D3DPT_LINELIST: return static_cast<UINT>(count / 2);
    case D3DPT_LINESTRIP: return static_cast<UINT>(count - 1);
    case D3DPT_TRIANGLELIST: return static_cast<UINT>(count / 3);
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return count < 2 ? 0u : static_cast<UINT>(count - 2);
    default: return 0;
  }
}

void* Graphics_D3D9_VertexBatch_Reserve(int count, D3DPRIMITIVETYPE type) {
  // A pending model draw goes out first, so it stays in order with the 2D vertices reserved here.
  MDL_FlushPendingDraw();
  D3D9VertexBatchRecord& batch = D3D9Batch;
  if (batch.dimension != 0 || batch.primitiveType != static_cast<int>(type) ||
      batch.vertexCount + count >= D3D9BatchKinds[CurrentIndex()].capacity) {
    // The test uses >=, so the batch is flushed before it would hold exactly its capacity; after
    // the flush it is 2D, of the requested type, and empty.
    Graphics_D3D9_FlushVertexBatch(0);
    batch.dimension = 0;
    batch.primitiveType = static_cast<int>(type);
    // The flush reset the write position for the old index, so it is set again for the index the
    // new dimension gives.
    batch.writePosition = batch.arrays[CurrentIndex()];
  }
  const int stride = D3D9BatchKinds[CurrentIndex()].stride;
  // A batch without storage, or a request larger than a whole batch, takes nothing.
  if (batch.writePosition == nullptr || (batch.vertexCount + count) * stride > D3D9BatchArrayBytes)
    return nullptr;
  void* at = batch.writePosition;
  batch.writePosition += count * stride;
  batch.vertexCount += count;
  return at;
}

int Graphics_D3D9_FlushVertexBatch(int onMainThread) {
  if (onMainThread != 0) {
    MainThreadCall call{};
    call.run = &FlushOnMainThread;
    return CallOnMainThread(&call);
  }
  if (D3D9_HasDevice() == 0) return -1;
  D3D9VertexBatchRecord& batch = D3D9Batch;
  const int index = CurrentIndex();
  // An empty batch, or one filled while quit is requested, draws nothing but is still emptied
  // below.
  if (batch.vertexCount != 0 && IsQuitRequested() == 0) {
    if (D3D9Globals.sceneOpen == 0) Graphics_D3D9_BeginSceneIfNeeded();
    // A discarded batch (the wipe at border 255 sets this) and kind 5, which has no array, are
    // dropped without a draw.
    if (batch.discard == 0 && batch.arrays[index] != nullptr) {
      const D3DPRIMITIVETYPE type = static_cast<D3DPRIMITIVETYPE>(batch.primitiveType);
      Graphics_D3D9_RenderState_SetVertexFVF(D3D9BatchKinds[index].fvf);
      // The vertices are drawn from system memory with the kind's stride, and the primitive count
      // comes from Graphics_D3D9_PrimitiveCount.
      D3D9Dev_DrawPrimitiveUP(type, Graphics_D3D9_PrimitiveCount(type, batch.vertexCount),
                              batch.arrays[index], static_cast<UINT>(D3D9BatchKinds[index].stride));
      GraphicsDrawState.drawCallCount += 1;
    }
  }
  batch.vertexCount = 0;
  batch.writePosition = batch.arrays[index];
  return 0;
}

int Graphics_D3D9_DrawState_BindTexture(IDirect3DBaseTexture9* texture) {
  D3D9DrawSettings2DRecord& settings = Settings();
  if (const int begun = Begin(settings.texture == texture)) return Result(begun);
  // Going between no texture and a texture changes the batch kind and the stage setup, so the full
  // blend state becomes pending; swapping one texture for another only needs the rebind path.
  if ((settings.texture == nullptr) != (texture == nullptr)) D3D9RenderState.blendStatePending = 1;
  settings.texture = texture;
  D3D9RenderState.textureChanged = 1;
  D3D9RenderState.settingsChanged = 1;
  return 0;
}

int Graphics_D3D9_DrawState_BindBlendTexture(IDirect3DBaseTexture9* texture, int width,
                                             int height) {
  D3D9DrawSettings2DRecord& settings = Settings();
  if (const int begun = Begin(settings.blendTexture == texture)) return Result(begun);
  if ((settings.blendTexture == nullptr) != (texture == nullptr))
    D3D9RenderState.blendStatePending = 1;
  settings.blendTexture = texture;
  // Size and reciprocals are kept only for a non-null texture, and a zero width or height gives a
  // reciprocal of 0 instead of a division by zero.
  if (texture != nullptr) {
    settings.blendTextureWidth = static_cast<float>(width);
    settings.blendTextureHeight = static_cast<float>(height);
    settings.reciprocalWidth = width != 0 ? 1.0f / settings.blendTextureWidth : 0.0f;
    settings.reciprocalHeight = height != 0 ? 1.0f / settings.blendTextureHeight : 0.0f;
  }
  D3D9RenderState.textureChanged = 1;
  D3D9RenderState.settingsChanged = 1;
  return 0;
}

int Graphics_D3D9_DrawState_SetBlendGraphParams(int kind, const int* parameters) {
  D3D9DrawSettings2DRecord& settings = Settings();
  static constexpr int kNone[2] = {};
  // A null parameter array reads as zeros.
  if (parameters == nullptr) parameters = kNone;
  // Only the parameters the kind uses are compared, so kind 2 counts as equal whenever the kind
  // matches; fields the kind does not use keep their old values.
  bool equal = settings.blendGraphKind == kind;
  if (equal && kind == 0) equal = settings.kind0Parameter == parameters[0];
  if (equal && kind == 1)
    equal = settings.borderParameter == parameters[0] && settings.borderRange == parameters[1];
  if (const int begun = Begin(equal)) return Result(begun);
  settings.blendGraphKind = kind;
  if (kind == 0) settings.kind0Parameter = parameters[0];
  if (kind == 1) {
    settings.borderParameter = parameters[0];
    settings.borderRange = parameters[1];
  }
  Changed();
  return 0;
}

int Graphics_D3D9_DrawState_SetAlphaTest(int mode, int reference) {
  D3D9DrawSettings2DRecord& settings = Settings();
  const bool equal = settings.alphaTestMode == mode && settings.alphaTestReference == reference;
  if (const int begun = Begin(equal)) return Result(begun);
  settings.alphaTestMode = mode;
  settings.alphaTestReference = reference;
  Changed();
  return 0;
}

int Graphics_D3D9_RenderState_SetBlendTextureParams(int blendMode, const int customBlend[7],
                                                    int useAlphaTest, int useAlphaChannel) {
  D3D9DrawSettings2DRecord& settings = Settings();
  static constexpr int kNoCustom[7] = {};
  // A null custom blend reads as seven zeros, and it is compared and stored byte for byte.
  if (customBlend == nullptr) customBlend = kNoCustom;
  const bool equal = settings.blendMode == blendMode &&
                     std::memcmp(settings.customBlend, customBlend, sizeof settings.customBlend) == 0 &&
                     settings.useAlphaTest == useAlphaTest &&
                     settings.useAlphaChannel == useAlphaChannel;
  if (const int begun = Begin(equal)) return Result(begun);
  settings.blendMode = blendMode;
  std::memcpy(settings.customBlend, customBlend, sizeof settings.customBlend);
  settings.useAlphaTest = useAlphaTest;
  settings.useAlphaChannel = useAlphaChannel;
  Changed();
  return 0;
}

namespace {

// Shared by the four flag setters: a pointer to member picks the field, and the flag is compared
// and stored as given, so two different non-zero values count as a change.
int SetFlag(int D3D9DrawSettings2DRecord::*field, int flag) {
  D3D9DrawSettings2DRecord& settings = Settings();
  if (const int begun = Begin(settings.*field == flag)) return Result(begun);
  settings.*field = flag;
  Changed();
  return 0;
}

}  // namespace

int Graphics_D3D9_DrawState_SetColorSwitch(int flag) {
  return SetFlag(&D3D9DrawSettings2DRecord::colorSwitch, flag);
}
int Graphics_D3D9_DrawState_SetKeepDestAlpha(int flag) {
  return SetFlag(&D3D9DrawSettings2DRecord::keepDestinationAlpha, flag);
}
int Graphics_D3D9_DrawState_SetUseVertexColor(int flag) {
  return SetFlag(&D3D9DrawSettings2DRecord::useVertexColor, flag);
}
int Graphics_D3D9_DrawState_SetUseDiffuseAlpha(int flag) {
  return SetFlag(&D3D9DrawSettings2DRecord::useDiffuseAlpha, flag);
}

IDirect3DBaseTexture9* Graphics_D3D9_DrawState_CurrentTexture() { return Settings().texture; }
