/*
 * Records what the graphics objects do, for tests. One process-wide Observation holds per-kind
 * live counts, a bounded call log, error and thread-violation texts, injected failures and the
 * latest captured frames. Objects report through the Note and Check functions as they run; tests
 * read and empty each record through the Take functions. The mutex guards everything except the
 * atomic counters and flags. ResetD3DObservation empties the lists but leaves live counts, ids,
 * frame numbering, the frame limit and logging unchanged.
 */
#include "platform/d3d/DeviceObservation.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>

namespace platform {
namespace {

// The call log keeps the newest 65536 calls and drops the oldest; the error and violation lists
// instead stop at 1024 and drop new texts.
constexpr size_t kCallLogLimit = 1 << 16;
constexpr size_t kErrorLimit = 1024;

// A failure to inject: the nth call to method returns result, and seen counts the calls made so
// far.
struct Fault {
  std::string method;
  int nth;
  HRESULT result;
  int seen = 0;
};

struct Observation {
  std::mutex lock;
  // Atomic so that objects on any thread can count without the lock; indexed by D3DObjectKind.
  std::array<std::atomic<int>, static_cast<size_t>(D3DObjectKind::Count)> live{};
  std::atomic<uint64_t> nextId{1};
  std::atomic<bool> logging{false};
  std::deque<D3DCall> calls;
  std::vector<std::string> errors;
  std::vector<std::string> violations;
  std::vector<Fault> faults;
  std::deque<CapturedFrame> frames;
  // How many captured frames are kept at once; 0 keeps none.
  size_t frameLimit = 8;
  // Numbers every frame noted, kept or not; ResetD3DObservation does not reset it.
  uint64_t framesCaptured = 0;
  // The bytes of frames the list let go, for the next frames to fill: kept
  // across resets, so that the next test's presents touch no fresh pages.
  std::vector<std::vector<uint8_t>> spareBytes;
};

// At most this many let-go frames are kept for reuse.
constexpr size_t kSpareFrames = 8;

void KeepSpare(Observation& state, std::vector<uint8_t> bytes) {
  // Only buffers that have storage are kept; once kSpareFrames are held, further bytes are freed.
  if (bytes.capacity() != 0 && state.spareBytes.size() < kSpareFrames) state.spareBytes.push_back(std::move(bytes));
}

Observation& State() {
  static Observation state;
  return state;
}

void Bounded(std::vector<std::string>* list, std::string text) {
  if (list->size() < kErrorLimit) list->push_back(std::move(text));
}

}  // namespace

const char* D3DObjectKindName(D3DObjectKind kind) {
  static constexpr const char* kNames[] = {
      "IDXGIFactory",
      "IDXGIAdapter",
      "IDXGIOutput",
      "IDXGISwapChain",
      "ID3D11Device",
      "ID3D11DeviceContext",
      "ID3D11Buffer",
      "ID3D11Texture2D",
      "ID3D11Texture3D",
      "ID3D11ShaderResourceView",
      "ID3D11RenderTargetView",
      "ID3D11DepthStencilView",
      "ID3D11InputLayout",
      "ID3D11VertexShader",
      "ID3D11PixelShader",
      "ID3D11GeometryShader",
      "ID3D11BlendState",
      "ID3D11DepthStencilState",
      "ID3D11RasterizerState",
      "ID3D11SamplerState",
      "IDirect3D9",
      "IDirect3DDevice9",
      "IDirect3DSwapChain9",
      "IDirect3DSurface9",
      "IDirect3DTexture9",
      "IDirect3DCubeTexture9",
      "IDirect3DVolumeTexture9",
      "IDirect3DVolume9",
      "IDirect3DVertexBuffer9",
      "IDirect3DIndexBuffer9",
      "IDirect3DVertexDeclaration9",
      "IDirect3DVertexShader9",
      "IDirect3DPixelShader9",
      "IDirectDraw7",
  };
  // Ties the table's length to the enum, so a kind added without a name fails to compile.
  static_assert(std::size(kNames) == static_cast<size_t>(D3DObjectKind::Count));
  const auto index = static_cast<size_t>(kind);
  return index < std::size(kNames) ? kNames[index] : "";
}

int D3DLiveCount(D3DObjectKind kind) {
  const auto index = static_cast<size_t>(kind);
  return index < State().live.size() ? State().live[index].load() : 0;
}

int D3DLiveTotal() {
  int total = 0;
  for (const auto& count : State().live) total += count.load();
  return total;
}

void SetD3DCallLogEnabled(bool on) { State().logging.store(on); }

// A relaxed load, since only this flag is read before NoteD3DCall takes the lock.
bool D3DCallLogEnabled() { return State().logging.load(std::memory_order_relaxed); }

std::vector<D3DCall> TakeD3DCallLog() {
  Observation& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  // Copies the log out and then empties it, so each call is returned only once.
  std::vector<D3DCall> calls(state.calls.begin(), state.calls.end());
  state.calls.clear();
  return calls;
}

std::vector<std::string> TakeD3DStandInErrors() {
  Observation& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  return std::exchange(state.errors, {});
}

std::vector<std::string> TakeD3DThreadViolations() {
  Observation& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  return std::exchange(state.violations, {});
}

void AddD3DFault(const std::string& method, int nth, HRESULT result) {
  Observation& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.faults.push_back(Fault{method, nth, result});
}

void ClearD3DFaults() {
  Observation& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.faults.clear();
}

std::vector<CapturedFrame> TakeCapturedFrames() {
  Observation& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  // Moves the pixel buffers out, so the caller takes ownership of the frames.
  std::vector<CapturedFrame> frames(std::make_move_iterator(state.frames.begin()),
                                    std::make_move_iterator(state.frames.end()));
  state.frames.clear();
  return frames;
}

void SetFrameCaptureLimit(size_t frames) {
  Observation& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.frameLimit = frames;
  while (state.frames.size() > state.frameLimit) state.frames.pop_front();
}

void ResetD3DObservation() {
  Observation& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.calls.clear();
  state.errors.clear();
  state.violations.clear();
  state.faults.clear();
  // Each frame's bytes go to the spare pool, up to kSpareFrames, before the list is cleared.
  for (CapturedFrame& frame : state.frames) KeepSpare(state, std::move(frame.rgba));
  state.frames.clear();
}

void NoteD3DObjectMade(D3DObjectKind kind) {
  const auto index = static_cast<size_t>(kind);
  if (index < State().live.size()) ++State().live[index];
}

void NoteD3DObjectEnded(D3DObjectKind kind) {
  const auto index = static_cast<size_t>(kind);
  if (index < State().live.size()) --State().live[index];
}

// Ids start at 1 and each one is handed out once per process.
uint64_t NextD3DObjectId() { return State().nextId.fetch_add(1); }

void NoteD3DCall(const char* method, std::string arguments) {
  // Checked before taking the lock, so disabled logging costs no locking.
  if (!D3DCallLogEnabled()) return;
  Observation& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  if (state.calls.size() >= kCallLogLimit) state.calls.pop_front();
  state.calls.push_back(D3DCall{method, std::move(arguments)});
}

void NoteD3DStandInError(const char* method, const std::string& why) {
  Observation& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  Bounded(&state.errors, std::string(method) + ": " + why);
}

void CheckD3DThread(std::thread::id owner, const char* method) {
  // A call on the owning thread returns at once, without the lock.
  if (std::this_thread::get_id() == owner) return;
  const std::string text = std::string(method) + " called off the thread that made the object";
  // Also printed, so a violation shows even when no test takes the list.
  std::fprintf(stderr, "%s\n", text.c_str());
  Observation& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  Bounded(&state.violations, text);
}

HRESULT TakeD3DFault(const char* method) {
  Observation& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  HRESULT result = S_OK;
  // Each matching fault counts this call. With nth 2, the first call passes, the second fails, and
  // later calls pass because seen then exceeds nth. If two faults match the same call, the later
  // one in the list wins.
  for (Fault& fault : state.faults) {
    if (fault.method != method) continue;
    if (++fault.seen == fault.nth) result = fault.result;
  }
  return result;
}

void NoteCapturedFrame(CapturedFrame frame) {
  Observation& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  frame.number = ++state.framesCaptured;
  // With a limit of 0 the frame is only numbered, and its bytes go to the spare pool.
  if (state.frameLimit == 0) {
    KeepSpare(state, std::move(frame.rgba));
    return;
  }
  // Makes room by dropping the oldest frames and keeping their bytes; with a limit of 8 and 8
  // frames held, the first is dropped before the ninth is added.
  while (state.frames.size() >= state.frameLimit) {
    KeepSpare(state, std::move(state.frames.front().rgba));
    state.frames.pop_front();
  }
  state.frames.push_back(std::move(frame));
}

std::vector<uint8_t> TakeSpareFrameBytes() {
  Observation& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  // An empty vector means there is no spare, so the caller allocates a fresh one.
  if (state.spareBytes.empty()) return {};
  std::vector<uint8_t> bytes = std::move(state.spareBytes.back());
  state.spareBytes.pop_back();
  return bytes;
}

}  // namespace platform
