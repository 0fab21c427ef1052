/*
 * Turns a built-in shader package into bytes, and builds the index table for light-type
 * combinations. DecodePackageText converts the package's Base64 text in place once, guarded by
 * `converted`. ExpandShaderCodePackage then reads the LZ stream's size from the stream's own
 * header. It calls LzDecode twice: first with no buffer to learn the output size, then into a
 * fresh TrackedAlloc block.
 */
#include "Graphics/ShaderPackageExpand.h"

#include <cstring>

#include "ArchiveDecode.h"
#include "Memory.h"

namespace {

// The LZ stream's own size, from its header: the decoded text keeps no other.
size_t LzStreamSize(const char* stream) {
  // Four bytes at offset 4 of the decoded stream, copied with memcpy so the address needs no
  // alignment.
  uint32_t size = 0;
  std::memcpy(&size, stream + 4, sizeof size);
  return size;
}

bool DecodePackageText(ShaderCodePackage& package) {
  if (package.text == nullptr) return false;
  if (package.converted != 0) return true;
  // A call with no output buffer only measures. Fewer than 8 decoded bytes is rejected, because
  // LzStreamSize reads bytes 4 to 7.
  const int64_t bytes = DecodeBase64Sized(package.text, nullptr, 0);
  if (bytes < 8 || DecodeBase64Sized(package.text, package.text, std::strlen(package.text)) != bytes)
    return false;
  package.converted = 1;
  return true;
}

}  // namespace

void* ExpandShaderCodePackage(ShaderCodePackage& package, int64_t* size) {
  if (!DecodePackageText(package)) return nullptr;
  const size_t streamSize = LzStreamSize(package.text);
  *size = LzDecode(package.text, streamSize, nullptr, 0);
  if (*size <= 0) return nullptr;
  void* block = TrackedAlloc(static_cast<size_t>(*size), __FILE__, __LINE__);
  if (block == nullptr) return nullptr;
  if (LzDecode(package.text, streamSize, block, static_cast<size_t>(*size)) != *size) {
    TrackedFree(block);
    return nullptr;
  }
  return block;
}

void NumberOrderedTypeSequences(uint16_t* table, int slots, int base) {
  int total = 1;
  for (int i = 0; i < slots; ++i) total *= base;
  uint16_t number = 0;
  // Example with slots 2 and base 3: indices 0, 3, 4, 6, 7 and 8 (digits 00, 10, 11, 20, 21, 22)
  // get 0 to 5, and the rest stay 0. The table must hold base^slots entries, and slots may not
  // exceed the six entries of digits.
  for (int index = 0; index < total; ++index) {
    table[index] = 0;
    int digits[6] = {};
    int rest = index;
    for (int slot = slots - 1; slot >= 0; --slot) {
      digits[slot] = rest % base;
      rest /= base;
    }
    bool ordered = true;
    for (int slot = 1; slot < slots; ++slot) ordered = ordered && digits[slot - 1] >= digits[slot];
    if (ordered) table[index] = number++;
  }
}
