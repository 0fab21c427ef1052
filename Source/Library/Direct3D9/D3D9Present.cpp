// Presentation on the Direct3D 9 backend.
#include "Direct3D9/D3D9Present.h"

#include <cstdint>

#include "Direct3D9/D3D9Batch.h"
#include "Direct3D9/D3D9Blend.h"
#include "Direct3D9/D3D9Caps.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9DirectDraw.h"
#include "Direct3D9/D3D9RenderState.h"
#include "Direct3D9/D3D9Setup.h"
#include "Direct3D9/D3D9StartUp.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/GraphicsScreen.h"
#include "Log.h"
#include "Model/ModelHooks.h"
#include "Window/LayeredWindow.h"
#include "Window/Window.h"
#include "Window/WindowCursor.h"
#include "Window/WindowMode.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"

using namespace platform;

// Record of the off-screen surface the frame is drawn to, and of its texture when it was made as
// one; an all-null record means none exists, and Graphics_D3D9_SetupSubBackBuffer builds it on
// demand.
D3D9SubBackBufferRecord D3D9SubBackBuffer{};
// Number of further presents that still fill the client area around the picture; RepaintBorders
// sets it to 3 on a pending repaint and counts it down once per call.
int D3D9BorderRepaintCountdown = 0;

namespace {

// Matches the QuadVertex layout field for field: pre-transformed position with rhw, one diffuse
// colour, one pair of texture coordinates.
constexpr DWORD kQuadFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr int kSamplerMagFilter = 16;
constexpr int kSamplerMinFilter = 17;

// Batched 2D vertices and any pending model draw must reach the device before the scene ends or
// the render target changes, or they would land in the wrong target.
void FlushPending() {
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
}

// The device runs windowed: the window, or a full screen without scaling.
bool DeviceWindowed() {
  return WindowSettings.windowed != 0 || GraphicsScreen.fullScreenMode == 0;
}

// Smallest power of two not below size, e.g. 600 gives 1024 and 480 gives 512; any size of 1 or
// less gives 1.
int PowerOfTwoAtLeast(int size) {
  int value = 1;
  while (value < size) value <<= 1;
  return value;
}

// Packs the background colour as D3DCOLOR with alpha in the top byte, e.g. alpha 255, red 0x20,
// green 0x40, blue 0x60 gives 0xFF204060.
D3DCOLOR BackgroundColor() {
  const GraphicsScreenState& screen = GraphicsScreen;
  return static_cast<D3DCOLOR>((screen.backgroundAlpha & 0xFF) << 24 |
                               (screen.backgroundRed & 0xFF) << 16 |
                               (screen.backgroundGreen & 0xFF) << 8 |
                               (screen.backgroundBlue & 0xFF));
}

// Maximised, not user-resizable and without a program-set scale: the picture keeps its scale and
// is centred in the maximised client area.
bool Fitted() {
  const WindowSettingsState& window = WindowSettings;
  return window.maximizedState != 0 && window.resizable == 0 && window.scaleSetByProgram == 0;
}

// A full-screen device presents to the whole screen, so the source rectangle is returned
// unchanged. Windowed, the size is the screen mode times the window scale; when fitted it is
// centred, e.g. client 1920x1080, screen 640x480 at scale 1 gives left 640, top 300, right 1280,
// bottom 780.
RECT DestinationRect(const RECT& source) {
  const GraphicsScreenState& screen = GraphicsScreen;
  const WindowSettingsState& window = WindowSettings;
  if (!DeviceWindowed()) return source;
  int width = 0;
  int height = 0;
  GetScreenModeSize(&width, &height);
  double scaleX = 1.0;
  double scaleY = 1.0;
  GetWindowScaleRate(&scaleX, &scaleY);
  const int scaledWidth = static_cast<int>(width * scaleX);
  const int scaledHeight = static_cast<int>(height * scaleY);
  RECT dest{0, 0, scaledWidth, scaledHeight};
  if (Fitted()) {
    const RECT& client = window.maximizedClientRect;
    dest.left = (client.right - static_cast<int>(screen.width * scaleX) - client.left) / 2;
    dest.top = (client.bottom - static_cast<int>(screen.height * scaleY) - client.top) / 2;
    dest.right = scaledWidth + dest.left;
    dest.bottom = scaledHeight + dest.top;
    // Edges within a pixel of the client edge go to it: no one-pixel seam.
    auto snap = [](LONG& edge, LONG to) {
      if (edge - to < 2 && to - edge < 2) edge = to;
    };
    snap(dest.left, client.left);
    snap(dest.top, client.top);
    snap(dest.right, client.right);
    snap(dest.bottom, client.bottom);
  }
  // With a toolbar, a fixed-size window puts the picture against the bottom of the window
  // rectangle; otherwise it starts just below the toolbar.
  const int toolbar = GetToolbarAreaHeight();
  if (toolbar > 0) {
    if (window.resizable == 0 && window.scaleSetByProgram == 0) {
      dest.bottom = window.windowRect.bottom - window.windowRect.top;
      dest.top = dest.bottom - scaledHeight;
    } else {
      dest.top = toolbar;
      dest.bottom = toolbar + scaledHeight;
    }
  }
  return dest;
}

// Fills the client area around the picture, for three flips after a paint.
void RepaintBorders(const RECT& dest) {
  const WindowSettingsState& window = WindowSettings;
  if (window.windowed == 0 || !Fitted() || GetToolbarAreaHeight() > 0) return;
  // A new repaint request restarts the count, so this call and the next two fill the borders even
  // though the swap chain only covers dest.
  if (window.repaintPending != 0) {
    D3D9BorderRepaintCountdown = 3;
    WindowSettings.repaintPending = 0;
  } else if (D3D9BorderRepaintCountdown < 1) {
    return;
  }
  --D3D9BorderRepaintCountdown;
  const HWND hwnd = GetDisplayTargetHwnd();
  RECT client{};
  if (hwnd == nullptr || CallApi(gApiTable.GetClientRect, FALSE, hwnd, &client) == FALSE) return;
  // The picture covers the whole client area, so there is no border to paint.
  if (client.left == dest.left && client.top == dest.top && client.right == dest.right &&
      client.bottom == dest.bottom) {
    return;
  }
  const HDC dc = CallApi(gApiTable.GetDC, HDC{}, hwnd);
  if (dc == nullptr) return;
  const GraphicsScreenState& screen = GraphicsScreen;
  HBRUSH made = nullptr;
  // COLORREF orders the bytes blue, green, red from high to low, the reverse of BackgroundColor,
  // and carries no alpha.
  if (screen.backgroundSet == 1) {
    made = CallApi(gApiTable.CreateSolidBrush, HBRUSH{},
                   static_cast<COLORREF>((screen.backgroundBlue & 0xFF) << 16 |
                                         (screen.backgroundGreen & 0xFF) << 8 |
                                         (screen.backgroundRed & 0xFF)));
  }
  const HBRUSH brush =
      made != nullptr
          ? made
          : static_cast<HBRUSH>(CallApi(gApiTable.GetStockObject, HGDIOBJ{}, BLACK_BRUSH));
  auto fill = [&](LONG left, LONG top, LONG right, LONG bottom) {
    const RECT strip{left, top, right, bottom};
    CallApi(gApiTable.FillRect, 0, dc, &strip, brush);
  };
  if (client.top != dest.top) fill(client.left, client.top, client.right, dest.top);
  if (client.bottom != dest.bottom) fill(client.left, dest.bottom, client.right, client.bottom);
  if (client.left != dest.left) fill(client.left, dest.top, dest.left, dest.bottom);
  if (client.right != dest.right) fill(dest.right, dest.top, client.right, dest.bottom);
  // Only a brush made here is deleted; the stock black brush is never released.
  if (made != nullptr) CallApi(gApiTable.DeleteObject, FALSE, static_cast<HGDIOBJ>(made));
  CallApi(gApiTable.ReleaseDC, 0, hwnd, dc);
}

// What the border clear and the quad change, put back afterwards.
struct KeptTargetState {
  IDirect3DSurface9* targets[8];
  D3DVIEWPORT9 viewport;
  int zEnable;
  int magFilter;
  int minFilter;
};

// Must be paired with RestoreTargets: the back buffer goes into slot 0 and slots 1 to 7 are
// unbound, so a clear or draw reaches only the back buffer.
KeptTargetState BindBackBuffer() {
  const D3D9RenderStateCache& cache = D3D9RenderState;
  KeptTargetState kept{};
  for (int index = 0; index < 8; ++index) kept.targets[index] = cache.renderTargets[index];
  kept.viewport = cache.viewport;
  kept.zEnable = cache.zEnable;
  kept.magFilter = cache.magFilter[0];
  kept.minFilter = cache.minFilter[0];
  Graphics_D3D9_RenderState_BindRenderTarget(D3D9Globals.backBuffer, 0);
  for (int index = 1; index < 8; ++index) Graphics_D3D9_RenderState_BindRenderTarget(nullptr, index);
  return kept;
}

void RestoreTargets(const KeptTargetState& kept) {
  for (int index = 0; index < 8; ++index) {
    // Slot 0 is always rebound; another slot is touched only when it was bound before or is bound
    // now, which skips unbinding slots that are already empty.
    if (index == 0 || kept.targets[index] != nullptr || D3D9RenderState.renderTargets[index] != nullptr)
      Graphics_D3D9_RenderState_BindRenderTarget(kept.targets[index], index);
  }
  Graphics_D3D9_RenderState_SetSamplerFilter(0, kSamplerMagFilter, kept.magFilter);
  Graphics_D3D9_RenderState_SetSamplerFilter(0, kSamplerMinFilter, kept.minFilter);
  Graphics_D3D9_RenderState_SetDepthTest(kept.zEnable);
  // Binding a render target makes the device reset its viewport to the whole target, so the cached
  // viewport is stale; forcing makes the cache apply it anyway.
  D3D9RenderState.force = 1;
  Graphics_D3D9_RenderState_SetViewport(&kept.viewport);
  D3D9RenderState.force = 0;
}

// With no rectangles the whole bound target is cleared to the background colour; only the colour
// buffer is cleared, so the depth and stencil values have no effect.
void ClearBorders() { D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET, BackgroundColor(), 1.0f, 0); }

struct QuadVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
static_assert(sizeof(QuadVertex) == 28, "pre-transformed textured vertex");

}  // namespace

// Opens a scene at most once per frame. The all-ones setup flags match no real setup, so the next
// 2D draw redoes its device setup inside the new scene. Always returns 0.
int Graphics_D3D9_BeginSceneIfNeeded() {
  if (D3D9_HasDirect3D() == 0 || D3D9_HasDevice() == 0 || D3D9Globals.sceneOpen != 0) return 0;
  D3D9Dev_BeginScene();
  D3D9Globals.sceneOpen = 1;
  D3D9DrawSettings2D.lastSetupFlags = 0xFFFFFFFFu;
  return 0;
}

// Without an open scene this returns D3D9_HasDirect3D(); otherwise the flag is cleared first and
// the EndScene HRESULT is returned, or 0 without a device.
int Graphics_D3D9_EndSceneIfBegun() {
  if (D3D9Globals.sceneOpen == 0) return D3D9_HasDirect3D();
  D3D9Globals.sceneOpen = 0;
  return D3D9_HasDevice() != 0 ? static_cast<int>(D3D9Dev_EndScene()) : 0;
}

// Does nothing once a surface exists. The batch is flushed and the scene closed before the target
// changes. The back buffer's contents are then copied into the new surface, the back buffer is
// filled with black, and the surface becomes target 0.
int Graphics_D3D9_SetupSubBackBuffer() {
  D3D9SubBackBufferRecord& sub = D3D9SubBackBuffer;
  if (sub.surface != nullptr) return 0;
  if (D3D9_HasDevice() == 0) return -1;
  FlushPending();
  Graphics_D3D9_EndSceneIfBegun();
  const GraphicsScreenState& screen = GraphicsScreen;
  const D3DFORMAT format = D3D9DeviceCaps.displayFormat;
  // A render-target texture is tried only without multisampling; with multisampling, or when the
  // texture fails, the plain render target below is made at screen size.
  if (screen.multiSampleCount == 0 && screen.multiSampleQuality == 0) {
    int width = screen.width;
    int height = screen.height;
    // sub.width and sub.height keep the texture size, e.g. 1024x1024 for an 800x600 screen;
    // TransferSubBackBuffer divides by them to get texture coordinates.
    if (GraphicsCaps.powerOfTwoTextures != 0) {
      width = PowerOfTwoAtLeast(width);
      height = PowerOfTwoAtLeast(height);
    }
    IDirect3DTexture9* texture = nullptr;
    if (D3D9Dev_CreateTextureAsync(static_cast<UINT>(width), static_cast<UINT>(height), 1,
                                   D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture,
                                   nullptr, 0) < 0 ||
        texture == nullptr) {
      // The formatting writer ends the line.
      LogFormatUtf16(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                     static_cast<int>(format), width, height);
    } else {
      sub.texture = texture;
      sub.width = width;
      sub.height = height;
      sub.format = format;
      if (D3D9Tex_GetSurfaceLevel(texture, 0, &sub.surface) < 0 || sub.surface == nullptr) {
        // The texture goes with the surface: the next frame tries again from
        // nothing instead of leaving one texture behind each time.
        texture->Release();
        sub = D3D9SubBackBufferRecord{};
        LogAddUtf16(u"サブバックバッファ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
        return -1;
      }
    }
  }
  if (sub.surface == nullptr) {
    if (D3D9Dev_CreateRenderTarget(static_cast<UINT>(screen.width),
                                   static_cast<UINT>(screen.height), format,
                                   static_cast<D3DMULTISAMPLE_TYPE>(screen.multiSampleCount),
                                   static_cast<DWORD>(screen.multiSampleQuality), FALSE,
                                   &sub.surface, nullptr) < 0 ||
        sub.surface == nullptr) {
      sub.surface = nullptr;
      LogAddUtf16(u"サブバックバッファの作成に失敗しました\n");
      return -1;
    }
    sub.width = screen.width;
    sub.height = screen.height;
    sub.format = format;
  }
  // Carries over what was already drawn to the back buffer, so changing targets mid-frame loses
  // nothing.
  D3D9Dev_StretchRect(D3D9Globals.backBuffer, nullptr, sub.surface, nullptr, D3DTEXF_NONE);
  D3D9Dev_ColorFill(D3D9Globals.backBuffer, nullptr, 0);
  D3D9RenderState.force = 1;
  Graphics_D3D9_RenderState_BindRenderTarget(sub.surface, 0);
  D3D9RenderState.force = 0;
  return 0;
}

// Releases both the surface and the texture and clears the record, so the next setup builds a new
// one.
int Graphics_D3D9_ReleaseSubBackBuffer() {
  D3D9SubBackBufferRecord& sub = D3D9SubBackBuffer;
  if (sub.surface != nullptr) sub.surface->Release();
  if (sub.texture != nullptr) sub.texture->Release();
  sub = D3D9SubBackBufferRecord{};
  return 0;
}

IDirect3DSurface9* Graphics_D3D9_SubBackBufferSurface() { return D3D9SubBackBuffer.surface; }

// Builds the sub back buffer only for a full-screen device with a nonzero full-screen mode.
int Graphics_D3D9_EnsureSubBackBuffer() {
  if (WindowSettings.windowed == 0 && GraphicsScreen.fullScreenMode != 0) {
    Graphics_D3D9_SetupSubBackBuffer();
  }
  return 0;
}

int Graphics_D3D9_FlipScreen() {
  // While inactive the window shows its inactive picture instead.
  if (InactivePictureShown()) return 0;
  if (WindowSettings.windowed != 0 || GraphicsScreen.fullScreenMode != 2) {
    Graphics_D3D9_SetupSubBackBuffer();
  }
  return Graphics_D3D9_PresentFrame();
}

// The source is the whole screen. In 320x240 emulation with a windowed device, only the top-left
// 320x240 is shown, stretched to 640x480 times the window scale.
void Graphics_D3D9_PresentRects(RECT* source, RECT* dest) {
  const GraphicsScreenState& screen = GraphicsScreen;
  *source = {0, 0, screen.width, screen.height};
  *dest = DestinationRect(*source);
  if (screen.emulation320x240 != 0 && DeviceWindowed()) {
    double scaleX = 1.0;
    double scaleY = 1.0;
    GetWindowScaleRate(&scaleX, &scaleY);
    *dest = {0, 0, static_cast<int>(640 * scaleX), static_cast<int>(480 * scaleY)};
    *source = {0, 0, 320, 240};
  }
}

// Rectangles are computed and pending draws ended before anything is copied. A layered window is
// shown through PresentLayeredScreen instead of the swap chain. Otherwise the sub back buffer, if
// any, is copied or scaled into the back buffer, then presented unless the window is minimised.
// Borders are then repainted.
int Graphics_D3D9_PresentFrame() {
  const GraphicsScreenState& screen = GraphicsScreen;
  const WindowSettingsState& window = WindowSettings;
  RECT source{};
  RECT dest{};
  Graphics_D3D9_PresentRects(&source, &dest);
  FlushPending();
  Graphics_D3D9_EndSceneIfBegun();
  if (window.layeredAlpha != 0 || window.layeredColorKey != 0) {
    if (screen.vsyncWaitOff == 0) DDraw7_WaitVBlank();
    return PresentLayeredScreen();
  }
  const bool windowed = window.windowed != 0;
  IDirect3DSurface9* sub = D3D9SubBackBuffer.surface;
  if (sub != nullptr) {
    // Windowed, or in mode 2, the source is copied unscaled onto the back buffer; the window scale
    // is applied by Present through dest.
    if (windowed || screen.fullScreenMode == 2) {
      const HRESULT result =
          D3D9Dev_StretchRect(sub, &source, D3D9Globals.backBuffer, nullptr, D3DTEXF_NONE);
      if (result < 0) {
        LogFormatUtf16(windowed ? u"Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x%08x"
                                : u"Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x%08x",
                       static_cast<unsigned>(result));
        return -1;
      }
    } else if (Graphics_D3D9_TransferSubBackBuffer(&source) != 0) {
      LogAddUtf16(u"サブバックバッファの内容をバックバッファへ転送する処理が失敗しました");
      return -1;
    }
  }
  IDirect3DSwapChain9* swapChain = D3D9Interfaces.swapChain;
  if (swapChain == nullptr) return 0;
  // Source and dest rectangles are passed only for a windowed device; full screen presents the
  // whole back buffer.
  if (window.minimized == 0) {
    const HRESULT result =
        windowed ? swapChain->Present(&source, &dest, GetDisplayTargetHwnd(), nullptr, 0)
                 : swapChain->Present(nullptr, nullptr, GetDisplayTargetHwnd(), nullptr, 0);
    if (result != D3D_OK) return -1;
  }
  RepaintBorders(dest);
  // A minimised program keeps its frame pace without presenting.
  if (GetRunWhileInactiveFlag() != 0 && screen.vsyncWaitOff == 0 && window.minimized != 0) {
    DDraw7_WaitVBlank();
  }
  return 0;
}

// The sub back buffer is scaled into the full-screen destination rectangle, and the back buffer is
// cleared to the background colour first whenever that rectangle is smaller than the screen. A
// plain surface uses StretchRect; a texture is drawn as a quad with the chosen filter.
int Graphics_D3D9_TransferSubBackBuffer(const RECT* source) {
  const GraphicsScreenState& screen = GraphicsScreen;
  Graphics_Screen_ComputeFullScreenDestRect();
  const RECT dest = screen.destRect;
  const bool clearBorders = dest.right - dest.left != screen.width ||
                            dest.bottom - dest.top != screen.height;
  const D3D9SubBackBufferRecord& sub = D3D9SubBackBuffer;
  const bool nearest = screen.fullScreenScaleFilter == 1;
  if (sub.texture == nullptr) {
    D3DTEXTUREFILTERTYPE filter = D3DTEXF_POINT;
    // Linear filtering is used only when nearest scaling is not chosen and the device can filter a
    // magnifying StretchRect.
    if (!nearest &&
        (D3D9DeviceCaps.caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR) != 0) {
      filter = D3DTEXF_LINEAR;
    }
    if (clearBorders) {
      const KeptTargetState kept = BindBackBuffer();
      ClearBorders();
      Graphics_D3D9_RenderState_SetDepthTest(0);
      RestoreTargets(kept);
    }
    const HRESULT result =
        D3D9Dev_StretchRect(sub.surface, source, D3D9Globals.backBuffer, &dest, filter);
    if (result < 0) {
      LogFormatUtf16(u"Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x%08x",
                     static_cast<unsigned>(result));
      return -1;
    }
    return 0;
  }
  const KeptTargetState kept = BindBackBuffer();
  if (clearBorders) ClearBorders();
  Graphics_D3D9_BeginSceneIfNeeded();
  const int filter = nearest ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  Graphics_D3D9_RenderState_SetSamplerFilter(0, kSamplerMagFilter, filter);
  Graphics_D3D9_RenderState_SetSamplerFilter(0, kSamplerMinFilter, filter);
  Graphics_D3D9_RenderState_SetDepthTest(0);
  Graphics_D3D9_RenderState_ClearVertexShader(0);
  Graphics_D3D9_RenderState_ClearPixelShader(0);
  Graphics_D3D9_RenderState_BindVertexBuffer(nullptr, 0);
  Graphics_D3D9_RenderState_BindIndexBuffer(nullptr);
  TextureStageBlendDesc copy{};
  copy.textureFactor = -1;
  copy.srcBlend = copy.destBlend = copy.blendOp = -1;
  copy.srcBlendAlpha = copy.destBlendAlpha = copy.blendOpAlpha = -1;
  copy.stageCount = 1;
  // Stage 0 selects the texture for both colour and alpha, so the white diffuse colour of the
  // vertices has no effect.
  copy.stages[0] = {reinterpret_cast<intptr_t>(static_cast<IDirect3DBaseTexture9*>(sub.texture)),
                    0,
                    0,
                    D3DTA_TEXTURE,
                    D3DTA_DIFFUSE,
                    D3DTOP_SELECTARG1,
                    D3DTA_TEXTURE,
                    D3DTA_DIFFUSE,
                    D3DTOP_SELECTARG1};
  Graphics_D3D9_RenderState_SetUserBlend(&copy, 0, 0, 0);
  Graphics_D3D9_RenderState_SetVertexFVF(kQuadFvf);
  const float width = static_cast<float>(sub.width);
  const float height = static_cast<float>(sub.height);
  // Texture coordinates are the source over the texture size, e.g. a 640-wide source in a
  // 1024-wide texture gives u1 = 0.625.
  const float u0 = static_cast<float>(source->left) / width;
  const float u1 = static_cast<float>(source->right) / width;
  const float v0 = static_cast<float>(source->top) / height;
  const float v1 = static_cast<float>(source->bottom) / height;
  // The -0.5 shift puts each texel centre on a pixel centre, as for graph drawing.
  const float left = static_cast<float>(dest.left) - 0.5f;
  const float right = static_cast<float>(dest.right) - 0.5f;
  const float top = static_cast<float>(dest.top) - 0.5f;
  const float bottom = static_cast<float>(dest.bottom) - 0.5f;
  // Corner order top-left, top-right, bottom-left, bottom-right makes the triangle strip form two
  // triangles that cover the rectangle.
  const QuadVertex quad[4] = {{left, top, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v0},
                              {right, top, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v0},
                              {left, bottom, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v1},
                              {right, bottom, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v1}};
  D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
  GraphicsDrawState.drawCallCount += 1;
  Graphics_D3D9_EndSceneIfBegun();
  RestoreTargets(kept);
  return 0;
}

// A flag of 0 sets no timer and leaves an existing one running; otherwise the repaint timer on the
// main window is set, and SetTimer with the same id replaces an earlier one.
int Graphics_D3D9_SetupTimerPresent(int flag) {
  EnsureApiTableLoaded();
  if (flag == 0) return 0;
  CallApi(gApiTable.SetTimer, UINT_PTR{0}, GetMainWindowHwnd(), kFrontScreenRepaintTimerId,
          kFrontScreenRepaintPeriodMs, &PresentTimerProc);
  return 0;
}

// Starts the repaint timer only when drawing goes to the front screen.
int Graphics_D3D9_AfterSetDrawTarget(int target) {
  return Graphics_D3D9_SetupTimerPresent(target == TARGET_FRONT_SCREEN ? 1 : 0);
}
