// The life of the graphics system: the renderer choice, start-up and
// shut-down, the software screens and the shared work buffers.
#include <iterator>

#include "Font/FontManager.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/MaskLayer.h"
#include "Handle.h"
#include "Image/ColorCodeContext.h"
#include "Log.h"
#include "Matrix.h"
#include "Memory.h"
#include "Model/Live2D.h"
#include "Model/ModelHooks.h"
#include "SoftRender/MemImgDrawState.h"
#include "Window/Window.h"
#include "Windows/System.h"

// The screen state starts zeroed except for the four chosenMode entries, which start at -1.
// Graphics_StartUp later reads a zero width, height or colour depth as unset and fills in its
// defaults.
GraphicsScreenState GraphicsScreen = [] {
  GraphicsScreenState state{};
  state.chosenMode = {-1, -1, -1, -1};
  return state;
}();
// Zero-initialised, so before any setter runs hardware is on and Direct3D 11 is not forbidden.
// Graphics_Platform_StartUp therefore tries Direct3D 11 first.
GraphicsSystemState GraphicsSystem{};

namespace {

// The name and handle limit passed to RegisterHandleType; the data size and callbacks come from
// Graphics_Image_GetHandleTypeInfo instead.
struct HandleTypeEntry {
  int type;
  const char16_t* name;
  int maxCount;
};

// In the order of registration.
constexpr HandleTypeEntry kHandleTypes[] = {
    {HandleTypeGraph, u"Graph", 262144},
    {HandleTypeShader, u"Shader", 4096},
    {HandleTypeShaderConstantBuffer, u"ShaderConstantBuffer", 32768},
    {HandleTypeVertexBuffer, u"VertexBuffer", 16384},
    {HandleTypeIndexBuffer, u"IndexBuffer", 16384},
    {HandleTypeShadowMap, u"ShadowMap", 8192},
};

// Each unregistration deletes what is left of its type.
constexpr int kUnregisterOrder[] = {HandleTypeShadowMap,  HandleTypeVertexBuffer,
                                    HandleTypeIndexBuffer, HandleTypeShader,
                                    HandleTypeShaderConstantBuffer, HandleTypeGraph};

// Runs before any backend starts. If the backend fails, Graphics_StartUp undoes this with
// UnregisterGraphicsHandleTypes.
void RegisterGraphicsHandleTypes() {
  for (const HandleTypeEntry& entry : kHandleTypes) {
    const GraphicsHandleTypeInfo info = Graphics_Image_GetHandleTypeInfo(entry.type);
    RegisterHandleType(entry.type, info.dataSize, entry.maxCount, info.initRoutine,
                       info.terminateRoutine, info.dumpRoutine, entry.name);
  }
}

// Runs on the failed start-up path and at the end of Graphics_ShutDown; in the second case the
// explicit deletes there have already emptied every type.
void UnregisterGraphicsHandleTypes() {
  for (int type : kUnregisterOrder) UnregisterHandleType(type);
}

// A windowed-mode flag of 0 means full screen.
bool RunningFullScreen() { return GetWindowedModeFlag() == 0; }

// The Direct3D 9 backend's 9Ex switch; without that backend only the front
// end's part of it (hardware on, Direct3D 11 forbidden) remains.
int UseDirect3D9Ex(int flag) {
  // When the backend supplies the routine, the whole switch and its result are the backend's; the
  // fallback always returns 0.
  if (D3D9Backend.SetUseDirect3D9Ex != nullptr) return D3D9Backend.SetUseDirect3D9Ex(flag);
  SetUseHardwareForApiChoice(1);
  SetDirect3D11Allowed(0);
  return 0;
}

void CreateDirectDrawObject() {
  if (D3D9Backend.DDraw7_CreateObject != nullptr) D3D9Backend.DDraw7_CreateObject();
}

void ReleaseDirectDrawObject() {
  if (D3D9Backend.DDraw7_ReleaseObject != nullptr) D3D9Backend.DDraw7_ReleaseObject();
}

void MeasureVBlankPeriod() {
  if (D3D9Backend.DDraw7_MeasureVBlankPeriod != nullptr) D3D9Backend.DDraw7_MeasureVBlankPeriod();
}

}  // namespace

// Choices are 0 software, 1 Direct3D 9 with the 9Ex flag 0, 2 with the flag 1, and 3 hardware with
// Direct3D 11 allowed. Any other value, or any call once the library has started, returns -1.
// Choice 3 returns the result of SetDirect3D11Allowed.
int SelectGraphicsApi(int choice) {
  if (LibraryFrame.started != 0 || choice < 0 || choice > 3) return -1;
  switch (choice) {
    case 0:
      // The software renderer; nothing is left to choose among the devices.
      SetUseHardwareRendering(0);
      SetDirect3D11Allowed(0);
      return 0;
    case 1: return UseDirect3D9Ex(0);
    case 2: return UseDirect3D9Ex(1);
    default:
      SetUseHardwareForApiChoice(1);
      return SetDirect3D11Allowed(1);
  }
}

int SetDirect3D11Allowed(int allowed) {
  if (LibraryFrame.started != 0) return -1;
  // Stored inverted so that the zeroed initial state means allowed.
  GraphicsSystem.d3d11Forbidden = allowed == 0 ? 1 : 0;
  return 0;
}

int SetUseHardwareForApiChoice(int use) {
  if (LibraryFrame.started != 0) return -1;
  // Writes the same hardwareOff flag as SetUseHardwareRendering, so the later call of the two
  // wins.
  GraphicsSystem.hardwareOff = use == 0 ? 1 : 0;
  return 0;
}

int SetUseHardwareRendering(int use) {
  if (LibraryFrame.started != 0) return -1;
  GraphicsSystem.hardwareOff = use == 0 ? 1 : 0;
  return 0;
}

// Falls through the backends in order: Direct3D 11 (kind 2), then Direct3D 9 (kind 1), then
// software (kind 0). A missing or failing routine moves on to the next. Example: hardwareOff 0 and
// d3d11Forbidden 1 skip straight to kind 1. The kind left set here picks the finish and shut-down
// routines.
int Graphics_Platform_StartUp() {
  if (GraphicsSystem.hardwareOff == 0) {
    if (GraphicsSystem.d3d11Forbidden == 0) {
      GraphicsBackendKind = 2;
      if (D3D11Backend.Graphics_D3D11_StartUp != nullptr &&
          D3D11Backend.Graphics_D3D11_StartUp() == 0) {
        return 0;
      }
    }
    GraphicsBackendKind = 1;
    if (D3D9Backend.Graphics_D3D9_StartUp != nullptr && D3D9Backend.Graphics_D3D9_StartUp() == 0) {
      return 0;
    }
  }
  GraphicsBackendKind = 0;
  // The software renderer keeps a DirectDraw object only to wait for the
  // vertical blank; without one the flips do not wait.
  CreateDirectDrawObject();
  // Only full-screen software mode changes the display mode; a failure drops the DirectDraw object
  // again so nothing is left held.
  if (RunningFullScreen() && GraphicsScreen.fullScreenMode != 0 &&
      Graphics_Platform_ChangeDisplayMode() != 0) {
    ReleaseDirectDrawObject();
    return -1;
  }
  MeasureVBlankPeriod();
  return 0;
}

// A backend without a finishing routine counts as success, and software has no finishing step.
int Graphics_Platform_FinishStartUp() {
  switch (GraphicsBackendKind) {
    case 1:
      return D3D9Backend.Graphics_D3D9_FinishStartUp != nullptr
                 ? D3D9Backend.Graphics_D3D9_FinishStartUp()
                 : 0;
    case 2:
      return D3D11Backend.Graphics_D3D11_FinishStartUp != nullptr
                 ? D3D11Backend.Graphics_D3D11_FinishStartUp()
                 : 0;
    default: return 0;
  }
}

// Only the Direct3D 11 shut-down result is returned; Direct3D 9's is ignored. The display table is
// freed whatever the backend.
int Graphics_Platform_ShutDown() {
  int result = 0;
  switch (GraphicsBackendKind) {
    case 1:
      if (D3D9Backend.Graphics_D3D9_ShutDown != nullptr) D3D9Backend.Graphics_D3D9_ShutDown();
      break;
    case 2:
      if (D3D11Backend.Graphics_D3D11_ShutDown != nullptr) {
        result = D3D11Backend.Graphics_D3D11_ShutDown();
      }
      break;
    default: ReleaseDirectDrawObject(); break;
  }
  Graphics_Platform_FreeDisplayTable();
  return result;
}

// A second call while started returns 0 without doing anything. Before started is set, failures
// clean up by hand: Graphics_ShutDown then only ends the font manager, so the handle types are
// unregistered here. After started is set, Graphics_ShutDown does the full teardown, including the
// unregistration.
int Graphics_StartUp() {
  GraphicsSystemState& system = GraphicsSystem;
  GraphicsScreenState& screen = GraphicsScreen;
  if (system.started != 0) return 0;
  // A zero in either dimension resets both, e.g. width 800 with height 0 becomes 640 by 480.
  if (screen.width == 0 || screen.height == 0) {
    screen.width = screen.graphModeWidth = 640;
    screen.height = screen.graphModeHeight = 480;
    SetMatrixScreenSize(640, 480);
  }
  if (screen.colorDepth == 0) {
    screen.colorDepth = 16;
    SetMemImgDefaultPixelKind(MEMIMG_KIND_16BIT);
  }
  RegisterGraphicsHandleTypes();
  if (Graphics_Platform_StartUp() != 0) {
    Graphics_ShutDown();
    UnregisterGraphicsHandleTypes();
    return -1;
  }
  system.started = 1;
  // With deviceReady set, the hardware device state is reset; otherwise the software screens are
  // made.
  if (system.deviceReady != 0) {
    Graphics_Hardware_ResetDeviceState();
  } else if (Graphics_Screen_CreateSoftwareScreens() != 0) {
    // Without its screens the software renderer would show nothing at all.
    Graphics_ShutDown();
    return -1;
  }
  Graphics_DrawState_Reset();
  BuildMemImgTables();
  StartFontManager();
  Mask_StartUp();
  if (Graphics_Platform_FinishStartUp() < 0) {
    Graphics_ShutDown();
    return -1;
  }
  // Every buffer of the presentation chain starts cleared.
  for (int pass = 0; pass < 6; ++pass) {
    ClearDrawTargetRect(nullptr);
    screen.flipping = 1;
    Graphics_Platform_Flip();
    screen.flipping = 0;
  }
  return 0;
}

int Graphics_ShutDown() {
  GraphicsSystemState& system = GraphicsSystem;
  // Runs before the started check, so the failed start-up path, which calls this while started is
  // still 0, still ends the font manager.
  EndFontManager();
  if (system.started == 0) return 0;
  // Raised for the whole teardown and lowered only at the end, just before started is cleared.
  system.shuttingDown = 1;
  Mask_ShutDown();
  MDL_DeleteAllModels();
  MDL_DeleteAllModelBases();
  Live2D_DeleteAllModels();
  // Graphs kept by delete-all go too while shutting down.
  DeleteHandlesOfType(HandleTypeGraph, &Graphics_Image_KeepOnDeleteAll);
  DeleteHandlesOfType(HandleTypeShadowMap, nullptr);
  // Released after the graph and shadow map handles are gone, the same order DeleteAllGraphs uses.
  Graphics_Hardware_ReleaseSysMemPools();
  DeleteHandlesOfType(HandleTypeVertexBuffer, nullptr);
  DeleteHandlesOfType(HandleTypeIndexBuffer, nullptr);
  DeleteHandlesOfType(HandleTypeShaderConstantBuffer, nullptr);
  DeleteHandlesOfType(HandleTypeShader, nullptr);
  DeleteAllLights();
  Graphics_Light_DeleteDefaultLight();
  Graphics_Screen_ReleaseSoftwareScreens();
  Graphics_Platform_ShutDown();
  // The pointers and sizes are zeroed so a later start-up regrows these buffers from nothing.
  TrackedFree(system.vertexListCopy);
  system.vertexListCopy = nullptr;
  system.vertexListCopyBytes = 0;
  TrackedFree(system.dividedGraphHandles);
  system.dividedGraphHandles = nullptr;
  system.dividedGraphHandleCount = 0;
  UnregisterGraphicsHandleTypes();
  for (int index = 0; index < 3; ++index) {
    TrackedFree(system.workBuffers[index]);
    system.workBuffers[index] = nullptr;
    system.workCapacity[index] = 0;
  }
  system.shuttingDown = 0;
  system.started = 0;
  return 0;
}

// Returns the shadow map deletion result; the graph deletion result is discarded. Graphs that
// Graphics_Image_KeepOnDeleteAll marks with 1 survive.
int DeleteAllGraphs() {
  DeleteHandlesOfType(HandleTypeGraph, &Graphics_Image_KeepOnDeleteAll);
  const int result = DeleteHandlesOfType(HandleTypeShadowMap, nullptr);
  Graphics_Hardware_ReleaseSysMemPools();
  return result;
}

// Indices 0 to 2 are valid; the parameter is unsigned, so a negative value wraps to a large one
// and is rejected. Buffers only grow, to exactly the bytes asked. Example: capacity 400 and a
// request for 100 returns 0 with nothing changed.
int Graphics_EnsureWorkBuffer(unsigned index, unsigned bytes) {
  GraphicsSystemState& system = GraphicsSystem;
  if (index > 2) return -1;
  if (system.workCapacity[index] >= bytes) return 0;
  void* grown = TrackedRealloc(system.workBuffers[index], bytes, __FILE__, __LINE__);
  // A buffer that cannot grow keeps its block and capacity.
  if (grown == nullptr) return -1;
  system.workBuffers[index] = grown;
  system.workCapacity[index] = bytes;
  return 0;
}

int Graphics_Screen_CreateSoftwareScreens() {
  GraphicsSystemState& system = GraphicsSystem;
  const GraphicsScreenState& screen = GraphicsScreen;
  // Any depth other than 16 takes the 32-bit kind, e.g. 24 bits gives MEMIMG_KIND_32BIT.
  const int kind = screen.colorDepth != 16 ? MEMIMG_KIND_32BIT : MEMIMG_KIND_16BIT;
  if (MakeMemImg(&system.mainScreen, screen.width, screen.height, kind) != 0) {
    LogAddUtf16(u"仮画面用の MEMIMG の作成に失敗しました\n");
    return -1;
  }
  if (MakeMemImg(&system.auxScreen, screen.width, screen.height, kind) != 0) {
    LogAddUtf16(u"補助用の MEMIMG の作成に失敗しました\n");
    return -1;
  }
  // Zeroed before SetupMemImg; the two setups differ only in their eighth argument, 0 for the text
  // image and 1 for the text alpha image.
  system.textImage = MEMIMG{};
  system.textAlphaImage = MEMIMG{};
  if (SetupMemImg(&system.textImage, screen.width, screen.height, -1, 0, kind, 0, 0, 0, nullptr) !=
          0 ||
      SetupMemImg(&system.textAlphaImage, screen.width, screen.height, -1, 0, kind, 0, 1, 0,
                  nullptr) != 0) {
    return -1;
  }
  // Black (code 0) unless a background colour was set; a set colour is encoded in the main
  // screen's own pixel format.
  uint32_t background = 0;
  if (screen.backgroundSet != 0) {
    const ColorCodeContext context{0, system.mainScreen.base->format};
    background = MakeColorCodeIn(context, screen.backgroundRed, screen.backgroundGreen,
                                 screen.backgroundBlue);
  }
  FillMemImg(&system.mainScreen, nullptr, background);
  // Drawing in software mode goes to the main screen from here on.
  system.softwareTarget = &system.mainScreen;
  return 0;
}

void Graphics_Screen_ReleaseSoftwareScreens() {
  GraphicsSystemState& system = GraphicsSystem;
  ReleaseMemImg(&system.mainScreen);
  ReleaseMemImg(&system.auxScreen);
  ReleaseMemImg(&system.textImage);
  ReleaseMemImg(&system.textAlphaImage);
  // Cleared so that nothing keeps pointing at the released main screen.
  system.softwareTarget = nullptr;
}
