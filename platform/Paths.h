// Paths between the platform's form ('\' or '/' separators, names in any
// case) and the POSIX file system, plus the UTF-16 / UTF-8 conversions at
// that boundary. Narrow platform texts (the ...A entries) are UTF-8 here.
#pragma once

#include <string>
#include <string_view>

#include "platform/WinTypes.h"

namespace platform {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// Decodes the character at bytes[position] and moves past it. An invalid
// sequence gives kInvalidUtf8 and moves past its maximal invalid subpart (one
// byte or more), the unit the platform's conversion turns into one U+FFFD.
constexpr char32_t kInvalidUtf8 = 0xFFFFFFFF;
char32_t DecodeUtf8(const unsigned char* bytes, size_t length, size_t& position);
// Every character of the text decodes by the rules above.
bool IsWellFormedUtf8(std::string_view text);

// Bytes that are not UTF-8 become the lone surrogates U+DC80 to U+DCFF and
// those become the bytes again, so every name on disk survives the trip
// through wide text. Other unpaired surrogates become U+FFFD.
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

// The real path that an absolute POSIX path reaches: every link on the way
// followed as the system follows it, a dangling one too, so the answer is
// where an open or a create would land. Names past the last existing one stay
// as written. Empty for a loop of links, and whenever a name on the way cannot
// be looked at (a path too long for the system, a folder that cannot be
// searched): where it leads is then unknown.
std::string FollowLinks(std::string_view absolute);

// The kernel's own answer (openat2 with RESOLVE_BENEATH, against a descriptor
// of the folder) to whether a path lies in a folder: both absolute and real,
// as FollowLinks gives them, so no link on the path is taken. Names past the
// last one that exists count as inside once the folder holding them does.
enum class KernelPathAnswer { kInside, kOutside, kUnavailable };
KernelPathAnswer KernelFindsInside(const std::string& folder, const std::string& path);
// Whether KernelFindsInside asks the kernel at all (on by default where the
// kernel has openat2); tests turn it off to try the walk alone.
void SetKernelPathCheck(bool enabled);

// Tells the lookups above that this process created, renamed or removed a
// name, so no folder listing read before is used again.
void NoteFolderChanged();

}  // namespace platform
