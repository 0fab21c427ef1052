/*
 * Provides the DirectDraw 7 object: a COM object that is initialised once for the primary display,
 * then checks cooperative-level flags and blocks until a vertical blank. Every method checks the
 * call and logs it first. A method other than Initialize answers DDERR_NOTINITIALIZED until
 * Initialize has succeeded. The factory makes an object, asks it for the requested interface and
 * releases the reference it was made with.
 */
#include "platform/ddraw/DirectDraw.h"

#include <thread>

#include "platform/d3d/StandInObject.h"
#include "platform/d3d/VerticalBlank.h"

namespace platform {
namespace {

class DirectDraw7Object final : public D3DObject<IDirectDraw7> {
 public:
  DirectDraw7Object() : D3DObject<IDirectDraw7>(D3DObjectKind::DirectDraw7, std::this_thread::get_id()) {}

  HRESULT Initialize(GUID* driver) override {
    constexpr const char* kMethod = "IDirectDraw7::Initialize";
    CheckCall(kMethod);
    LogD3DCall(kMethod, driver != nullptr ? "driver" : "primary");
    // This check comes before the fault is taken, so a second Initialize answers
    // DDERR_ALREADYINITIALIZED without using up a queued fault.
    if (initialized_) return DDERR_ALREADYINITIALIZED;
    if (HRESULT fault = TakeD3DFault(kMethod); fault != S_OK) return fault;
    // Only the primary display's driver is known.
    if (driver != nullptr) return DDERR_INVALIDPARAMS;
    initialized_ = true;
    return DD_OK;
  }

  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
    constexpr const char* kMethod = "IDirectDraw7::SetCooperativeLevel";
    CheckCall(kMethod);
    // The level is only recorded, in the call log.
    LogD3DCall(kMethod, flags);
    if (!initialized_) return DDERR_NOTINITIALIZED;
    const bool exclusive = (flags & DDSCL_EXCLUSIVE) != 0;
    const bool fullscreen = (flags & DDSCL_FULLSCREEN) != 0;
    const bool normal = (flags & DDSCL_NORMAL) != 0;
    // DDSCL_NORMAL (0x8) alone passes, and so does 0x11 (exclusive with full screen) given a
    // window. Exclusive alone, or 0x19, fails. Other bits are not checked.
    if (exclusive != fullscreen || normal == exclusive || (exclusive && window == nullptr)) {
      return DDERR_INVALIDPARAMS;
    }
    return DD_OK;
  }

  HRESULT WaitForVerticalBlank(DWORD flags, HANDLE) override {
    constexpr const char* kMethod = "IDirectDraw7::WaitForVerticalBlank";
    CheckCall(kMethod);
    LogD3DCall(kMethod, flags);
    if (!initialized_) return DDERR_NOTINITIALIZED;
    if (flags == DDWAITVB_BLOCKBEGINEVENT) return DDERR_UNSUPPORTED;
    if (flags != DDWAITVB_BLOCKBEGIN && flags != DDWAITVB_BLOCKEND) return DDERR_INVALIDPARAMS;
    // DDWAITVB_BLOCKBEGIN and DDWAITVB_BLOCKEND both end up in this same wait, at display 0's
    // refresh rate.
    platform::WaitForVerticalBlank(DisplayRefreshRate(0));
    return DD_OK;
  }

 protected:
  void* Answer(const IID& iid) override { return AnswerAmong(iid, {&IID_IDirectDraw7}); }

 private:
  bool initialized_ = false;
};

}  // namespace

HRESULT CreateDirectDraw7Object(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (HRESULT fault = TakeD3DFault("DirectDraw7::Create"); fault != S_OK) return fault;
  auto* made = new DirectDraw7Object;
  // On a failed query this leaves *object null, and the Release below still runs.
  const HRESULT result = made->QueryInterface(iid, object);
  made->Release();
  return result;
}

}  // namespace platform
