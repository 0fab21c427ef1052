#include "platform/LibrarySet.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {
namespace {

// The entries of `list`, split at any of `separators`, that `keep` accepts,
// joined by ':'. Empty entries are never kept.
std::string KeptEntries(std::string_view list, std::string_view separators,
                        bool (*keep)(std::string_view entry)) {
  std::string kept;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find_first_of(separators, start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view entry = list.substr(start, end - start);
    if (!entry.empty() && keep(entry)) {
      if (!kept.empty()) kept += ':';
      kept += entry;
    }
    start = end + 1;
  }
  return kept;
}

bool IsAbsolute(std::string_view entry) { return entry.front() == '/'; }

bool IsAbsoluteOrBare(std::string_view name) {
  return name.front() == '/' || name.find('/') == std::string_view::npos;
}

// Sets the variable, if set, to `narrowed` (unset when that is empty); true
// when this changed it.
bool Narrow(const char* name, std::string (*narrow)(std::string_view)) {
  const char* value = std::getenv(name);
  if (value == nullptr) return false;
  const std::string narrowed = narrow(value);
  if (narrowed == value) return false;
  if (narrowed.empty()) {
    unsetenv(name);
  } else {
    setenv(name, narrowed.c_str(), 1);
  }
  return true;
}

}  // namespace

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

// The loader splits LD_LIBRARY_PATH at ':' and ';', LD_PRELOAD at ':' and ' '.
std::string AbsoluteLibraryPathEntries(std::string_view libraryPath) {
  return KeptEntries(libraryPath, ":;", &IsAbsolute);
}

std::string PreloadWithoutRelativeNames(std::string_view preload) {
  return KeptEntries(preload, ": ", &IsAbsoluteOrBare);
}

// PATH is split at ':' alone: ';' may stand in a folder's name.
std::string AbsoluteProgramPathEntries(std::string_view programPath) {
  return KeptEntries(programPath, ":", &IsAbsolute);
}

void DropRelativeSearchEntries(char** argv) {
  // PATH is read whenever a program is started by name, and preloads when a
  // process starts: both narrowed for the programs this one starts. Unset,
  // PATH is the system's absolute default.
  Narrow("PATH", &AbsoluteProgramPathEntries);
  Narrow("LD_PRELOAD", &PreloadWithoutRelativeNames);
  if (!Narrow("LD_LIBRARY_PATH", &AbsoluteLibraryPathEntries)) return;
  // The file itself, whatever link started it: argv[0] stays, and with it the
  // program folder, and so does the current folder.
  execv("/proc/self/exe", argv);
  std::fprintf(stderr,
               "The program cannot start again without the relative entries of "
               "LD_LIBRARY_PATH: %s\n",
               std::strerror(errno));
  std::exit(1);
}

}  // namespace platform
