// The classes the stand-in provides itself, one line each.
#include "platform/audio/DirectSound.h"
#include "platform/audio/MMDevice.h"
#include "platform/com/ComClasses.h"
#include "platform/com/Unknown.h"
#include "platform/ddraw/DirectDraw.h"
#include "platform/wic/Imaging.h"

namespace platform {
namespace {

// A factory of a class that cannot be aggregated.
template <HRESULT (*Create)(const IID&, void**)>
HRESULT Plain(IUnknown* outer, REFIID interfaceId, void** object) {
  if (object == nullptr) return E_POINTER;
  if (outer != nullptr) {
    *object = nullptr;
    return CLASS_E_NOAGGREGATION;
  }
  return Create(interfaceId, object);
}

}  // namespace

std::vector<std::pair<CLSID, ComClassFactory>> BuiltInComClasses() {
  return {
      {CLSID_DirectSound, Plain<CreateDirectSoundObject>},
      {CLSID_MMDeviceEnumerator, Plain<CreateMMDeviceEnumerator>},
      {CLSID_WICImagingFactory, Plain<CreateWicImagingFactory>},
      {CLSID_DirectDraw7, Plain<CreateDirectDraw7Object>},
  };
}

}  // namespace platform
