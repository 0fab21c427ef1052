#include "platform/gdi/FontResources.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <sys/stat.h>
#include FT_FREETYPE_H

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/Handles.h"
#include "platform/Paths.h"
#include "platform/gdi/FontStore.h"
#include "platform/gdi/Fonts.h"

namespace platform {
namespace {

// One entry per registration, in order: fontconfig cannot take a single
// file back, so a removal rebuilds the application fonts from what is left.
struct Registration {
  std::string path;  // absolute POSIX path
  DWORD flags;
};

std::vector<Registration>& Registrations() {
  static std::vector<Registration> registrations;
  return registrations;
}

std::string AbsoluteFontPath(const std::string& path) {
  std::string posix = ResolvePath(path).path;
  if (!posix.empty() && posix.front() != '/') posix = CurrentFolder() + "/" + posix;
  return ToPosixPath(posix);
}

// fontconfig reads every face of a file, and every named instance of each
// face, where FreeType reads their counts from the headers alone: a file that
// declares more faces, or a face more named instances, than are ever looked
// at is no font to add. A file FreeType cannot open is none either.
bool FaceCountIsSensible(const std::string& path) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  bool sensible = true;
  FT_Long faces = 1;
  for (FT_Long index = 0; sensible && index < faces; ++index) {
    // Face -(n + 1) gives the counts only: the file's faces, face n's instances.
    FT_Face probe = nullptr;
    if (FT_New_Face(library, path.c_str(), -(index + 1), &probe) != 0) {
      // A damaged face of a collection is skipped by fontconfig as well.
      sensible = index > 0;
      continue;
    }
    if (index == 0) faces = probe->num_faces;
    const FT_Long instances = (probe->style_flags >> 16) & 0x7FFF;
    sensible = faces <= kMostFacesOfFontFile && instances <= kMostFacesOfFontFile;
    FT_Done_Face(probe);
  }
  FT_Done_FreeType(library);
  return sensible;
}

bool AddToConfiguration(FcConfig* config, const std::string& path) {
  return FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str())) == FcTrue;
}

}  // namespace

int AddFontResourceExW(LPCWSTR path, DWORD flags, void*) {
  if (path == nullptr || path[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  FcConfig* config = FontConfiguration();
  if (config == nullptr) return 0;
  const std::string file = AbsoluteFontPath(WideText(path));
  // FreeType and fontconfig open the name as given: a pipe or a device there
  // would hold their reads for good, so only a regular file is a font file.
  struct stat info {};
  if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !FaceCountIsSensible(file)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  std::lock_guard<std::mutex> hold(FontConfigLock());
  if (!AddToConfiguration(config, file)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  Registrations().push_back({file, flags});
  FontConfigurationChanged();
  return 1;
}

BOOL RemoveFontResourceExW(LPCWSTR path, DWORD flags, void* reserved) {
  if (path == nullptr) return FALSE;
  return RemoveFontResourceExA(WideText(path).c_str(), flags, reserved);
}

BOOL RemoveFontResourceExA(LPCSTR path, DWORD flags, void*) {
  if (path == nullptr) return FALSE;
  FcConfig* config = FontConfiguration();
  if (config == nullptr) return FALSE;
  const std::string file = AbsoluteFontPath(path);
  std::lock_guard<std::mutex> hold(FontConfigLock());
  std::vector<Registration>& registrations = Registrations();
  for (auto entry = registrations.begin(); entry != registrations.end(); ++entry) {
    if (entry->path != file || entry->flags != flags) continue;
    registrations.erase(entry);
    FcConfigAppFontClear(config);
    for (const Registration& left : registrations) AddToConfiguration(config, left.path);
    if (registrations.empty()) registrations.shrink_to_fit();
    FontConfigurationChanged();
    return TRUE;
  }
  return FALSE;
}

}  // namespace platform
