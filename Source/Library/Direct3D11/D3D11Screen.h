// The Direct3D 11 backend's output windows: one slot per window it presents
// into, with the window's swap chain, the views of its buffer and the output
// it is on; the main swap chain's exclusive full screen; and the sub back
// buffer, the screen-sized texture that drawing meant for the screen goes to
// and the flip copies, scaled, into the swap chain's buffer.
#pragma once

#include "platform/d3d11/D3D11.h"
#include "platform/dxgi/Dxgi.h"

constexpr int D3D11OutputWindowMax = 256;

struct D3D11OutputWindow {
  int inUse;
  platform::HWND window;
  int mainTarget;           // 1: the display-target window, sized by the screen
  int exclusiveFullScreen;  // the swap chain was made for exclusive full screen
  platform::IDXGISwapChain* swapChain;
  platform::DXGI_SWAP_CHAIN_DESC desc;  // as GetDesc read it; OutputWindow names the slot
  platform::IDXGIOutput* output;        // the output holding the swap chain
  platform::IDXGIOutput1* output1;
  platform::ID3D11Texture2D* buffer;  // buffer 0 of the swap chain, counted
  platform::D3D11_TEXTURE2D_DESC bufferDesc;
  platform::ID3D11ShaderResourceView* bufferView;
  platform::ID3D11RenderTargetView* bufferTarget;
};

struct D3D11OutputWindowTable {
  D3D11OutputWindow slots[D3D11OutputWindowMax];
  int count;                // slots in use
  int mainIndex;            // the main output window, 0 after device set-up
  int exclusiveFullScreen;  // the main swap chain is in exclusive full screen
};
extern D3D11OutputWindowTable D3D11OutputWindows;

struct D3D11SubBackBuffer {
  int width;  // the screen size when made
  int height;
  // When the multisampled texture exists drawing goes into it and the plain
  // texture is its resolve target; the view is always on the plain one.
  platform::ID3D11Texture2D* multisampled;
  platform::ID3D11Texture2D* texture;
  platform::ID3D11RenderTargetView* target;
  platform::ID3D11ShaderResourceView* view;
  int format;  // DXGI_FORMAT_R8G8B8A8_UNORM
};
extern D3D11SubBackBuffer D3D11SubBackBufferState;

// The window's slot: the slot that already holds it, else a new one with its
// swap chain and buffer views. Slots of destroyed windows are swept first.
// Slot index, or -1 when all 256 are in use or a step failed (logged).
int Graphics_D3D11_AddOutputWindow(platform::HWND window, int mainTarget);
int Graphics_D3D11_CreateSwapChain(int index);
int Graphics_D3D11_SetupOutputWindowBuffer(int index);
int Graphics_D3D11_ReleaseOutputWindowBuffer(int index);
// New buffer sizes; a render target bound to the old buffer is bound to the
// new one. -1 for a zero size, a bad slot or a failed resize.
int Graphics_D3D11_ResizeOutputWindow(int index, int width, int height);
int Graphics_D3D11_RecreateOutputWindow(int index);
// By window when one is given, else by index. 0 or -1.
int Graphics_D3D11_RemoveOutputWindow(platform::HWND window, int index);

// Switches the main swap chain into (1) or out of (0) full screen when its
// state differs. 0.
int Graphics_D3D11_ApplyFullscreenState(int fullScreen);

int Graphics_D3D11_CreateSubBackBuffer();
int Graphics_D3D11_ReleaseSubBackBuffer();
// Makes the sub back buffer when the library runs full screen with a
// resolution mode other than 0. 0.
int Graphics_D3D11_EnsureSubBackBuffer();
