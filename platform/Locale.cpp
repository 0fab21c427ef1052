/*
 * Answers a single locale query, the English name of the language, by choosing between two fixed
 * names from the POSIX locale variables. The locale ID argument is ignored, and any other query
 * fails with ERROR_INVALID_FLAGS.
 */
#include "platform/Locale.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/Handles.h"

namespace platform {
namespace {

constexpr DWORD ERROR_INVALID_FLAGS = 1004;

// The locale that names the language of messages, as the C library picks it.
std::string_view LocaleInForce() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // A variable set to the empty string is passed over like an unset one, so an empty LC_ALL with
    // LANG=ja_JP.UTF-8 still gives "Japanese".
    if (value != nullptr && value[0] != '\0') return value;
  }
  return {};
}

}  // namespace

int GetLocaleInfoA(LCID, LCTYPE type, LPSTR buffer, int size) {
  if (type != LOCALE_SENGLANGUAGE) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const char* answer = LocaleInForce().starts_with("ja") ? "Japanese" : "English";
  // The count includes the terminator: "Japanese" needs 8 + 1 = 9 and "English" needs 7 + 1 = 8.
  const int needed = static_cast<int>(std::strlen(answer)) + 1;
  if (size == 0) return needed;
  if (buffer == nullptr || size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, answer, static_cast<size_t>(needed));
  return needed;
}

}  // namespace platform
