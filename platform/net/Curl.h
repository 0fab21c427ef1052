// libcurl (and the OpenSSL calls of its certificate hook) for the internet
// stand-in, opened on first use: linked, curl's two dozen libraries would all
// load at every start, and most games never go online.
#pragma once

// The table calls curl_easy_setopt and curl_easy_getinfo through pointers,
// which curl's checking macros of the same names would rewrite.
#ifndef CURL_DISABLE_TYPECHECK
#define CURL_DISABLE_TYPECHECK
#endif
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <string>
#include <vector>

namespace platform::curl {

// The functions the stand-in calls, by library.
#define RURAZ_CURL_FUNCTIONS(X)          \
  X(kCurl, curl_global_init)             \
  X(kCurl, curl_easy_init)               \
  X(kCurl, curl_easy_cleanup)            \
  X(kCurl, curl_easy_setopt)             \
  X(kCurl, curl_easy_getinfo)            \
  X(kCurl, curl_easy_pause)              \
  X(kCurl, curl_multi_init)              \
  X(kCurl, curl_multi_cleanup)           \
  X(kCurl, curl_multi_add_handle)        \
  X(kCurl, curl_multi_remove_handle)     \
  X(kCurl, curl_multi_perform)           \
  X(kCurl, curl_multi_info_read)         \
  X(kCurl, curl_multi_poll)              \
  X(kCurl, curl_multi_wakeup)            \
  X(kCurl, curl_slist_append)            \
  X(kCurl, curl_slist_free_all)          \
  X(kSsl, SSL_CTX_get_cert_store)        \
  X(kSsl, X509_STORE_set_flags)

enum Library { kCurl, kSsl, kLibraryCount };

struct Functions {
#define RURAZ_CURL_MEMBER(library, name) decltype(&::name) name = nullptr;
  RURAZ_CURL_FUNCTIONS(RURAZ_CURL_MEMBER)
#undef RURAZ_CURL_MEMBER
};

// The shared-object names of the libcurl and OpenSSL the program was built
// against, in the order of `Library`.
std::vector<std::string> LibraryNames();

// Opens the libraries by these names and resolves every function; false, with
// what failed in `error`, when one is missing. Once opened, they stay loaded.
bool Open(const std::vector<std::string>& names, Functions* functions, std::string* error);

// The table, opened and globally initialised once for the whole program (safe
// from any thread); null when libcurl cannot be loaded, after telling the
// player once on standard error.
const Functions* Load();

}  // namespace platform::curl
