/*
 * Builds automation texts as one heap block with a four-byte byte length ahead of the characters,
 * returns a pointer just past that length, and clears variants.
 */
#include "platform/com/Wmi.h"

#include <cstdlib>
#include <cstring>

namespace platform {

BSTR SysAllocString(const WCHAR* text) {
  if (text == nullptr) return nullptr;
  size_t units = 0;
  while (text[units] != 0) ++units;
  const size_t bytes = units * sizeof(WCHAR);
  if (bytes > 0xFFFFFFF0u) return nullptr;
  // The length in bytes, then the text and its terminator.
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(DWORD) + bytes + sizeof(WCHAR)));
  if (block == nullptr) return nullptr;
  const auto length = static_cast<DWORD>(bytes);
  std::memcpy(block, &length, sizeof(length));
  auto* out = reinterpret_cast<BSTR>(block + sizeof(DWORD));
  std::memcpy(out, text, bytes);
  out[units] = 0;
  return out;
}

void SysFreeString(BSTR text) {
  // Steps back over the length prefix to reach the block malloc gave.
  if (text != nullptr) std::free(reinterpret_cast<unsigned char*>(text) - sizeof(DWORD));
}

void VariantInit(VARIANT* value) {
  if (value != nullptr) value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
  // Zeroing leaves vt as VT_EMPTY.
  std::memset(value, 0, sizeof(*value));
  return S_OK;
}

}  // namespace platform
