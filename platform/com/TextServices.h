// The text services' interfaces that the library's input-method sink uses:
// the thread manager, its event source, the UI element manager and the
// candidate-list element. No class of them is registered here, so creating
// the thread manager fails and the IMM path serves the candidates.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/com/Wmi.h"

namespace platform {

constexpr DWORD TF_TMAE_UIELEMENTENABLEDONLY = 4;

// {529A9E6B-6587-4F23-AB9E-9C7D683E3C50}
inline constexpr CLSID CLSID_TF_ThreadMgr = {0x529A9E6B, 0x6587, 0x4F23, {0xAB, 0x9E, 0x9C, 0x7D, 0x68, 0x3E, 0x3C, 0x50}};
// {3E90ADE3-7594-4CB0-BB58-69628F5F458C}
inline constexpr IID IID_ITfThreadMgrEx = {0x3E90ADE3, 0x7594, 0x4CB0, {0xBB, 0x58, 0x69, 0x62, 0x8F, 0x5F, 0x45, 0x8C}};
// {4EA48A35-60AE-446F-8FD6-E6A8D82459F7}
inline constexpr IID IID_ITfSource = {0x4EA48A35, 0x60AE, 0x446F, {0x8F, 0xD6, 0xE6, 0xA8, 0xD8, 0x24, 0x59, 0xF7}};
// {EA1EA135-19DF-11D7-A6D2-00065B84435C}
inline constexpr IID IID_ITfUIElementMgr = {0xEA1EA135, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
// {EA1EA136-19DF-11D7-A6D2-00065B84435C}
inline constexpr IID IID_ITfUIElementSink = {0xEA1EA136, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
// {EA1EA138-19DF-11D7-A6D2-00065B84435C}
inline constexpr IID IID_ITfCandidateListUIElement = {0xEA1EA138, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};

class ITfUIElementSink : public IUnknown {
 public:
  virtual HRESULT BeginUIElement(DWORD elementId, BOOL* show) = 0;
  virtual HRESULT UpdateUIElement(DWORD elementId) = 0;
  virtual HRESULT EndUIElement(DWORD elementId) = 0;
};

class ITfUIElement : public IUnknown {};

class ITfCandidateListUIElement : public ITfUIElement {
 public:
  virtual HRESULT GetCount(UINT* count) = 0;
  virtual HRESULT GetSelection(UINT* index) = 0;
  virtual HRESULT GetString(UINT index, BSTR* text) = 0;
};

class ITfUIElementMgr : public IUnknown {
 public:
  virtual HRESULT GetUIElement(DWORD elementId, ITfUIElement** element) = 0;
};

class ITfSource : public IUnknown {
 public:
  virtual HRESULT AdviseSink(const IID& iid, IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT UnadviseSink(DWORD cookie) = 0;
};

class ITfThreadMgrEx : public IUnknown {
 public:
  virtual HRESULT ActivateEx(DWORD* clientId, DWORD flags) = 0;
  virtual HRESULT Deactivate() = 0;
};

}  // namespace platform
