// A text decoded into character codes ended by a 0 entry, so that parsers
// handle every encoding alike. Short texts stay on the stack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CharCode.h"

class CodeArray {
 public:
  // A null text gives an empty array.
  CodeArray(const void* text, CharEncoding encoding);
  ~CodeArray();
  CodeArray(const CodeArray&) = delete;
  CodeArray& operator=(const CodeArray&) = delete;

  // Null when a long text's array could not be allocated.
  const int32_t* Codes() const { return codes_; }

 private:
  static constexpr size_t kStackBytes = 4032;
  int32_t stack_[kStackBytes / sizeof(int32_t)];
  int32_t* heap_ = nullptr;
  int32_t* codes_ = stack_;
};
