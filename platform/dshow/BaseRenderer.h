// The platform framework's renderer filters: a filter that takes samples of
// one accepted media type on its input pin. The graph asks the derived class
// to check a type, tells it the type it settled on and hands it each sample
// on its streaming thread. No graph runs on Linux, so tests drive these calls.
#pragma once

#include "platform/dshow/DirectShow.h"

namespace platform {

class D_CBaseRenderer : public ComObject<IBaseFilter> {
 public:
  // The name and the outer object matter only inside a running graph.
  D_CBaseRenderer(const CLSID& classId, const char16_t*, IUnknown*, HRESULT* result)
      : ComObject<IBaseFilter>(IID_IBaseFilter), classId_(classId) {
    if (result != nullptr) *result = S_OK;
  }
  // A pin offers only the types this accepts.
  virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) = 0;
  // The type the connection settled on.
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE*) { return S_OK; }
  virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
  HRESULT EnumPins(IEnumPins** pins) override {
    if (pins != nullptr) *pins = nullptr;
    return E_NOTIMPL;
  }
  const CLSID& ClassId() const { return classId_; }

 protected:
  ~D_CBaseRenderer() override = default;

 private:
  CLSID classId_;
};

// The video renderer adds frame timing statistics the library never reads.
class D_CBaseVideoRenderer : public D_CBaseRenderer {
 public:
  D_CBaseVideoRenderer(const CLSID& classId, const char16_t* name, IUnknown* outer, HRESULT* result)
      : D_CBaseRenderer(classId, name, outer, result) {}

 protected:
  ~D_CBaseVideoRenderer() override = default;
};

}  // namespace platform
