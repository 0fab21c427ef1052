// Font data files ("FNTF") made into fonts with a memory-image cache, then
// measured so that every glyph of the file is read, unpacked and rendered.
// The library's heap is not the sanitizer's, so its blocks are counted here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Font/FontData.h"
#include "Font/FontManager.h"
#include "Font/TextDraw.h"
#include "Main/Handle.h"
#include "Memory.h"
#include "platform/gdi/Fonts.h"

namespace {

void Start() {
  static bool started = false;
  if (started) return;
  started = true;
  // No platform font is needed: the default font is the built-in one.
  platform::SetFontCreationFailsForTest(true);
  StartFontManager();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kEmpty = 0;
  if (data == nullptr) data = &kEmpty;
  if (size > (1u << 20)) return 0;
  Start();
  const int blocks = GetTrackedAllocCount();
  FontCreationSettings settings{};
  settings.memoryImageOnly = 1;
  settings.cacheCellCount = 16;
  const int font = CreateFontFromFontData(settings, data, static_cast<int>(size), static_cast<int>(size % 3), -1, 0);
  if (font != -1) {
    // The codes the file's records are likeliest to hold, a few above 0xFFFF.
    char16_t text[128] = {};
    int units = 0;
    for (char16_t c = 0x20; c < 0x7F && units < 100; c += 1) text[units++] = c;
    const char16_t wide[] = u"\U00020B9F\U0001F600\u3042";
    std::memcpy(text + units, wide, sizeof(wide));
    GetTextWidthToHandleW(text, 0, -1, font, 0);
    GetTextWidthToHandleW(text, 0, -1, font, 1);
    DeleteGraphHandle(font);
  }
  if (GetTrackedAllocCount() != blocks) std::abort();
  return 0;
}
