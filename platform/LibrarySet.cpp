#include "platform/LibrarySet.h"

#include <dlfcn.h>

#include <utility>

namespace platform {

bool OpenLibrarySet(const char* what, const std::vector<std::string>& names, size_t count,
                    const std::function<std::string(void* const* handles)>& resolve,
                    std::string* error) {
  if (names.size() != count) {
    *error = std::string(what) + " needs " + std::to_string(count) + " libraries";
    return false;
  }
  std::vector<void*> handles(count, nullptr);
  const auto fail = [&](std::string why) {
    for (void* handle : handles) {
      if (handle != nullptr) dlclose(handle);
    }
    *error = std::move(why);
    return false;
  };
  for (size_t i = 0; i < count; ++i) {
    handles[i] = dlopen(names[i].c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handles[i] == nullptr) {
      const char* why = dlerror();
      return fail("cannot load " + names[i] + ": " + (why != nullptr ? why : "unknown error"));
    }
  }
  std::string missing = resolve(handles.data());
  if (!missing.empty()) return fail(std::move(missing));
  return true;
}

}  // namespace platform
