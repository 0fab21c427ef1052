// Doubles of the image codecs and the platform image decoder, which are not
// built yet. The readers record that they were asked and decline; the savers
// record their call and write a small marker file, failing where it cannot be
// written; the decoder's start creates nothing but moves its reader behind
// the built-in ones, as the real start does.
#include <string>

#include "Image/ImageCodecs.h"
#include "Image/ImageLoad.h"
#include "Image/PlatformImageDecoder.h"
#include "Windows/PlatformFile.h"
#include "platform/Paths.h"
#include "tests/doubles/CallLog.h"

namespace {

int Decline(const char* name) {
  LogCall(name);
  return -1;
}

int WriteMarker(const char* name, const char16_t* widePath, const char* path, int setting) {
  const std::string target = widePath != nullptr ? platform::Utf16ToUtf8(widePath) : std::string(path);
  LogCall(name, {target, std::to_string(setting)});
  const std::u16string wide = widePath != nullptr ? std::u16string(widePath) : platform::Utf8ToUtf16(path);
  const platform::HANDLE file = WritableFileOpen(wide.c_str());
  if (file == nullptr) return -1;
  const bool written = WritableFileWrite(file, name, std::char_traits<char>::length(name), nullptr) != 0;
  return WritableFileClose(file) != 0 && written ? 0 : -1;
}

}  // namespace

int CreateWicFactory() { return SetPlatformImageDecoderLast(1); }
int ReleaseWicFactory() { return 0; }
int LoadImageWithWic(ImageStream*, BASEIMAGE*, int) { return Decline("LoadImageWithWic"); }

int LoadJpegImage(ImageStream*, BASEIMAGE*, int) { return Decline("LoadJpegImage"); }
int DecodePngImage(ImageStream*, BASEIMAGE*, int) { return Decline("DecodePngImage"); }
int LoadPngImageWithLibpng(ImageStream*, BASEIMAGE*, int) { return Decline("LoadPngImageWithLibpng"); }
int LoadTiffImage(ImageStream*, BASEIMAGE*, int) { return Decline("LoadTiffImage"); }

int WriteJpegFile(const char16_t* widePath, const char* path, BASEIMAGE*, int quality, int) {
  return WriteMarker("WriteJpegFile", widePath, path, quality);
}

int WritePngFile(const char16_t* widePath, const char* path, BASEIMAGE*, int compressionLevel) {
  return WriteMarker("WritePngFile", widePath, path, compressionLevel);
}
