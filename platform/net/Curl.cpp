/*
 * Loads libcurl and libssl at run time and fills a Functions table with every call that
 * RURAZ_CURL_FUNCTIONS lists. LibraryNames gives the shared-object names, and Open resolves the
 * symbols through OpenLibrarySet. Load does both once for the whole program and then runs
 * curl_global_init, caching either the table or null for every later caller.
 */
#include "platform/net/Curl.h"

#include <dlfcn.h>

#include <cstdio>

#include "platform/LibrarySet.h"

namespace platform::curl {

// Two steps, so that the macro's value is turned into text rather than its name: with
// OPENSSL_VERSION_MAJOR at 3, the name becomes "libssl.so.3".
#define RURAZ_CURL_STRINGIFY(x) #x
#define RURAZ_CURL_VALUE(x) RURAZ_CURL_STRINGIFY(x)

std::vector<std::string> LibraryNames() {
  // libcurl's interface number has been 4 since curl 7.16; OpenSSL's
  // follows its major version from 3 on.
  return {"libcurl.so.4", "libssl.so." RURAZ_CURL_VALUE(OPENSSL_VERSION_MAJOR)};
}

bool Open(const std::vector<std::string>& names, Functions* functions, std::string* error) {
  // Filled in as a local copy, so *functions stays untouched when any symbol is missing.
  Functions found;
  // A library's lookup also searches what it depends on (libcrypto for libssl).
  const auto resolve = [&](void* const* handles) -> std::string {
#define RURAZ_CURL_RESOLVE(library, name)                                              \
  found.name = reinterpret_cast<decltype(found.name)>(dlsym(handles[library], #name)); \
  if (found.name == nullptr) return "cannot find " #name " in " + names[library];
    RURAZ_CURL_FUNCTIONS(RURAZ_CURL_RESOLVE)
#undef RURAZ_CURL_RESOLVE
    return {};
  };
  if (!OpenLibrarySet("libcurl", names, kLibraryCount, resolve, error)) return false;
  *functions = found;
  return true;
}

const Functions* Load() {
  static const Functions* const loaded = []() -> const Functions* {
    static Functions functions;
    std::string error;
    if (!Open(LibraryNames(), &functions, &error)) {
      std::fprintf(stderr, "Internet access is not available: %s\n", error.c_str());
      return nullptr;
    }
    if (functions.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      std::fprintf(stderr, "Internet access is not available: libcurl did not start\n");
      return nullptr;
    }
    return &functions;
  }();
  return loaded;
}

}  // namespace platform::curl
