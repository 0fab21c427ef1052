/*
 * Resolves the FFmpeg functions the media reader uses from the shared libraries at run time.
 * LibraryNames gives the library names in Library order, Open fills a table through
 * OpenLibrarySet, and Load caches either that table or null for the rest of the process.
 */
#include "platform/media/Ffmpeg.h"

#include <dlfcn.h>

#include <cstdio>

#include "platform/LibrarySet.h"

namespace platform::ffmpeg {

std::vector<std::string> LibraryNames() {
  // Each name is the library plus its compile-time major version, matching the headers the table's
  // types come from.
  return {"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
          "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
          "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
          "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
          "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)};
}

bool Open(const std::vector<std::string>& names, Functions* functions, std::string* error) {
  Functions found;
  // Runs one dlsym per listed function on the handle of its library and returns the first function
  // it cannot find, with that library's name.
  const auto resolve = [&](void* const* handles) -> std::string {
#define RURAZ_FFMPEG_RESOLVE(library, name)                                           \
  found.name = reinterpret_cast<decltype(found.name)>(dlsym(handles[library], #name)); \
  if (found.name == nullptr) return "cannot find " #name " in " + names[library];
    RURAZ_FFMPEG_FUNCTIONS(RURAZ_FFMPEG_RESOLVE)
#undef RURAZ_FFMPEG_RESOLVE
    return {};
  };
  if (!OpenLibrarySet("FFmpeg", names, kLibraryCount, resolve, error)) return false;
  *functions = found;
  return true;
}

const Functions* Load() {
  static const Functions* const loaded = []() -> const Functions* {
    static Functions functions;
    std::string error;
    if (!Open(LibraryNames(), &functions, &error)) {
      std::fprintf(stderr, "Media files cannot be played: %s\n", error.c_str());
      return nullptr;
    }
    functions.av_log_set_level(AV_LOG_QUIET);
    return &functions;
  }();
  return loaded;
}

}  // namespace platform::ffmpeg
