// Paths between the platform's form ('\' or '/' separators, names in any
// case) and the POSIX file system, plus the UTF-16 / UTF-8 conversions at
// that boundary. Narrow platform texts (the ...A entries) are UTF-8 here.
#pragma once

#include <string>
#include <string_view>

#include "platform/WinTypes.h"

namespace platform {

// Unpaired surrogates and bad UTF-8 bytes become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
// Null gives an empty text.
std::u16string_view WideView(LPCWSTR text);
// A terminated wide text as UTF-8; null gives an empty text.
std::string WideText(LPCWSTR text);

// '\' and '/' become '/', repeated separators one, "." parts vanish and ".."
// takes away the part before it, as the platform normalises a path before use.
// A trailing separator is kept; ".." above a relative start is kept.
std::string ToPosixPath(std::string_view path);
// '/' becomes '\'.
std::string ToPlatformPath(std::string_view posixPath);
// The current folder as a POSIX path; "/" when it cannot be read.
std::string CurrentFolder();

// Equality of two UTF-8 names with the platform's case folding.
bool NamesEqualIgnoringCase(std::string_view a, std::string_view b);
// The UTF-8 name upper-cased the way the comparison above folds it.
std::u32string FoldName(std::string_view name);

struct ResolvedPath {
  std::string path;        // POSIX path to use (existing parts in their stored case)
  bool exists = false;     // the whole path names something
  bool parentFound = false;  // every folder before the last part exists
};

// Resolves a path (platform or POSIX separators) against the file system:
// as written when it exists, else folder by folder ignoring case, an exact
// match first. A part that matches nothing is kept as written.
ResolvedPath ResolvePath(std::string_view path);

}  // namespace platform
