#include "game/shell/ProgramFolder.h"

#include <algorithm>

#include "game/shell/Text.h"
#include "platform/Files.h"

std::u16string GetExeFolderWide() {
  // The platform cuts a name that does not fit; a longer buffer then gets it
  // whole, so a deep folder is never taken from a cut name.
  std::u16string path(1024, u'\0');
  for (;;) {
    auto size = static_cast<platform::DWORD>(path.size());
    platform::DWORD length = platform::GetModuleFileNameW(nullptr, path.data(), size);
    if (length < size) {
      path.resize(length);
      break;
    }
    path.assign(path.size() * 2, u'\0');
  }
  std::replace(path.begin(), path.end(), u'\\', u'/');
  size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

std::string GetExeFolder() { return WideToUtf8(GetExeFolderWide().c_str()); }
