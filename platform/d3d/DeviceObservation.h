// What the stand-in devices let tests see: live objects per interface kind, a
// call log, the stand-in errors of refused void calls, calls made off an
// object's thread, injected faults and the frames presented.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/WinTypes.h"

namespace platform {

enum class D3DObjectKind {
  Factory,
  Adapter,
  Output,
  SwapChain,
  Device,
  Context,
  Buffer,
  Texture2D,
  Texture3D,
  ShaderResourceView,
  RenderTargetView,
  DepthStencilView,
  InputLayout,
  VertexShader,
  PixelShader,
  GeometryShader,
  BlendState,
  DepthStencilState,
  RasterizerState,
  SamplerState,
  Direct3D9,
  Device9,
  SwapChain9,
  Surface9,
  Texture9,
  CubeTexture9,
  VolumeTexture9,
  Volume9,
  VertexBuffer9,
  IndexBuffer9,
  VertexDeclaration9,
  VertexShader9,
  PixelShader9,
  DirectDraw7,
  Count,
};

// "ID3D11Buffer", "IDXGIFactory", "IDirect3DTexture9" and so on.
const char* D3DObjectKindName(D3DObjectKind kind);
// Objects of the kind that exist now (made and not yet ended by their last Release).
int D3DLiveCount(D3DObjectKind kind);
int D3DLiveTotal();

// The call log: one entry per method call, with its key arguments. Off
// until a test (or the profile) turns it on; it keeps the newest entries.
struct D3DCall {
  std::string method;     // "ID3D11DeviceContext::Draw"
  std::string arguments;  // "6 0"; objects appear as #id
};
void SetD3DCallLogEnabled(bool on);
bool D3DCallLogEnabled();
std::vector<D3DCall> TakeD3DCallLog();

// Texts of calls the stand-in refused without a result to say so: the
// method, then why ("ID3D11DeviceContext::CopyResource: shapes differ").
std::vector<std::string> TakeD3DStandInErrors();
// Calls made on another thread than the one that made the object.
std::vector<std::string> TakeD3DThreadViolations();

// Fails the nth call (counted from now, from 1) of a method with `result`.
void AddD3DFault(const std::string& method, int nth, HRESULT result);
void ClearD3DFaults();

// One presented picture: the window's client size, RGBA8 rows from the top.
struct CapturedFrame {
  HWND window = nullptr;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  UINT syncInterval = 0;
  uint64_t number = 0;  // counts every frame captured in the process, from 1
};
// The newest frames, oldest first; the list keeps at most the limit (8 unless set).
std::vector<CapturedFrame> TakeCapturedFrames();
void SetFrameCaptureLimit(size_t frames);

// Forgets the log, the errors, the violations, the faults and the frames
// (live counts stay: they follow the objects).
void ResetD3DObservation();

// --- For the stand-in devices ---

void NoteD3DObjectMade(D3DObjectKind kind);
void NoteD3DObjectEnded(D3DObjectKind kind);
// Serial numbers that name objects in the log.
uint64_t NextD3DObjectId();
void NoteD3DCall(const char* method, std::string arguments);
void NoteD3DStandInError(const char* method, const std::string& why);
// Reports the call when it runs on another thread than `owner`.
void CheckD3DThread(std::thread::id owner, const char* method);
// S_OK, or the injected result of this call of the method.
HRESULT TakeD3DFault(const char* method);
void NoteCapturedFrame(CapturedFrame frame);
// The bytes of a frame no longer kept (empty when there is none): a present
// of the same size fills them again without fresh pages.
std::vector<uint8_t> TakeSpareFrameBytes();

}  // namespace platform
