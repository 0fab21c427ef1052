#include "platform/gdi/FontResources.h"

#include <fontconfig/fontconfig.h>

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
