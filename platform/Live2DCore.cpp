#include "platform/Live2DCore.h"

#include <unistd.h>

#include <mutex>

namespace platform {
namespace {

constexpr const char* kCoreFileName = "Live2DCubismCore.so";

std::mutex gFolderMutex;
std::string gTestFolder;

// /proc/self/exe names the file itself, not a link to it that a game folder holds.
std::string ExecutableFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return {};
  const std::string file(path, static_cast<size_t>(length));
  const size_t slash = file.find_last_of('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

}  // namespace

std::string Live2DCoreLibraryPath() {
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(gFolderMutex);
    folder = gTestFolder;
  }
  if (folder.empty()) folder = ExecutableFolder();
  // Without a folder there is no path: dlopen would search the system's.
  if (folder.empty()) return {};
  return folder + "/" + kCoreFileName;
}

void SetLive2DCoreFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(gFolderMutex);
  gTestFolder = folder;
}

}  // namespace platform
