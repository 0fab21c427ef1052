/*
 * Fills the graphics front end's backend tables with recording members for tests and keeps the
 * small device model they share. One function-local RecordingBackendState holds the scripted
 * results and device flags, and every member and RecordingBackendControl reach that same object.
 * RECORD makes one Recorder per table member from its name and pointer type, while start-up,
 * shut-down, the queries and DirectDraw are written by hand because they change that state.
 * InstallRecordingBackend resets everything before filling, and the FormatRecordedArgument
 * overloads give the argument text that RecordedCallText joins.
 */
#include "RecordingBackend.h"

#include <cstdio>

#include "CallLog.h"
#include "Graphics/GraphicsScreen.h"
#include "Windows/System.h"

namespace {

// A function-local static, so it exists before any test touches it, and a reference handed out
// stays valid while Install and Remove overwrite its contents.
RecordingBackendState& State() {
  static RecordingBackendState state;
  return state;
}

// A name missing from results answers 0; find does not insert, so reading leaves the map as the
// test set it.
int ResultOf(const char* name) {
  const auto& results = State().results;
  const auto found = results.find(name);
  return found != results.end() ? found->second : 0;
}

// A member's name as a template argument, so each member gets its own recorder.
template <size_t Size>
struct MemberName {
  // Holds the name with its terminating null, since Size counts it: "DrawImage" gives Size 10.
  char text[Size];
  // constexpr and not explicit, so a string literal converts to MemberName when used as a template
  // argument, which C++20 allows for such class types.
  constexpr MemberName(const char (&name)[Size]) {
    for (size_t index = 0; index < Size; ++index) text[index] = name[index];
  }
};

// Left undefined, so only the function-pointer specialization below can be used; a member of any
// other type fails to compile.
template <MemberName Name, typename Function>
struct Recorder;

template <MemberName Name, typename Result, typename... Args>
struct Recorder<Name, Result (*)(Args...)> {
  // Has exactly the member's signature, so its address fits the table slot. It logs the call with
  // its arguments, then answers nothing for void, nullptr for any pointer result whatever results
  // holds, and otherwise the scripted result cast to the member's type:
  // results["Graphics_D3D9_FlipScreen"] = -1 makes every FlipScreen call answer -1.
  static Result Call(Args... args) {
    RecordCall(RecordedCallText(Name.text, args...));
    if constexpr (std::is_void_v<Result>) {
      return;
    } else if constexpr (std::is_pointer_v<Result>) {
      return nullptr;
    } else {
      return static_cast<Result>(ResultOf(Name.text));
    }
  }
};

// Stringizes the member so the logged name is the member's own, and takes its declared pointer
// type so each member gets its own Recorder.
#define RECORD(table, member) \
  table.member = &Recorder<#member, decltype(table.member)>::Call

// Logs first, so a failed start-up still shows in the log. A nonzero startUpResult is returned as
// is and leaves hasDevice, the device-ready flag and GraphicsCaps untouched; only a zero result
// marks the device and copies caps.
int StartUp(const char* name) {
  RecordCall(RecordedCallText(name));
  RecordingBackendState& state = State();
  if (state.startUpResult != 0) return state.startUpResult;
  state.hasDevice = 1;
  GraphicsSystem.deviceReady = 1;
  GraphicsCaps = state.caps;
  return 0;
}

// Clears both device flags even when the scripted result for name is nonzero, then returns that
// result (0 when unlisted).
int ShutDown(const char* name) {
  RecordCall(RecordedCallText(name));
  State().hasDevice = 0;
  GraphicsSystem.deviceReady = 0;
  return ResultOf(name);
}

// Both Direct3D versions share StartUp and ShutDown; only the logged name differs.
int StartD3D9() { return StartUp("Graphics_D3D9_StartUp"); }
int StartD3D11() { return StartUp("Graphics_D3D11_StartUp"); }
int ShutDownD3D9() { return ShutDown("Graphics_D3D9_ShutDown"); }
int ShutDownD3D11() { return ShutDown("Graphics_D3D11_ShutDown"); }
// These queries do not log, and HasDevice serves both tables.
int HasDevice() { return State().hasDevice; }
int HasDirect3D() { return State().hasDirect3D; }

// Logs the flag, then refuses with -1 once LibraryFrame.started is nonzero. Otherwise it selects
// hardware for the API choice and forbids Direct3D 11 whatever the flag's value, and returns 0.
int UseDirect3D9Ex(int flag) {
  RecordCall(RecordedCallText("SetUseDirect3D9Ex", flag));
  if (LibraryFrame.started != 0) return -1;
  SetUseHardwareForApiChoice(1);
  SetDirect3D11Allowed(0);
  return 0;
}

// Its address is the non-null object CreateDirectDraw hands out; its value is never read.
int DirectDrawObjectStorage;

// A nonzero directDrawResult is returned and leaves directDraw as it was, so DDraw7_GetObject
// still answers null after a failed first create.
int CreateDirectDraw() {
  RecordCall(RecordedCallText("DDraw7_CreateObject"));
  RecordingBackendState& state = State();
  if (state.directDrawResult != 0) return state.directDrawResult;
  state.directDraw = &DirectDrawObjectStorage;
  return 0;
}

// Always succeeds and drops the object, so a later DDraw7_GetObject answers null.
int ReleaseDirectDraw() {
  RecordCall(RecordedCallText("DDraw7_ReleaseObject"));
  State().directDraw = nullptr;
  return 0;
}

void* DirectDrawObject() { return State().directDraw; }

// The DirectDraw members live in the Direct3D 9 table; InstallRecordingBackend fills them for both
// kinds.
void FillDirectDraw() {
  D3D9Backend.DDraw7_CreateObject = &CreateDirectDraw;
  D3D9Backend.DDraw7_ReleaseObject = &ReleaseDirectDraw;
  D3D9Backend.DDraw7_GetObject = &DirectDrawObject;
  RECORD(D3D9Backend, DDraw7_WaitVBlank);
  RECORD(D3D9Backend, DDraw7_MeasureVBlankPeriod);
}

// Hand-written members are set first; every remaining member is a recorder made by RECORD.
void FillD3D9() {
  D3D9Backend.Graphics_D3D9_StartUp = &StartD3D9;
  D3D9Backend.Graphics_D3D9_ShutDown = &ShutDownD3D9;
  D3D9Backend.D3D9_HasDevice = &HasDevice;
  D3D9Backend.D3D9_HasDirect3D = &HasDirect3D;
  D3D9Backend.SetUseDirect3D9Ex = &UseDirect3D9Ex;
  RECORD(D3D9Backend, Graphics_D3D9_FinishStartUp);
  RECORD(D3D9Backend, Graphics_D3D9_FlipScreen);
  RECORD(D3D9Backend, Graphics_D3D9_CheckDeviceLost);
  RECORD(D3D9Backend, Graphics_D3D9_ReleaseDeviceObjects);
  RECORD(D3D9Backend, Graphics_D3D9_ResetOrChangeMode);
  RECORD(D3D9Backend, Graphics_D3D9_SetDialogBoxMode);
  RECORD(D3D9Backend, Graphics_D3D9_CheckTextureFormatSupport);
  RECORD(D3D9Backend, Graphics_D3D9_TransferImageToTexture);
  RECORD(D3D9Backend, Graphics_D3D9_CreateImageTextures);
  RECORD(D3D9Backend, Graphics_D3D9_ReleaseImageTextures);
  RECORD(D3D9Backend, Graphics_D3D9_FillImage);
  RECORD(D3D9Backend, Graphics_D3D9_CaptureScreenToImage);
  RECORD(D3D9Backend, Graphics_D3D9_ReadScreenPixel);
  RECORD(D3D9Backend, Graphics_D3D9_LockDrawScreen);
  RECORD(D3D9Backend, Graphics_D3D9_UnlockDrawScreen);
  RECORD(D3D9Backend, Graphics_D3D9_CopyMovieFrameToImage);
  RECORD(D3D9Backend, Graphics_D3D9_ReleaseSysMemPools);
  RECORD(D3D9Backend, Graphics_D3D9_ReleaseIdleSysMemSurfaces);
  RECORD(D3D9Backend, Graphics_D3D9_ReleaseIdleSysMemTextures);
  RECORD(D3D9Backend, Graphics_D3D9_CheckDrawableImage);
  RECORD(D3D9Backend, Graphics_D3D9_DrawImage);
  RECORD(D3D9Backend, Graphics_D3D9_DrawImageStretched);
  RECORD(D3D9Backend, Graphics_D3D9_DrawImageRotated);
  RECORD(D3D9Backend, Graphics_D3D9_DrawImageRotatedFast);
  RECORD(D3D9Backend, Graphics_D3D9_DrawImageQuadF);
  RECORD(D3D9Backend, Graphics_D3D9_DrawImageQuadsF);
  RECORD(D3D9Backend, Graphics_D3D9_DrawUserVertexList2D);
  RECORD(D3D9Backend, G_D3D_DrawCircle);
  RECORD(D3D9Backend, Graphics_D3D9_DrawCircleThick);
  RECORD(D3D9Backend, G_D3D_DrawOval);
  RECORD(D3D9Backend, Graphics_D3D9_DrawOvalThick);
  RECORD(D3D9Backend, Graphics_D3D9_DrawFilledBox);
  RECORD(D3D9Backend, Graphics_D3D9_DrawBoxOutline);
  RECORD(D3D9Backend, Graphics_D3D9_DrawLineSegment);
  RECORD(D3D9Backend, Graphics_D3D9_DrawTriangleShape);
  RECORD(D3D9Backend, Graphics_D3D9_DrawQuadShapeF);
  RECORD(D3D9Backend, Graphics_D3D9_FlushVertexBatch);
  RECORD(D3D9Backend, Graphics_D3D9_ClearDrawScreen);
  RECORD(D3D9Backend, Graphics_D3D9_RenderState_Initialize);
  RECORD(D3D9Backend, Graphics_D3D9_ApplyDrawColor);
  RECORD(D3D9Backend, Graphics_D3D9_ApplyAddColor);
  RECORD(D3D9Backend, Graphics_D3D9_ApplyDrawArea);
  RECORD(D3D9Backend, Graphics_D3D9_ApplyTextureFilterMode);
  RECORD(D3D9Backend, Graphics_D3D9_ApplyMaxAnisotropy);
  RECORD(D3D9Backend, Graphics_D3D9_ApplyTextureAddressUV);
  RECORD(D3D9Backend, Graphics_D3D9_ApplyTextureTransform);
  RECORD(D3D9Backend, Graphics_D3D9_ApplyFogEnable);
  RECORD(D3D9Backend, Graphics_D3D9_ApplyFogMode);
  RECORD(D3D9Backend, Graphics_D3D9_ApplyFogColor);
  RECORD(D3D9Backend, Graphics_D3D9_ApplyFogRange);
  RECORD(D3D9Backend, Graphics_D3D9_SetBlendImage);
  RECORD(D3D9Backend, Graphics_D3D9_SetDrawTarget);
  RECORD(D3D9Backend, Graphics_D3D9_AfterSetDrawTarget);
  RECORD(D3D9Backend, Graphics_D3D9_ResolveRenderTarget);
  RECORD(D3D9Backend, Graphics_D3D9_IsDrawTargetTextured);
  RECORD(D3D9Backend, Graphics_D3D9_EnsureSubBackBuffer);
  RECORD(D3D9Backend, Graphics_D3D9_SetupDepthBuffer);
  RECORD(D3D9Backend, Graphics_D3D9_ApplyProjectionMatrix);
  RECORD(D3D9Backend, Graphics_D3D9_PassViewMatrix);
  RECORD(D3D9Backend, Graphics_D3D9_RenderState_ApplyViewMatrix);
  RECORD(D3D9Backend, Graphics_D3D9_RenderState_ApplyWorldMatrix);
  RECORD(D3D9Backend, Graphics_D3D9_RenderState_SetLighting);
  RECORD(D3D9Backend, Graphics_D3D9_SetLightEnable);
  RECORD(D3D9Backend, Graphics_D3D9_SetLightState);
  RECORD(D3D9Backend, Graphics_D3D9_ReapplyDrawState);
  RECORD(D3D9Backend, Graphics_D3D9_CreateShader);
  RECORD(D3D9Backend, Graphics_D3D9_ReleaseShader);
  RECORD(D3D9Backend, Graphics_D3D9_RefreshShaderSelection);
  RECORD(D3D9Backend, Graphics_D3D9_MarkShaderStateChanged);
  RECORD(D3D9Backend, Graphics_D3D9_VertexBuffer_Fill);
  RECORD(D3D9Backend, Graphics_D3D9_IndexBuffer_Fill);
  RECORD(D3D9Backend, Graphics_D3D9_IndexBuffer_Release);
  RECORD(D3D9Backend, Graphics_D3D9_ApplyShadowMapParams);
  RECORD(D3D9Backend, Graphics_D3D9_ApplyShadowMapTextures);
  RECORD(D3D9Backend, Graphics_D3D9_ReleaseShadowMap);
  RECORD(D3D9Backend, Graphics_D3D9_GetMaskFormats);
  RECORD(D3D9Backend, D3D9Dev_CreateTexture);
  RECORD(D3D9Backend, D3D9Texture_GetSurfaceLevel0);
  RECORD(D3D9Backend, D3D9Texture_LockRect);
  RECORD(D3D9Backend, D3D9Texture_UnlockRect);
  RECORD(D3D9Backend, D3D9Dev_StretchRect);
  RECORD(D3D9Backend, D3D9Object_Release);
  RECORD(D3D9Backend, D3D9Dev_GetRenderTarget);
  RECORD(D3D9Backend, D3D9Dev_SetRenderTarget);
  RECORD(D3D9Backend, Graphics_D3D9_GetDrawTargetSurface);
  RECORD(D3D9Backend, Graphics_D3D9_DrawMaskedQuad);
  RECORD(D3D9Backend, Mask_D3D9_SetAsideLayer);
  RECORD(D3D9Backend, Mask_D3D9_CreateLayerStep1);
  RECORD(D3D9Backend, Mask_D3D9_CreateLayerStep2);
  RECORD(D3D9Backend, Mask_D3D9_BeginDraw);
  RECORD(D3D9Backend, Mask_D3D9_FinishDraw);
  RECORD(D3D9Backend, Mask_D3D9_Fill);
  RECORD(D3D9Backend, Mask_D3D9_ReleaseLayer);
  RECORD(D3D9Backend, Mask_D3D9_ApplyUse);
  RECORD(D3D9Backend, Mask_D3D9_UpdateImage);
}

// This table has no Direct3D query, so HasDevice is the only hand-written query.
void FillD3D11() {
  D3D11Backend.Graphics_D3D11_StartUp = &StartD3D11;
  D3D11Backend.Graphics_D3D11_ShutDown = &ShutDownD3D11;
  D3D11Backend.D3D11_HasDevice = &HasDevice;
  RECORD(D3D11Backend, Graphics_D3D11_FinishStartUp);
  RECORD(D3D11Backend, Graphics_D3D11_FlipScreen);
  RECORD(D3D11Backend, Graphics_D3D11_RestoreOrChangeMode);
  RECORD(D3D11Backend, Graphics_D3D11_ReleaseAllObjects);
  RECORD(D3D11Backend, Graphics_D3D11_DestroyDeviceAndResources);
  RECORD(D3D11Backend, Graphics_D3D11_CheckImageConversion);
  RECORD(D3D11Backend, Graphics_D3D11_TransferImageToTexture);
  RECORD(D3D11Backend, Graphics_D3D11_CreateImageTextures);
  RECORD(D3D11Backend, Graphics_D3D11_ReleaseImageTextures);
  RECORD(D3D11Backend, Graphics_D3D11_FillImage);
  RECORD(D3D11Backend, Graphics_D3D11_CaptureScreenToImage);
  RECORD(D3D11Backend, Graphics_D3D11_ReadScreenPixel);
  RECORD(D3D11Backend, Graphics_D3D11_LockDrawScreen);
  RECORD(D3D11Backend, Graphics_D3D11_ReleaseReadbackTexture);
  RECORD(D3D11Backend, Graphics_D3D11_DrawImage);
  RECORD(D3D11Backend, Graphics_D3D11_DrawImageStretched);
  RECORD(D3D11Backend, Graphics_D3D11_DrawImageRotated);
  RECORD(D3D11Backend, Graphics_D3D11_DrawImageRotatedFast);
  RECORD(D3D11Backend, Graphics_D3D11_DrawImageQuadF);
  RECORD(D3D11Backend, Graphics_D3D11_DrawImageQuadsF);
  RECORD(D3D11Backend, Graphics_D3D11_DrawUserVertexList2D);
  RECORD(D3D11Backend, Graphics_D3D11_DrawCircle);
  RECORD(D3D11Backend, Graphics_D3D11_DrawCircleThick);
  RECORD(D3D11Backend, Graphics_D3D11_DrawOval);
  RECORD(D3D11Backend, Graphics_D3D11_DrawOvalThick);
  RECORD(D3D11Backend, Graphics_D3D11_DrawFilledBox);
  RECORD(D3D11Backend, Graphics_D3D11_DrawBoxOutline);
  RECORD(D3D11Backend, Graphics_D3D11_DrawLineSegment);
  RECORD(D3D11Backend, Graphics_D3D11_DrawTriangleShape);
  RECORD(D3D11Backend, Graphics_D3D11_DrawQuadShapeF);
  RECORD(D3D11Backend, Graphics_D3D11_FlushVertexBatch);
  RECORD(D3D11Backend, Graphics_D3D11_ClearDrawScreen);
  RECORD(D3D11Backend, Graphics_D3D11_RenderState_Initialize);
  RECORD(D3D11Backend, Graphics_D3D11_ApplyDrawColor);
  RECORD(D3D11Backend, Graphics_D3D11_ApplyAddColor);
  RECORD(D3D11Backend, Graphics_D3D11_ApplyDrawArea);
  RECORD(D3D11Backend, Graphics_D3D11_ApplyTextureFilterMode);
  RECORD(D3D11Backend, Graphics_D3D11_ApplyTextureAddressUV);
  RECORD(D3D11Backend, Graphics_D3D11_ApplyTextureTransform);
  RECORD(D3D11Backend, Graphics_D3D11_ApplyFogEnable);
  RECORD(D3D11Backend, Graphics_D3D11_ApplyFogMode);
  RECORD(D3D11Backend, Graphics_D3D11_ApplyFogColor);
  RECORD(D3D11Backend, Graphics_D3D11_ApplyFogRange);
  RECORD(D3D11Backend, Graphics_D3D11_SetBlendImage);
  RECORD(D3D11Backend, Graphics_D3D11_SetDrawTarget);
  RECORD(D3D11Backend, Graphics_D3D11_AfterSetDrawTarget);
  RECORD(D3D11Backend, Graphics_D3D11_SetRenderTargetSlot);
  RECORD(D3D11Backend, Graphics_D3D11_UpdateDrawTargetAlphaFlag);
  RECORD(D3D11Backend, Graphics_D3D11_EnsureSubBackBuffer);
  RECORD(D3D11Backend, Graphics_D3D11_SetupDepthBuffer);
  RECORD(D3D11Backend, Graphics_D3D11_ApplyProjectionMatrix);
  RECORD(D3D11Backend, Graphics_D3D11_PassViewMatrix);
  RECORD(D3D11Backend, Graphics_D3D11_PassWorldMatrix);
  RECORD(D3D11Backend, Graphics_D3D11_RenderState_ApplyViewMatrix);
  RECORD(D3D11Backend, Graphics_D3D11_RenderState_ApplyWorldMatrix);
  RECORD(D3D11Backend, Graphics_D3D11_RenderState_SetLighting);
  RECORD(D3D11Backend, Graphics_D3D11_SetLightEnable);
  RECORD(D3D11Backend, Graphics_D3D11_SetLightState);
  RECORD(D3D11Backend, Graphics_D3D11_ReapplyDrawState);
  RECORD(D3D11Backend, Graphics_D3D11_CreateShader);
  RECORD(D3D11Backend, Graphics_D3D11_ReleaseShader);
  RECORD(D3D11Backend, Graphics_D3D11_MarkShaderStateChanged);
  RECORD(D3D11Backend, Graphics_D3D11_ReleaseUserConstantBuffer);
  RECORD(D3D11Backend, Graphics_D3D11_Buffer_UpdateRange);
  RECORD(D3D11Backend, Graphics_D3D11_IndexBuffer_Release);
  RECORD(D3D11Backend, Graphics_D3D11_ApplyShadowMapParams);
  RECORD(D3D11Backend, Graphics_D3D11_ApplyShadowMapMatrices);
  RECORD(D3D11Backend, Graphics_D3D11_ReleaseShadowMap);
  RECORD(D3D11Backend, Graphics_D3D11_GetVertexBatch);
  RECORD(D3D11Backend, Graphics_D3D11_SharedVertexBuffer_Draw);
  RECORD(D3D11Backend, Graphics_D3D11_SetupDrawState);
  RECORD(D3D11Backend, Graphics_D3D11_SetDrawTexture);
  RECORD(D3D11Backend, Mask_D3D11_SetAsideLayer);
  RECORD(D3D11Backend, Mask_D3D11_CreateLayerStep1);
  RECORD(D3D11Backend, Mask_D3D11_CreateLayerStep2);
  RECORD(D3D11Backend, Mask_D3D11_BeginDraw);
  RECORD(D3D11Backend, Mask_D3D11_FinishDraw);
  RECORD(D3D11Backend, Mask_D3D11_Fill);
  RECORD(D3D11Backend, Mask_D3D11_ReleaseLayer);
  RECORD(D3D11Backend, Mask_D3D11_ApplyUse);
  RECORD(D3D11Backend, Mask_D3D11_UpdateImage);
}

}  // namespace

// Removes first, so any results, start-up result or caps scripted before the call are lost; a test
// scripts RecordingBackendControl after installing.
void InstallRecordingBackend(int kind) {
  RemoveRecordingBackend();
  State().kind = kind;
  // Only kind 1 fills the Direct3D 9 table; 2 or any other value fills the Direct3D 11 one.
  if (kind == 1) {
    FillD3D9();
  } else {
    FillD3D11();
  }
  // Runs for both kinds, so with kind 2 the Direct3D 9 table holds only the DirectDraw members.
  FillDirectDraw();
}

// Replaces both tables with freshly constructed ones and resets the state: hasDevice back to 0,
// hasDirect3D to 1, results emptied. GraphicsSystem.deviceReady and GraphicsCaps are left as they
// are.
void RemoveRecordingBackend() {
  D3D9Backend = D3D9BackendTable{};
  D3D11Backend = D3D11BackendTable{};
  State() = RecordingBackendState{};
}

// Returns the same object on every call, so a reference a test keeps sees each reset.
RecordingBackendState& RecordingBackendControl() { return State(); }

// Integers of either sign print in decimal, e.g. -1 as "-1"; the header's template picks the
// overload by the argument's type.
std::string FormatRecordedArgument(long long value) { return std::to_string(value); }
std::string FormatRecordedArgument(unsigned long long value) { return std::to_string(value); }

// %g keeps six significant digits and drops trailing zeros: 0.5 gives "0.5" and 1234567.0 gives
// "1.23457e+06"; 32 bytes hold any double in this form.
std::string FormatRecordedArgument(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}

// Null is written as "null" rather than through %p, whose text for other pointers depends on the C
// library.
std::string FormatRecordedArgument(const void* value) {
  if (value == nullptr) return "null";
  char text[32];
  std::snprintf(text, sizeof(text), "%p", value);
  return text;
}
