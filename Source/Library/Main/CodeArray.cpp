/*
 * Decodes the text into a zero-ended code array, first measuring it, then moving to tracked heap
 * memory when it exceeds the stack buffer.
 */
#include "CodeArray.h"

#include "Memory.h"

CodeArray::CodeArray(const void* text, CharEncoding encoding) {
  stack_[0] = 0;
  if (text == nullptr) return;
  size_t bytes = static_cast<size_t>(CodeStrToCodeArray(text, encoding, nullptr));
  if (bytes > kStackBytes) {
    heap_ = static_cast<int32_t*>(TrackedAlloc(bytes, __FILE__, __LINE__));
    codes_ = heap_;
    if (codes_ == nullptr) return;
  }
  CodeStrToCodeArray(text, encoding, codes_);
}

CodeArray::~CodeArray() { TrackedFree(heap_); }
