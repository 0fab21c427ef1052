// The Direct3D 11 backend's presentation, draw targets and screen read-back.
#include "Direct3D11/D3D11Present.h"

#include <cstdint>

#include "Direct3D11/D3D11Adapter.h"
#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11DepthTarget.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11DrawSetup.h"
#include "Direct3D11/D3D11Mask.h"
#include "Direct3D11/D3D11Screen.h"
#include "Direct3D11/D3D11StretchCopy.h"
#include "Direct3D11/D3D11Texture.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/MaskLayer.h"
#include "Graphics/ShaderHandles.h"
#include "Image/BaseImageOps.h"
#include "Image/ColorFormat.h"
#include "Log.h"
#include "Model/ModelHooks.h"
#include "Window/LayeredWindow.h"
#include "Window/Window.h"
#include "Window/WindowCursor.h"
#include "Window/WindowMode.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"

using namespace platform;

namespace {

// The staging texture the draw-screen lock keeps until the unlock.
ID3D11Texture2D* LockStaging = nullptr;

// Draws the queued 2D vertices and then any pending model draw, so they land on the target bound
// now, before the caller changes, clears or reads it.
void FlushPending() {
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
}

D3D11OutputWindow& MainSlot() { return D3D11OutputWindows.slots[D3D11OutputWindows.mainIndex]; }

// At least 1, so a graph whose image reports no mip levels still owns one render target per face.
int Levels(const SharedImageRecord& image) { return image.mipCount < 1 ? 1 : image.mipCount; }

// Only tile 0 is used. Returns null when there is no graph, image, texture or tile array.
D3D11ImageTextures* FirstTile(const GraphRecord* graph) {
  if (graph == nullptr || graph->image == nullptr || graph->image->textureCount < 1 ||
      graph->image->tiles == nullptr) {
    return nullptr;
  }
  return Graphics_D3D11_TileTextures(&graph->image->tiles[0]);
}

// The graph's render-target view of a face and level, or null.
ID3D11RenderTargetView* GraphTarget(const GraphRecord* graph, int surface, int mip) {
  D3D11ImageTextures* textures = FirstTile(graph);
  if (textures == nullptr || textures->targets == nullptr) return nullptr;
  const int levels = Levels(*graph->image);
  if (surface < 0 || mip < 0 || mip >= levels) return nullptr;
  // Views are stored face by face, with all levels of a face together: with 3 levels, surface 2 at
  // mip 1 is entry 2*3+1 = 7.
  return textures->targets[surface * levels + mip];
}

// Only a graph with a multisampled texture has anything to resolve. A format index out of range
// passes DXGI_FORMAT_UNKNOWN.
void ResolveGraph(const GraphRecord* graph, int surface) {
  D3D11ImageTextures* textures = FirstTile(graph);
  if (textures == nullptr || textures->multiSampleTexture == nullptr) return;
  const int kind = graph->image->formatIndex;
  const DXGI_FORMAT format =
      kind >= 0 && kind < D3D11ImageFormatKinds ? D3D11Formats.kinds[kind] : DXGI_FORMAT_UNKNOWN;
  Graphics_D3D11_ResolveTexture(&graph->image->tiles[0], surface, format);
}

// When a multisampled texture exists, draws go to it. This copies it into the single-sample
// texture that copies and reads take their pixels from.
void ResolveSubBackBuffer() {
  const D3D11SubBackBuffer& sub = D3D11SubBackBufferState;
  if (sub.multisampled != nullptr && sub.texture != nullptr) {
    D3D11Ctx_ResolveSubresource(sub.texture, 0, sub.multisampled, 0,
                                DXGI_FORMAT_R8G8B8A8_UNORM);
  }
}

// Only positive handles are tested, and the shifted type field must equal the shadow map type.
bool IsShadowMapHandle(int handle) {
  return handle > 0 && (handle & HandleTypeBits) >> HandleTypeShift == HandleTypeShadowMap;
}

// Maps 0..255 to 0..1: 255 gives 1.0 and 128 gives about 0.502.
float Unit(int value) { return static_cast<float>(value) / 255.0f; }

void BackgroundColor(float color[4]) {
  const GraphicsScreenState& screen = GraphicsScreen;
  color[0] = Unit(screen.backgroundRed);
  color[1] = Unit(screen.backgroundGreen);
  color[2] = Unit(screen.backgroundBlue);
  color[3] = Unit(screen.backgroundAlpha);
}

// The screen's target: the sub back buffer, or the main window's buffer
// before one exists.
void ScreenTarget(ID3D11Texture2D** texture, ID3D11RenderTargetView** view) {
  const D3D11SubBackBuffer& sub = D3D11SubBackBufferState;
  // With a sub back buffer, the texture returned is the one draws land in (the multisampled one if
  // there is one), and sub.target is the view made on it.
  if (sub.texture != nullptr) {
    *texture = sub.multisampled != nullptr ? sub.multisampled : sub.texture;
    *view = sub.target;
    return;
  }
  const D3D11OutputWindow& main = MainSlot();
  *texture = main.buffer;
  *view = main.bufferTarget;
}

int ChannelByte(float value) {
  // The negated test sends negatives and NaN to 0. Values of 1.0 and above give 255; others
  // truncate, so 0.5 becomes 127.
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  return static_cast<int>(value * 255.0f);
}

}  // namespace

void Graphics_D3D11_DropBlendTexture() {
  D3D11DrawSettings2DRecord& settings = D3D11DrawSettings2D;
  // Nothing is done when no blend texture is set, unless the cache is being bypassed.
  if (settings.blendTexture == nullptr && D3D11State.force == 0) return;
  // The set-up is redone only when a texture was really bound; the texture-changed and
  // settings-changed marks are set either way.
  if (settings.blendTexture != nullptr) settings.setupPending = 1;
  settings.textureChanged = 1;
  D3D11State.settingsChanged = 1;
  settings.blendTexture = nullptr;
  settings.blendTextureView = nullptr;
  // Callers have drawn the batch: a wipe that hid every pixel is over.
  D3D11Batch.suppressDrawing = 0;
}

void Graphics_D3D11_ForgetDrawTexture() {
  D3D11DrawSettings2DRecord& settings = D3D11DrawSettings2D;
  settings.texture = nullptr;
  settings.textureView = nullptr;
  settings.textureChanged = 1;
}

D3D11FlipRects Graphics_D3D11_ComputeFlipRects(int bufferWidth, int bufferHeight) {
  const GraphicsScreenState& screen = GraphicsScreen;
  const WindowSettingsState& window = WindowSettings;
  D3D11FlipRects rects{};
  // The source is the whole screen unless the 320x240 emulation narrows it. Dest starts at 0,0
  // from the zeroed record.
  rects.source = {0, 0, screen.width, screen.height};
  RECT& dest = rects.dest;
  if (window.windowed != 0) {
    double scaleX = 1.0;
    double scaleY = 1.0;
    GetWindowScaleRate(&scaleX, &scaleY);
    if (screen.emulation320x240 != 0) {
      rects.source = {0, 0, 320, 240};
      // The emulated 320x240 picture is shown at twice its size times the window scale: at a scale
      // of 1.5, dest is 960x720.
      dest = {0, 0, static_cast<int>(640 * scaleX), static_cast<int>(480 * scaleY)};
    } else {
      const int width = static_cast<int>(screen.width * scaleX);
      const int height = static_cast<int>(screen.height * scaleY);
      // A window with neither resizing nor a scale of the program's own is
      // centred when maximised and sits on the bottom edge under a tool bar.
      const bool fixedSize = window.resizable == 0 && window.scaleSetByProgram == 0;
      if (window.maximizedState != 0 && fixedSize) {
        const RECT& area = window.maximizedClientRect;
        // Centring example: in a maximised client 1920 wide, a picture 1280 wide starts at
        // (1920-1280)/2 = 320.
        dest.left = (area.right - width - area.left) / 2;
        dest.top = (area.bottom - height - area.top) / 2;
      }
      dest.right = dest.left + width;
      dest.bottom = dest.top + height;
      const int toolbar = GetToolbarAreaHeight();
      // With a tool bar, a fixed-size window keeps its centred left edge, but its bottom meets the
      // client's bottom. Any other window starts just under the tool bar.
      if (toolbar > 0) {
        if (fixedSize) {
          dest.bottom = window.clientRect.bottom - window.clientRect.top;
          dest.top = dest.bottom - height;
        } else {
          dest.top = toolbar;
          dest.bottom = toolbar + height;
        }
      }
    }
  } else {
    switch (screen.fullScreenMode) {
      // Full-screen mode 2 copies the screen 1:1. Modes 0, 1 and 3 use the rectangle the screen
      // code computes, and any other mode gives an empty dest.
      case 2: dest = {0, 0, screen.width, screen.height}; break;
      case 0:
      case 1:
      case 3:
        Graphics_Screen_ComputeFullScreenDestRect();
        dest = screen.destRect;
        break;
      default: dest = {0, 0, 0, 0}; break;
    }
  }
  // Unsigned, as the copy's rectangles are.
  if (dest.right > bufferWidth && dest.right > 0) {
    const auto excess = static_cast<uint32_t>(dest.right - bufferWidth);
    rects.source.right -= static_cast<LONG>(excess * static_cast<uint32_t>(rects.source.right) /
                                            static_cast<uint32_t>(dest.right));
    dest.right = bufferWidth;
  }
  if (dest.bottom > bufferHeight && dest.bottom > 0) {
    const auto excess = static_cast<uint32_t>(dest.bottom - bufferHeight);
    rects.source.bottom -= static_cast<LONG>(excess * static_cast<uint32_t>(rects.source.bottom) /
                                             static_cast<uint32_t>(dest.bottom));
    dest.bottom = bufferHeight;
  }
  return rects;
}

// Copies the sub back buffer through the flip rectangles into the main window's swap-chain buffer
// and presents it. Returns 0 without presenting when the inactive picture is shown or the window
// is gone, and -1 without a device or when presenting fails.
int Graphics_D3D11_FlipScreen() {
  EnsureApiTableLoaded();
  if (D3D11_HasDevice() == 0) return -1;
  // While inactive the window shows its inactive picture instead.
  if (InactivePictureShown()) return 0;
  const GraphicsScreenState& screen = GraphicsScreen;
  const WindowSettingsState& window = WindowSettings;
  // Every mode except full-screen mode 2 draws into a sub back buffer; this call does nothing once
  // one exists.
  if (window.windowed != 0 || screen.fullScreenMode != 2) Graphics_D3D11_CreateSubBackBuffer();
  FlushPending();
  D3D11OutputWindow& main = MainSlot();
  // The output window may be a display target of the program's own.
  if (main.window == nullptr || CallApi(gApiTable.IsWindow, TRUE, main.window) == FALSE) return 0;

  const int clientWidth = window.clientRect.right - window.clientRect.left;
  const int clientHeight = window.clientRect.bottom - window.clientRect.top;
  // A zero client size, as when minimised, skips the resize. The sub back buffer is made first, so
  // the picture moves out of the window's buffer before the swap chain's buffers are replaced.
  if (clientWidth != 0 && clientHeight != 0 &&
      (static_cast<UINT>(clientWidth) != main.bufferDesc.Width ||
       static_cast<UINT>(clientHeight) != main.bufferDesc.Height)) {
    Graphics_D3D11_CreateSubBackBuffer();
    Graphics_D3D11_ResizeOutputWindow(D3D11OutputWindows.mainIndex, clientWidth, clientHeight);
  }

  const D3D11SubBackBuffer& sub = D3D11SubBackBufferState;
  if (sub.texture != nullptr && main.buffer != nullptr) {
    const int bufferWidth = static_cast<int>(main.bufferDesc.Width);
    const int bufferHeight = static_cast<int>(main.bufferDesc.Height);
    const D3D11FlipRects rects = Graphics_D3D11_ComputeFlipRects(bufferWidth, bufferHeight);
    // When the buffer and screen sizes differ, parts of the buffer outside dest would keep old
    // pixels, so the buffer is first cleared to the background colour.
    if (bufferWidth != sub.width || bufferHeight != sub.height) {
      float color[4];
      BackgroundColor(color);
      D3D11Ctx_ClearRenderTargetView(main.bufferTarget, color);
    }
    // Resolved just before the copy, so the copy reads this frame's multisampled drawing.
    ResolveSubBackBuffer();
    Graphics_D3D11_ShaderStretchBlt(sub.texture, sub.view, &rects.source, main.buffer,
                                    main.bufferTarget, &rects.dest,
                                    screen.fullScreenScaleFilter == 0 ? 1 : 0, 0, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0);
  }

  // Layered windows are shown by PresentLayeredScreen rather than the swap chain, so the
  // vertical-blank wait is done here by hand when vsync is on.
  if (window.layeredAlpha != 0 || window.layeredColorKey != 0) {
    if (screen.vsyncWaitOff == 0 && main.output != nullptr) DXGIOutput_WaitForVBlank(main.output);
    if (PresentLayeredScreen() != 0) return -1;
  } else if (main.swapChain != nullptr) {
    const bool vsync = screen.vsyncWaitOff == 0;
    // A sync interval of 1 waits for vertical blank and 0 presents at once. A negative HRESULT
    // fails the flip.
    if (DXGISwapChain_Present(main.swapChain, vsync ? 1 : 0, 0) < 0) return -1;
    // When running while inactive and minimised, the extra wait keeps frames paced by vertical
    // blank.
    if (window.runWhileInactive != 0 && vsync && window.minimized != 0 && main.output != nullptr) {
      DXGIOutput_WaitForVBlank(main.output);
    }
  }
  // The stretch copy changed pipeline state behind the draw-state cache, so the state is sent
  // again.
  Graphics_Hardware_ReapplyDrawState();
  return 0;
}

int Graphics_D3D11_ReapplyDrawState() {
  if (D3D11_HasDevice() == 0) return -1;
  Graphics_D3D11_RenderState_ApplyAll();
  // The flip's copy changed blend and shaders behind the cache: send the
  // draw blend and the plain set-up again without comparing.
  D3D11State.force = 1;
  const D3D11DrawSettings2DRecord& settings = D3D11DrawSettings2D;
  Graphics_D3D11_RenderState_SetDrawBlend(settings.blendMode, settings.customBlend,
                                          settings.useAlphaTest, settings.useAlphaChannel);
  Graphics_D3D11_SetupDrawState(0);
  // Reset at once: left at 1, every later draw would skip the cache comparisons.
  D3D11State.force = 0;
  return 0;
}

// The graph, shadow map and previous graph come from the caller. Surface and mip are read from
// render-target slot 0. The leading ints and the last pointer are unused.
int Graphics_D3D11_SetDrawTarget(int, int, int, GraphRecord* graph, GraphRecord* previous,
                                 ShadowMapRecord* shadowMap, void*) {
  if (D3D11_HasDevice() == 0) return -1;
  // Pending draws go to the old target first. Then the blend texture and every bound texture view
  // are dropped, so a graph that was being sampled can become the target. Finally the 2D record
  // forgets its texture, so the next draw binds it again.
  FlushPending();
  Graphics_D3D11_DropBlendTexture();
  ID3D11ShaderResourceView* none[D3D11TextureViewSlots] = {};
  Graphics_D3D11_RenderState_BindTextureViews(0, D3D11TextureViewSlots, none);
  Graphics_D3D11_ForgetDrawTexture();
  const RenderTargetSlot& slot = GraphicsDrawState.targets[0];
  // The graph drawn to until now is resolved, so its single-sample texture holds what was drawn.
  if (previous != nullptr) ResolveGraph(previous, slot.surface);

  ID3D11Texture2D* texture = nullptr;
  ID3D11RenderTargetView* view = nullptr;
  // Priority order: the active mask layer's screen, then a shadow map, then the graph's tile 0,
  // then the screen.
  if (MaskLayer.active != 0 && MaskD3D11.screen.target != nullptr) {
    texture = MaskD3D11.screen.texture;
    view = MaskD3D11.screen.target;
  } else if (shadowMap != nullptr && shadowMap->backend != nullptr) {
    const auto* part = static_cast<const D3D11ShadowMapPart*>(shadowMap->backend);
    texture = part->texture;
    view = part->target;
  } else if (D3D11ImageTextures* textures = FirstTile(graph)) {
    texture = textures->multiSampleTexture != nullptr ? textures->multiSampleTexture
                                                      : textures->texture;
    view = GraphTarget(graph, slot.surface, slot.mip);
  } else {
    ScreenTarget(&texture, &view);
  }
  Graphics_D3D11_RenderState_BindRenderTarget(texture, view, 0);
  // Depth is bound again to match the new target.
  Graphics_D3D11_BindDepthForDrawTarget(nullptr);
  return 0;
}

int Graphics_D3D11_AfterSetDrawTarget(int target) {
  EnsureApiTableLoaded();
  // Only target -4 starts the front-screen repaint timer on the main window, and only when
  // SetTimer was loaded.
  if (target == -4 && GetMainWindowHwnd() != nullptr && gApiTable.SetTimer != nullptr) {
    gApiTable.SetTimer(GetMainWindowHwnd(), kFrontScreenRepaintTimerId,
                       kFrontScreenRepaintPeriodMs, &PresentTimerProc);
  }
  return 0;
}

int Graphics_D3D11_SetRenderTargetSlot(int slot, int target, int surface, int mip) {
  // Returns -1 when shaders or the device are missing or the slot is out of range; nothing is
  // flushed or changed then.
  if (ShaderAvailable == 0 || D3D11_HasDevice() == 0) return -1;
  if (slot < 0 || slot >= D3D11RenderTargetSlots) return -1;
  Graphics_Hardware_FlushVertexBatch(0);
  Graphics_D3D11_DropBlendTexture();
  RenderTargetSlot& current = GraphicsDrawState.targets[slot];
  // The graph bound in this slot until now is resolved before it is replaced.
  if (const GraphRecord* old = Graphics_Image_LookupGraphRecord(current.target, 0)) {
    ResolveGraph(old, current.surface);
  }
  GraphRecord* graph = Graphics_Image_LookupGraphRecord(target, 0);
  if (graph != nullptr && graph->image != nullptr) {
    // A graph that cannot be drawn to gives -1 and leaves the slot's binding as it was, although
    // its old graph was already resolved.
    if (graph->image->desc.drawable == 0) return -1;
    D3D11ImageTextures* textures = FirstTile(graph);
    ID3D11Texture2D* texture = nullptr;
    if (textures != nullptr) {
      texture = textures->multiSampleTexture != nullptr ? textures->multiSampleTexture
                                                        : textures->texture;
    }
    Graphics_D3D11_RenderState_BindRenderTarget(texture, GraphTarget(graph, surface, mip), slot);
    // Slot 0 decides the depth buffer, so its z-buffer setting is applied again.
    if (slot == 0) Graphics_Screen_ApplyZBufferSetting();
    return 0;
  }
  // An unknown or imageless target empties the slot record and unbinds the slot.
  current = RenderTargetSlot{0, 0, 0};
  Graphics_D3D11_RenderState_BindRenderTarget(nullptr, nullptr, slot);
  return 0;
}

// The 2D set-up is told the target has alpha only when slot 0 alone is used and names a hardware
// graph with an alpha channel. A change marks the set-up pending.
int Graphics_D3D11_UpdateDrawTargetAlphaFlag() {
  const DrawState& draw = GraphicsDrawState;
  int flag = 0;
  bool othersEmpty = true;
  for (int slot = 1; slot < D3D11RenderTargetSlots; ++slot) {
    if (draw.targets[slot].target > 0) othersEmpty = false;
  }
  const int target = draw.targets[0].target;
  if (othersEmpty && target > 0) {
    const GraphRecord* graph = Graphics_Image_LookupGraphRecord(target, 0);
    if (graph != nullptr && graph->image != nullptr && graph->image->desc.alphaChannel != 0 &&
        graph->image->desc.hardware != 0) {
      flag = 1;
    }
  }
  D3D11DrawSettings2DRecord& settings = D3D11DrawSettings2D;
  if (flag != settings.targetHasAlpha) {
    settings.targetHasAlpha = flag;
    settings.setupPending = 1;
    D3D11State.settingsChanged = 1;
  }
  return 0;
}

int Graphics_D3D11_SetupDepthBuffer() { return Graphics_D3D11_BindDepthForDrawTarget(nullptr); }

// The rectangle is ignored and each view is cleared whole. Without a device this returns 0, not
// -1.
int Graphics_D3D11_ClearDrawScreen(const RECT*) {
  if (D3D11_HasDevice() == 0) return 0;
  const DrawState& draw = GraphicsDrawState;
  float color[4];
  BackgroundColor(color);
  for (int index = 0; index < D3D11RenderTargetSlots; ++index) {
    const RenderTargetSlot& slot = draw.targets[index];
    GraphRecord* graph = nullptr;
    ShadowMapRecord* shadowMap = nullptr;
    // Slots 1 and up are cleared only when they hold a known graph. Slot 0 may hold a shadow map,
    // a graph, -6 or nothing.
    if (index > 0) {
      if (slot.target <= 0) continue;
      graph = Graphics_Image_LookupGraphRecord(slot.target, 0);
      if (graph == nullptr) continue;
    } else if (IsShadowMapHandle(slot.target)) {
      shadowMap = Graphics_ShadowMap_LookupRecord(slot.target, 0);
    } else if (slot.target > 0) {
      graph = Graphics_Image_LookupGraphRecord(slot.target, 0);
    }
    FlushPending();
    ID3D11RenderTargetView* view = nullptr;
    if (shadowMap != nullptr && shadowMap->backend != nullptr) {
      view = static_cast<const D3D11ShadowMapPart*>(shadowMap->backend)->target;
    } else if (graph != nullptr) {
      view = GraphTarget(graph, slot.surface, slot.mip);
    } else if (slot.target == -6) {
      view = D3D11State.renderTargetViews[index];
    } else {
      ID3D11Texture2D* texture = nullptr;
      ScreenTarget(&texture, &view);
    }
    if (view != nullptr) D3D11Ctx_ClearRenderTargetView(view, color);
  }
  // Depth is cleared to 1.0 once, after all colour targets.
  if (D3D11State.depthView != nullptr) {
    D3D11Ctx_ClearDepthStencilView(D3D11State.depthView, D3D11_CLEAR_DEPTH, 1.0f, 0);
  }
  return 0;
}

// The last int is unused. Each tile's first view (face 0, level 0) is cleared to the colour mapped
// through Unit. Returns 2 for a missing or non-drawable graph and -1 without a device.
int Graphics_D3D11_FillImage(GraphRecord* graph, int red, int green, int blue, int alpha, int) {
  if (D3D11_HasDevice() == 0) return -1;
  if (graph == nullptr || graph->image == nullptr || graph->image->desc.drawable == 0) return 2;
  Graphics_Hardware_FlushVertexBatch(0);
  const float color[4] = {Unit(red), Unit(green), Unit(blue), Unit(alpha)};
  SharedImageRecord& image = *graph->image;
  for (int tile = 0; tile < image.textureCount; ++tile) {
    D3D11ImageTextures* textures = Graphics_D3D11_TileTextures(&image.tiles[tile]);
    if (textures != nullptr && textures->targets != nullptr && textures->targets[0] != nullptr) {
      D3D11Ctx_ClearRenderTargetView(textures->targets[0], color);
    }
  }
  return 0;
}

// Copies left, top, right, bottom of the source to destX, destY in dest, keeping its size. A
// drawable dest gets a shader copy into tile 0, face 0, level 0; any other dest goes through
// locked pixels. The two size ints are unused.
int Graphics_D3D11_CaptureScreenToImage(GraphRecord* dest, GraphRecord* source, int target,
                                        int surface, int mip, int, int, int left, int top,
                                        int right, int bottom, int destX, int destY) {
  FlushPending();
  if (dest == nullptr || dest->image == nullptr) return -1;
  const int width = right - left;
  const int height = bottom - top;
  if (dest->image->desc.drawable != 0) {
    ID3D11Texture2D* sourceTexture = nullptr;
    ID3D11ShaderResourceView* sourceView = nullptr;
    // The source is the given graph's tile 0, else the resolved sub back buffer, else the main
    // window's buffer.
    if (D3D11ImageTextures* textures = FirstTile(source)) {
      sourceTexture = textures->texture;
      sourceView = textures->view;
    } else if (D3D11SubBackBufferState.texture != nullptr) {
      ResolveSubBackBuffer();
      sourceTexture = D3D11SubBackBufferState.texture;
      sourceView = D3D11SubBackBufferState.view;
    } else {
      sourceTexture = MainSlot().buffer;
      sourceView = MainSlot().bufferView;
    }
    D3D11ImageTextures* destTextures = FirstTile(dest);
    ID3D11RenderTargetView* destView = GraphTarget(dest, 0, 0);
    // If any texture or view is missing, nothing is copied and 0 is still returned.
    if (sourceTexture != nullptr && sourceView != nullptr && destTextures != nullptr &&
        destView != nullptr) {
      const RECT from{left, top, right, bottom};
      const RECT to{destX, destY, destX + width, destY + height};
      Graphics_D3D11_ShaderStretchBlt(sourceTexture, sourceView, &from, destTextures->texture,
                                      destView, &to, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, 0, nullptr, 0);
    }
    return 0;
  }
  const int rect[4] = {left, top, right, bottom};
  BASEIMAGE image{};
  // The pixels are read on the CPU and written into dest through a BASEIMAGE, and the lock is
  // released after the transfer.
  if (Graphics_Screen_LockGraphRectPixels(rect, &image, target, surface, mip, 1) != 0) return -1;
  const RECT whole{0, 0, image.width, image.height};
  Graphics_Image_TransferBaseImageToGraph(&whole, destX, destY, dest->header.handle, &image,
                                          nullptr, 0, 0, 0, 0);
  Graphics_Screen_UnlockTargetPixels();
  return 0;
}

// Reads one pixel of the current draw target through a 1x1 lock and packs it with alpha forced to
// 255.
int Graphics_D3D11_ReadScreenPixel(int x, int y) {
  FlushPending();
  const int rect[4] = {x, y, x + 1, y + 1};
  BASEIMAGE image{};
  if (Graphics_Screen_LockTargetPixels(rect, &image, -1, -1, -1, 1, 0) != 0) return -1;
  const ColorFormat& format = image.format;
  int red = 0;
  int green = 0;
  int blue = 0;
  if (format.floatFlag != 0) {
    // Channels the format lacks keep these defaults: a one-channel 16-bit float holding 0.5 reads
    // as red 127, green 255, blue 255.
    float channels[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    const int count = format.channelCount < 4 ? format.channelCount : 4;
    if (format.channelBits == 16) {
      const auto* half = static_cast<const uint16_t*>(image.pixels);
      for (int channel = 0; channel < count; ++channel) {
        channels[channel] = ConvertHalfToFloat(half[channel]);
      }
    } else if (format.channelBits == 32) {
      const auto* value = static_cast<const float*>(image.pixels);
      for (int channel = 0; channel < count; ++channel) channels[channel] = value[channel];
    } else {
      // A float format of any other width reads as black.
      channels[1] = channels[2] = 0.0f;
    }
    red = ChannelByte(channels[0]);
    green = ChannelByte(channels[1]);
    blue = ChannelByte(channels[2]);
  } else if (format.bytesPerPixel == 2 || format.bytesPerPixel == 4) {
    uint32_t pixel = 0;
    if (format.bytesPerPixel == 2) {
      pixel = *static_cast<const uint16_t*>(image.pixels);
    } else {
      pixel = *static_cast<const uint32_t*>(image.pixels);
    }
    int alpha = 0;
    SplitFormatColorCode(&format, pixel, &red, &green, &blue, &alpha);
  }
  Graphics_Screen_UnlockTargetPixels();
  return static_cast<int>(0xFF000000u | static_cast<uint32_t>(red) << 16 |
                          static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue));
}

int Graphics_D3D11_LockDrawScreen(const RECT* rect, BASEIMAGE* image, int, GraphRecord* graph,
                                  int surface, int mip, int, int face) {
  FlushPending();
  // The staging texture of an earlier lock is dropped first, so only one lock's copy is alive at a
  // time.
  Graphics_D3D11_ReleaseReadbackTexture();
  ID3D11Texture2D* texture = nullptr;
  // A graph's image may span several textures: the last value picks the
  // texture, the surface its array slice.
  if (graph != nullptr && graph->image != nullptr) {
    // A texture the graph does not have fails below, with the log line.
    const bool known = graph->image->tiles != nullptr && face >= 0 && face < graph->image->textureCount;
    if (D3D11ImageTextures* textures = known ? Graphics_D3D11_TileTextures(&graph->image->tiles[face]) : nullptr) {
      texture = textures->multiSampleTexture != nullptr ? textures->multiSampleTexture
                                                        : textures->texture;
    }
  } else if (D3D11SubBackBufferState.texture != nullptr) {
    // Resolved so the lock reads this frame's multisampled drawing.
    ResolveSubBackBuffer();
    texture = D3D11SubBackBufferState.texture;
  } else {
    texture = MainSlot().buffer;
  }
  if (texture == nullptr ||
      Graphics_D3D11_MapTextureForRead(texture, surface, mip, rect, image, &LockStaging) != 0) {
    LogAddUtf16(u"描画対象バッファのロックに失敗しました\n");
    return -1;
  }
  return 0;
}

int Graphics_D3D11_ReleaseReadbackTexture() {
  // Unmap comes before release. With no lock outstanding this does nothing.
  if (LockStaging == nullptr) return 0;
  D3D11Ctx_UnmapAsync(LockStaging, 0, 0);
  D3D11Texture2D_ReleaseCounted(LockStaging);
  LockStaging = nullptr;
  return 0;
}
