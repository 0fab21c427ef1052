// Output windows with their swap chains and buffer views, the main swap
// chain's exclusive full screen, and the sub back buffer.
#include "Direct3D11/D3D11Screen.h"

#include <algorithm>

#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11StretchCopy.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Log.h"
#include "Model/ModelHooks.h"
#include "Window/Window.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"

using namespace platform;

// The output-window slots with their count and main index, and the sub back buffer, which the
// present code reads as well.
D3D11OutputWindowTable D3D11OutputWindows{};
D3D11SubBackBuffer D3D11SubBackBufferState{};

namespace {

// One format serves the swap chains, their resizes and the sub back buffer, so the flip copies
// between matching formats.
constexpr DXGI_FORMAT kScreenFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
// Buffers are both sampled through bufferView and drawn to through bufferTarget.
constexpr DXGI_USAGE kBufferUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;

bool ValidIndex(int index) { return index >= 0 && index < D3D11OutputWindowMax; }

// True when not windowed and the full-screen mode is not 0; the main swap chain then goes
// exclusive full screen.
bool RunningScaledFullScreen() {
  return GetWindowedModeFlag() == 0 && GraphicsScreen.fullScreenMode != 0;
}

// Everything the slot holds but its place in the table.
void ReleaseSlotObjects(D3D11OutputWindow& slot, int index) {
  Graphics_D3D11_ReleaseOutputWindowBuffer(index);
  D3DReleaseAndClear(slot.output);
  D3DReleaseAndClear(slot.output1);
  D3DReleaseAndClear(slot.swapChain);
}

// The render target that holds the slot's buffer, unbound; -1 when none does.
int UnbindSlotBuffer(const D3D11OutputWindow& slot) {
  if (slot.buffer == nullptr) return -1;
  for (int target = 0; target < D3D11RenderTargetSlots; ++target) {
    if (D3D11State.renderTargetTextures[target] == slot.buffer) {
      Graphics_D3D11_RenderState_BindRenderTarget(nullptr, nullptr, target);
      return target;
    }
  }
  return -1;
}

void RebindSlotBuffer(const D3D11OutputWindow& slot, int target) {
  if (target >= 0 && slot.buffer != nullptr) {
    Graphics_D3D11_RenderState_BindRenderTarget(slot.buffer, slot.bufferTarget, target);
  }
}

// Logs the HRESULT in hex and releases whatever the slot holds.
int FailSwapChain(D3D11OutputWindow& slot, int index, HRESULT result) {
  LogFormatUtf16(u"失敗 エラーコード：0x%08x", static_cast<unsigned>(result));
  ReleaseSlotObjects(slot, index);
  return -1;
}

void ReleaseSubBackBufferObjects(D3D11SubBackBuffer& sub) {
  D3D11SRV_ReleaseCounted(sub.view);
  D3D11RTV_ReleaseCounted(sub.target);
  D3D11Texture2D_ReleaseCounted(sub.multisampled);
  D3D11Texture2D_ReleaseCounted(sub.texture);
  // Zeroing the whole record, size and format included, is what makes the next CreateSubBackBuffer
  // build again.
  sub = D3D11SubBackBuffer{};
}

int FailSubBackBuffer(const char16_t* message, const D3D11SubBackBuffer& sub) {
  // Logged before the release, because the release zeroes the format and size the message prints.
  LogFormatUtf16(message, sub.format, sub.width, sub.height);
  ReleaseSubBackBufferObjects(D3D11SubBackBufferState);
  return -1;
}

}  // namespace

// Returns the window's slot, adding it with a new swap chain and buffer if needed. Returns -1 when
// the table is full or creation fails.
int Graphics_D3D11_AddOutputWindow(HWND window, int mainTarget) {
  D3D11OutputWindowTable& table = D3D11OutputWindows;
  EnsureApiTableLoaded();
  int freeSlot = -1;
  // Stops after count used slots. A window already registered returns its slot, compared against
  // the window its swap chain reports. The last free slot met on the way is kept: with slots [A,
  // free, B] and count 2, slot 1 is kept.
  for (int index = 0, seen = 0; index < D3D11OutputWindowMax && seen < table.count; ++index) {
    const D3D11OutputWindow& slot = table.slots[index];
    if (slot.inUse == 0) {
      freeSlot = index;
      continue;
    }
    if (slot.desc.OutputWindow == window) return index;
    ++seen;
  }
  // Slots whose window no longer exists are removed before looking for room, which may free slots.
  for (int index = 0; index < D3D11OutputWindowMax; ++index) {
    const D3D11OutputWindow& slot = table.slots[index];
    if (slot.inUse != 0 && CallApi(gApiTable.IsWindow, FALSE, slot.desc.OutputWindow) == FALSE) {
      Graphics_D3D11_RemoveOutputWindow(nullptr, index);
    }
  }
  if (table.count >= D3D11OutputWindowMax) return -1;
  // Falls back to the first unused slot; a count below the maximum leaves one.
  if (freeSlot < 0 || table.slots[freeSlot].inUse != 0) {
    freeSlot = 0;
    while (table.slots[freeSlot].inUse != 0) ++freeSlot;
  }

  D3D11OutputWindow& slot = table.slots[freeSlot];
  slot = D3D11OutputWindow{};
  slot.window = window;
  slot.mainTarget = mainTarget;
  // inUse and count change only after the swap chain and its buffer are made. On failure the slot
  // is released and zeroed.
  if (Graphics_D3D11_CreateSwapChain(freeSlot) != 0 ||
      Graphics_D3D11_SetupOutputWindowBuffer(freeSlot) != 0) {
    ReleaseSlotObjects(slot, freeSlot);
    slot = D3D11OutputWindow{};
    return -1;
  }
  slot.inUse = 1;
  ++table.count;
  return freeSlot;
}

// There are three cases. The main target in full-screen mode becomes exclusive at the chosen
// mode's size. The main target in a window uses the screen size. Other windows use their client
// size. Each call sets the table's exclusive flag to this slot's case.
int Graphics_D3D11_CreateSwapChain(int index) {
  if (!ValidIndex(index)) return -1;
  D3D11OutputWindowTable& table = D3D11OutputWindows;
  D3D11OutputWindow& slot = table.slots[index];
  GraphicsScreenState& screen = GraphicsScreen;
  EnsureApiTableLoaded();

  int width = 0;
  int height = 0;
  BOOL windowed = TRUE;
  if (slot.mainTarget != 0 && RunningScaledFullScreen()) {
    slot.exclusiveFullScreen = 1;
    Graphics_Screen_SelectFullScreenMode();
    width = screen.chosenMode.width;
    height = screen.chosenMode.height;
    windowed = FALSE;
    table.exclusiveFullScreen = 1;
    LogFormatUtf16(u"[フルスクリーンモード %dx%d]", width, height);
  } else if (slot.mainTarget != 0) {
    slot.exclusiveFullScreen = 0;
    width = screen.width;
    height = screen.height;
    table.exclusiveFullScreen = 0;
    const RECT& client = WindowSettings.clientRect;
    LogFormatUtf16(u"[ウインドウモード %dx%d ( %d, %d )-( %d, %d )]", width, height, client.left,
                   client.top, client.right, client.bottom);
  } else {
    slot.exclusiveFullScreen = 0;
    RECT client{};
    RECT frame{};
    CallApi(gApiTable.GetClientRect, FALSE, slot.window, &client);
    CallApi(gApiTable.GetWindowRect, FALSE, slot.window, &frame);
    width = client.right - client.left;
    height = client.bottom - client.top;
    table.exclusiveFullScreen = 0;
    LogFormatUtf16(u"[ウインドウモード %dx%d ( %d, %d )-( %d, %d ) Not Main Target]", width, height,
                   frame.left, frame.top, frame.right, frame.bottom);
  }

  UINT samples = 1;
  UINT quality = 0;
  // The requested samples and quality are adjusted to what the device supports and written back,
  // so the sub back buffer later uses the same values.
  if (screen.multiSampleCount > 1) {
    samples = static_cast<UINT>(screen.multiSampleCount);
    quality = static_cast<UINT>(std::max(screen.multiSampleQuality, 0));
    D3D11Dev_CheckMultiSampleParam(kScreenFormat, &samples, &quality, 0);
  }
  screen.multiSampleCount = static_cast<int>(samples);
  screen.multiSampleQuality = static_cast<int>(quality);
  // A refresh rate of 0 requests 60 Hz.
  const DXGI_RATIONAL refresh{screen.refreshRate != 0 ? static_cast<UINT>(screen.refreshRate) : 60u,
                              1};

  HRESULT result = 0;
  // With the newer factory, the window is passed directly and the windowed flag goes in the
  // full-screen description. Otherwise both go in the one legacy description.
  if (D3D11Interfaces.factory2 != nullptr) {
    LogAddUtf16(u"IDXGISwapChain2 を作成します.... ");
    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.Format = kScreenFormat;
    desc.Stereo = FALSE;
    desc.SampleDesc = {samples, quality};
    desc.BufferUsage = kBufferUsage;
    desc.BufferCount = 2;
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    const DXGI_SWAP_CHAIN_FULLSCREEN_DESC fullscreen{refresh, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                                                     DXGI_MODE_SCALING_UNSPECIFIED, windowed};
    IDXGISwapChain1* made = nullptr;
    result = DXGIFactory2_CreateSwapChainForHwnd(slot.window, &desc, &fullscreen, nullptr, &made);
    slot.swapChain = made;
  } else {
    LogAddUtf16(u"IDXGISwapChain を作成します.... ");
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc = {static_cast<UINT>(width),
                       static_cast<UINT>(height),
                       refresh,
                       kScreenFormat,
                       DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                       DXGI_MODE_SCALING_UNSPECIFIED};
    desc.SampleDesc = {samples, quality};
    desc.BufferUsage = kBufferUsage;
    desc.BufferCount = 2;
    desc.OutputWindow = slot.window;
    desc.Windowed = windowed;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    result = DXGIFactory_CreateSwapChain(&desc, &slot.swapChain);
  }
  // A swap chain that came back is used, whatever the code says.
  if (slot.swapChain == nullptr) return FailSwapChain(slot, index, result);

  // DXGI is told neither to change the window itself nor to react to Alt+Enter, leaving mode
  // changes to this code.
  DXGIFactory_MakeWindowAssociation(slot.window,
                                    DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
  LogAddUtf16(u"成功\n");
  LogFormatUtf16(D3D11Interfaces.factory2 != nullptr
                     ? u"IDXGIFactory2->CreateSwapChainForHwnd の戻り値：0x%08x"
                     : u"IDXGIFactory->CreateSwapChain の戻り値：0x%08x",
                 static_cast<unsigned>(result));
  // desc is read back from the swap chain, so the slot's OutputWindow is the value AddOutputWindow
  // and RemoveOutputWindow compare.
  D3DObject_GetDesc(slot.swapChain, &slot.desc);
  LogAddUtf16(u"IDXGIOutput を取得します.... ");
  // The containing output is used for vertical-blank waits and for entering full screen.
  result = DXGISwapChain_GetContainingOutput(slot.swapChain, &slot.output);
  if (result != S_OK || slot.output == nullptr) return FailSwapChain(slot, index, result);
  // output1 is optional: a failed query leaves it null and creation still succeeds.
  slot.output->QueryInterface(IID_IDXGIOutput1, reinterpret_cast<void**>(&slot.output1));
  LogAddUtf16(u"成功\n");
  return 0;
}

// Gets buffer 0 and makes its view and render target. A failure leaves earlier objects in the slot
// for the caller's release. bufferDesc holds the size FlipScreen compares with the client area.
int Graphics_D3D11_SetupOutputWindowBuffer(int index) {
  if (!ValidIndex(index)) return -1;
  D3D11OutputWindow& slot = D3D11OutputWindows.slots[index];
  if (DXGISwapChain_GetBuffer(slot.swapChain, 0, IID_ID3D11Texture2D,
                              reinterpret_cast<void**>(&slot.buffer)) != S_OK) {
    LogAddUtf16(u"スワップチェインのバッファの ID3D11Texture2D の取得に失敗しました\n");
    return -1;
  }
  D3D11Texture2D_GetDesc(slot.buffer, &slot.bufferDesc);
  if (D3D11Dev_CreateShaderResourceView(slot.buffer, nullptr, &slot.bufferView) != S_OK) {
    LogAddUtf16(u"スワップチェインのバッファの ID3D11ShaderResourceView の作成に失敗しました\n");
    return -1;
  }
  if (D3D11Dev_CreateRenderTargetView(slot.buffer, nullptr, &slot.bufferTarget) != S_OK) {
    LogAddUtf16(u"スワップチェインのバッファの ID3D11RenderTargetView の作成に失敗しました\n");
    return -1;
  }
  return 0;
}

int Graphics_D3D11_ReleaseOutputWindowBuffer(int index) {
  if (!ValidIndex(index)) return -1;
  D3D11OutputWindow& slot = D3D11OutputWindows.slots[index];
  D3D11SRV_ReleaseCounted(slot.bufferView);
  D3D11RTV_ReleaseCounted(slot.bufferTarget);
  D3D11Texture2D_ReleaseCounted(slot.buffer);
  slot.bufferView = nullptr;
  slot.bufferTarget = nullptr;
  slot.buffer = nullptr;
  // The zeroed description makes the buffer size read 0 until the next set-up.
  slot.bufferDesc = D3D11_TEXTURE2D_DESC{};
  return 0;
}

int Graphics_D3D11_ResizeOutputWindow(int index, int width, int height) {
  // A zero size, as when minimised, is refused.
  if (width == 0 || height == 0 || !ValidIndex(index)) return -1;
  D3D11OutputWindow& slot = D3D11OutputWindows.slots[index];
  if (slot.swapChain == nullptr) return -1;
  // The buffer is unbound and released before ResizeBuffers, which DXGI refuses while buffer
  // references remain. The resize keeps two buffers, the same format and no flags.
  const int target = UnbindSlotBuffer(slot);
  Graphics_D3D11_ReleaseOutputWindowBuffer(index);
  if (DXGISwapChain_ResizeBuffers(slot.swapChain, 2, static_cast<UINT>(width),
                                  static_cast<UINT>(height), kScreenFormat, 0) != S_OK) {
    LogAddUtf16(u"バックバッファのサイズ変更に失敗しました\n");
    // The old buffers are still there: give the slot its views back.
    if (Graphics_D3D11_SetupOutputWindowBuffer(index) == 0) RebindSlotBuffer(slot, target);
    return -1;
  }
  if (Graphics_D3D11_SetupOutputWindowBuffer(index) != 0) return -1;
  RebindSlotBuffer(slot, target);
  return 0;
}

int Graphics_D3D11_RecreateOutputWindow(int index) {
  if (!ValidIndex(index)) return -1;
  D3D11OutputWindow& slot = D3D11OutputWindows.slots[index];
  const int target = UnbindSlotBuffer(slot);
  // Exclusive full screen is left first, since DXGI does not allow releasing a swap chain that is
  // in full screen.
  if (slot.exclusiveFullScreen != 0)
    DXGISwapChain_SetFullscreenState(slot.swapChain, FALSE, nullptr);
  // The slot keeps its window and mainTarget, so the new swap chain is made for the same window.
  ReleaseSlotObjects(slot, index);
  if (Graphics_D3D11_CreateSwapChain(index) != 0) {
    ReleaseSlotObjects(slot, index);
    return -1;
  }
  // A buffer failure returns -1 with the new swap chain kept.
  if (Graphics_D3D11_SetupOutputWindowBuffer(index) != 0) return -1;
  RebindSlotBuffer(slot, target);
  return 0;
}

// Finds the slot by window when one is given, ignoring index, and otherwise by index. Only the
// objects and inUse are cleared. Returns -1 if no slot in use matches.
int Graphics_D3D11_RemoveOutputWindow(HWND window, int index) {
  D3D11OutputWindowTable& table = D3D11OutputWindows;
  if (window != nullptr) {
    index = -1;
    for (int candidate = 0; candidate < D3D11OutputWindowMax; ++candidate) {
      if (table.slots[candidate].inUse != 0 && table.slots[candidate].desc.OutputWindow == window) {
        index = candidate;
        break;
      }
    }
    if (index < 0) return -1;
  } else if (!ValidIndex(index) || table.slots[index].inUse == 0) {
    return -1;
  }
  D3D11OutputWindow& slot = table.slots[index];
  ReleaseSlotObjects(slot, index);
  slot.inUse = 0;
  --table.count;
  return 0;
}

int Graphics_D3D11_ApplyFullscreenState(int fullScreen) {
  D3D11OutputWindowTable& table = D3D11OutputWindows;
  if (!ValidIndex(table.mainIndex)) return 0;
  D3D11OutputWindow& main = table.slots[table.mainIndex];
  // Acts only on the main slot's swap chain, and only when the requested state differs from the
  // recorded one.
  if (main.swapChain == nullptr || fullScreen == table.exclusiveFullScreen) return 0;
  // A value of 1 enters full screen on the main output, and any other value leaves it. The table
  // records the value as given.
  if (fullScreen == 1) {
    DXGISwapChain_SetFullscreenState(main.swapChain, TRUE, main.output);
  } else {
    DXGISwapChain_SetFullscreenState(main.swapChain, FALSE, nullptr);
  }
  table.exclusiveFullScreen = fullScreen;
  return 0;
}

int Graphics_D3D11_CreateSubBackBuffer() {
  D3D11SubBackBuffer& sub = D3D11SubBackBufferState;
  // An existing sub back buffer is kept, so callers may call this every frame.
  if (sub.texture != nullptr) return 0;
  if (D3D11_HasDevice() == 0) return -1;
  // Pending draws land on the old target before the new buffer replaces it.
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();

  // Size and format are set before creation so failure messages can print them.
  sub.width = GraphicsScreen.width;
  sub.height = GraphicsScreen.height;
  sub.format = static_cast<int>(kScreenFormat);
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(sub.width);
  desc.Height = static_cast<UINT>(sub.height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = kScreenFormat;
  desc.SampleDesc = {1, 0};
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  if (GraphicsScreen.multiSampleCount > 1) {
    desc.SampleDesc.Count = static_cast<UINT>(GraphicsScreen.multiSampleCount);
    desc.SampleDesc.Quality = static_cast<UINT>(std::max(GraphicsScreen.multiSampleQuality, 0));
    D3D11Dev_CheckMultiSampleParam(kScreenFormat, &desc.SampleDesc.Count, &desc.SampleDesc.Quality,
                                   0);
  }
  // With multisampling, a multisampled texture takes the draws, and the plain texture below
  // becomes its resolve target and shader source. Otherwise the plain texture does both.
  if (desc.SampleDesc.Count > 1 &&
      D3D11Dev_CreateTexture2D(&desc, nullptr, &sub.multisampled) != S_OK) {
    return FailSubBackBuffer(
        u"サブバックバッファマルチサンプリング用テクスチャの作成に失敗しました"
        u"  Format:%d  SizeX:%d  SizeY:%d \n",
        sub);
  }
  desc.SampleDesc = {1, 0};
  if (D3D11Dev_CreateTexture2D(&desc, nullptr, &sub.texture) != S_OK) {
    return FailSubBackBuffer(
        u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
        sub);
  }
  D3D11_RENDER_TARGET_VIEW_DESC targetDesc{};
  targetDesc.Format = kScreenFormat;
  targetDesc.ViewDimension =
      sub.multisampled != nullptr ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D;
  // drawn is the texture that the render target view and the initial copy use.
  ID3D11Texture2D* drawn = sub.multisampled != nullptr ? sub.multisampled : sub.texture;
  if (D3D11Dev_CreateRenderTargetView(drawn, &targetDesc, &sub.target) != S_OK) {
    return FailSubBackBuffer(
        u"サブバックバッファ用レンダーターゲットビューの作成に失敗しました"
        u"  Format:%d  SizeX:%d  SizeY:%d \n",
        sub);
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
  viewDesc.Format = kScreenFormat;
  viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  viewDesc.Texture2D = {0, 1};
  if (D3D11Dev_CreateShaderResourceView(sub.texture, &viewDesc, &sub.view) != S_OK) {
    return FailSubBackBuffer(
        u"サブバックバッファ用シェーダーリソースビューの作成に失敗しました"
        u"  Format:%d  SizeX:%d  SizeY:%d \n",
        sub);
  }

  // The picture so far moves from the window's buffer into the sub back buffer.
  D3D11OutputWindowTable& table = D3D11OutputWindows;
  if (ValidIndex(table.mainIndex) && table.slots[table.mainIndex].buffer != nullptr) {
    D3D11OutputWindow& main = table.slots[table.mainIndex];
    // The copy covers the overlap of the two sizes: a screen of 800x600 and a buffer of 640x480
    // give 0,0-640,480. The window's buffer is then cleared to transparent black.
    const RECT rect{0, 0, std::min(sub.width, static_cast<int>(main.bufferDesc.Width)),
                    std::min(sub.height, static_cast<int>(main.bufferDesc.Height))};
    Graphics_D3D11_ShaderStretchBlt(main.buffer, main.bufferView, &rect, drawn, sub.target, &rect,
                                    0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                    nullptr, 0);
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    D3D11Ctx_ClearRenderTargetView(main.bufferTarget, clear);
  }

  // Forced so the bind is sent even if the cache believes target 0 is unchanged; the previous
  // force value is restored afterwards.
  const int force = D3D11State.force;
  D3D11State.force = 1;
  Graphics_D3D11_RenderState_BindRenderTarget(drawn, sub.target, 0);
  D3D11State.force = force;
  return 0;
}

int Graphics_D3D11_ReleaseSubBackBuffer() {
  ReleaseSubBackBufferObjects(D3D11SubBackBufferState);
  return 0;
}

int Graphics_D3D11_EnsureSubBackBuffer() {
  // Only the scaled full-screen case makes one here; otherwise FlipScreen makes it when needed.
  if (RunningScaledFullScreen()) Graphics_D3D11_CreateSubBackBuffer();
  return 0;
}
