#include "platform/media/Ffmpeg.h"

#include <dlfcn.h>

#include <cstdio>
#include <utility>

namespace platform::ffmpeg {

std::vector<std::string> LibraryNames() {
  return {"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
          "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
          "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
          "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
          "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)};
}

bool Open(const std::vector<std::string>& names, Functions* functions, std::string* error) {
  if (names.size() != kLibraryCount) {
    *error = "FFmpeg needs " + std::to_string(kLibraryCount) + " libraries";
    return false;
  }
  void* handles[kLibraryCount] = {};
  const auto fail = [&](std::string why) {
    for (void* handle : handles) {
      if (handle != nullptr) dlclose(handle);
    }
    *error = std::move(why);
    return false;
  };
  for (int i = 0; i < kLibraryCount; ++i) {
    handles[i] = dlopen(names[static_cast<size_t>(i)].c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handles[i] == nullptr) {
      const char* why = dlerror();
      return fail("cannot load " + names[static_cast<size_t>(i)] + ": " + (why != nullptr ? why : "unknown error"));
    }
  }
  Functions found;
#define RURAZ_FFMPEG_RESOLVE(library, name)                                           \
  found.name = reinterpret_cast<decltype(found.name)>(dlsym(handles[library], #name)); \
  if (found.name == nullptr) return fail("cannot find " #name " in " + names[library]);
  RURAZ_FFMPEG_FUNCTIONS(RURAZ_FFMPEG_RESOLVE)
#undef RURAZ_FFMPEG_RESOLVE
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
