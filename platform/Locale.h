// The system's locale, as far as the runtime asks for it: the English name of
// the default language, taken from the POSIX locale variables.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

using LCID = DWORD;
using LCTYPE = DWORD;

constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCTYPE LOCALE_SENGLANGUAGE = 0x00001001;

// LOCALE_SENGLANGUAGE: "Japanese" when the locale in force (the first set of
// LC_ALL, LC_MESSAGES, LANG) starts with "ja", else "English". Copies the
// answer with its terminator and returns its length with it; a size of 0
// returns the length needed. 0 for any other query or a short buffer.
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR buffer, int size);

}  // namespace platform
