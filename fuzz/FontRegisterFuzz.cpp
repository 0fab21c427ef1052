// Font files registered by path as a game's private fonts are: the first
// byte gives the length of the face name that follows and the font type, the
// rest is the file, written to the scratch folder and registered by its
// relative name. A font handle of that face is made (the platform falls back
// to another face when the file offers none by that name), text is measured
// and drawn on the software renderer, and the file's registration taken back.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "CharCode.h"
#include "Font/FontHandle.h"
#include "Font/FontManager.h"
#include "Font/TextDraw.h"
#include "Handle.h"
#include "fuzz/FuzzScratch.h"
#include "fuzz/SoftwareGraphicsFuzz.h"
#include "platform/gdi/FontResources.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr FontType kTypes[] = {RZ_FONTTYPE_NORMAL, RZ_FONTTYPE_EDGE, RZ_FONTTYPE_ANTIALIASING,
                               RZ_FONTTYPE_ANTIALIASING_EDGE_4X4};
constexpr char16_t kFileName[] = u"fuzz-font.ttf";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    StartSoftwareGraphics();
    SetCharCode(CharCodeUtf8);
    return ::chdir(FuzzScratchFolder("font-register-fuzz").c_str()) == 0;
  }();
  Check(started);
  if (size < 1) return 0;
  const size_t nameLength = std::min<size_t>(data[0] >> 2, size - 1);
  std::string face(reinterpret_cast<const char*>(data + 1), nameLength);
  face.resize(std::strlen(face.c_str()));
  const std::string file = FuzzScratchFolder("font-register-fuzz") + "/fuzz-font.ttf";
  WriteFuzzFile(file, data + 1 + nameLength, size - 1 - nameLength);
  const int added = platform::AddFontResourceExW(kFileName, platform::FR_PRIVATE, nullptr);
  const int font =
      CreateFontToHandle(face.empty() ? nullptr : face.c_str(), 16, 6, kTypes[data[0] & 3], -1, 1, 0, -1);
  if (font != -1) {
    const char* text = "Ag\xE3\x81\x82\xF0\xA0\xAE\x9F";
    Check(GetTextWidthToHandle(text, -1, font, 0) >= 0);
    DrawTextToHandle(2, 3, text, 0xFFFFFF, font, 0x000080, 0);
    DrawTextToHandle(40, 3, text, 0xFFFFFF, font, 0x000080, 1);
    DeleteGraphHandle(font);
  }
  if (added == 1) Check(platform::RemoveFontResourceExW(kFileName, platform::FR_PRIVATE, nullptr) != 0);
  std::filesystem::remove(file);
  return 0;
}
