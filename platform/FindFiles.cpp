// The find calls: a listing of one folder filtered by a name pattern.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "platform/FileSupport.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace platform {
namespace {

// Pattern symbols beyond Unicode for the platform's wildcard rules.
constexpr char32_t kAnyRun = 0x110000;      // '*': any characters
// CompilePattern picks this only when '*' is directly followed by '.', so the run that follows can
// be anchored on the name's last dot.
constexpr char32_t kRunToLastDot = 0x110001;  // '*' before '.': any characters up to the name's last dot
constexpr char32_t kOneOrNone = 0x110002;    // '?': one character, or none at a dot or the end
constexpr char32_t kDotOrEnd = 0x110003;     // '.' before a wildcard or at the end: a dot, or the end

// Folds the pattern the same way names are folded, then rewrites each wildcard according to the
// character after it. For example, "*." becomes kRunToLastDot, kDotOrEnd, which matches "abc" but
// not "a.b". "*.*" becomes kRunToLastDot, kDotOrEnd, kAnyRun, which matches every name.
std::u32string CompilePattern(std::string_view pattern) {
  std::u32string folded = FoldName(pattern);
  std::u32string compiled;
  for (size_t i = 0; i < folded.size(); ++i) {
    char32_t c = folded[i];
    // 0 stands for the end of the pattern, so a '.' that ends the pattern also becomes kDotOrEnd.
    char32_t next = i + 1 < folded.size() ? folded[i + 1] : 0;
    if (c == U'?') {
      compiled += kOneOrNone;
    } else if (c == U'*') {
      compiled += next == U'.' ? kRunToLastDot : kAnyRun;
    } else if (c == U'.' && (next == 0 || next == U'?' || next == U'*')) {
      compiled += kDotOrEnd;
    } else {
      compiled += c;
    }
  }
  return compiled;
}

class PatternMatcher {
 public:
  // pattern_ and name_ are references, so both strings must outlive the matcher; each caller
  // builds and uses it within one expression. memo_ has one cell per (pattern position, name
  // position) pair, with -1 meaning not yet computed.
  PatternMatcher(const std::u32string& pattern, const std::u32string& name)
      : pattern_(pattern), name_(name), memo_((pattern.size() + 1) * (name.size() + 1), -1) {
    // lastDot_ is the index of the last dot, or the name's length when the name has no dot.
    size_t dot = name.find_last_of(U'.');
    lastDot_ = dot == std::u32string::npos ? name.size() : dot;
    hasDot_ = dot != std::u32string::npos;
  }

  bool Matches() { return Match(0, 0); }

 private:
  // Memoising each (p, n) pair means every pair is computed at most once, so patterns with many
  // '*' cannot cause exponential backtracking.
  bool Match(size_t p, size_t n) {
    int8_t& known = memo_[p * (name_.size() + 1) + n];
    if (known >= 0) return known == 1;
    bool result = Compute(p, n);
    known = result ? 1 : 0;
    return result;
  }

  bool Compute(size_t p, size_t n) {
    // A match needs both the pattern and the whole name to be used up.
    if (p == pattern_.size()) return n == name_.size();
    char32_t symbol = pattern_[p];
    switch (symbol) {
      case kAnyRun:
        for (size_t k = n; k <= name_.size(); ++k) {
          if (Match(p + 1, k)) return true;
        }
        return false;
      case kRunToLastDot: {
        // The run may stop no later than the last dot. If matching is already past that dot, or
        // the name has no dot, it may run to the end of the name.
        size_t limit = hasDot_ && lastDot_ >= n ? lastDot_ : name_.size();
        for (size_t k = n; k <= limit; ++k) {
          if (Match(p + 1, k)) return true;
        }
        return false;
      }
      case kOneOrNone:
        // '?' consumes nothing at a dot or at the end, so it never matches a '.' itself. Thus "a?"
        // matches "a", but "a?b" does not match "a.b".
        if (n == name_.size() || name_[n] == U'.') return Match(p + 1, n);
        return Match(p + 1, n + 1);
      case kDotOrEnd:
        if (n == name_.size()) return Match(p + 1, n);
        return name_[n] == U'.' && Match(p + 1, n + 1);
      default:
        // Literal symbols compare folded characters, which is what makes matching ignore case.
        return n < name_.size() && name_[n] == symbol && Match(p + 1, n + 1);
    }
  }

  const std::u32string& pattern_;
  const std::u32string& name_;
  std::vector<int8_t> memo_;
  size_t lastDot_ = 0;
  bool hasDot_ = false;
};

struct FoundEntry {
  std::string name;
  DWORD attributes;
  ULONGLONG size;
  FileTimes times;
};

// entries is a snapshot taken when the find starts, so later changes to the folder do not show up.
// next is the index of the next entry to hand out.
class FindObject : public KernelObject {
 public:
  std::vector<FoundEntry> entries;
  size_t next = 0;
};

// Every entry of the folder whose name matches, "." and ".." first.
std::vector<FoundEntry> ListMatches(const std::string& folder, const std::string& pattern) {
  struct Candidate {
    int rank;  // "." first, ".." second, then the names
    std::u32string folded;
    std::string name;
  };
  std::u32string compiled = CompilePattern(pattern);
  std::vector<Candidate> matches;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      std::u32string folded = FoldName(name);
      if (!PatternMatcher(compiled, folded).Matches()) continue;
      int rank = name == "." ? 0 : name == ".." ? 1 : 2;
      matches.push_back(Candidate{rank, std::move(folded), std::move(name)});
    }
    closedir(dir);
  }
  // The original name breaks ties, so names that differ only in case still come out in a fixed
  // order.
  std::sort(matches.begin(), matches.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.rank, a.folded, a.name) < std::tie(b.rank, b.folded, b.name);
  });
  std::vector<FoundEntry> found;
  for (const Candidate& match : matches) {
    const std::string& name = match.name;
    // The root folder is special-cased so its children do not get a doubled slash.
    std::string path = folder == "/" ? "/" + name : folder + "/" + name;
    struct stat info{};
    // stat follows links. When it fails, as for a link whose target is gone, lstat describes the
    // link itself. An entry that fails both calls, for example one removed since readdir, is
    // skipped.
    if (stat(path.c_str(), &info) != 0 && lstat(path.c_str(), &info) != 0) continue;
    found.push_back(FoundEntry{name, AttributesOf(info, path),
                               S_ISDIR(info.st_mode) ? 0 : static_cast<ULONGLONG>(info.st_size),
                               FileTimesOf(-1, path)});
  }
  return found;
}

HANDLE StartFind(const std::string& pattern) {
  std::string posix = ToPosixPath(pattern);
  // With no name part left there is nothing to match. An empty path reports "path not found" and a
  // trailing '/' reports "file not found".
  if (posix.empty() || posix.back() == '/') {
    SetLastError(posix.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  size_t cut = posix.find_last_of('/');
  std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : posix.substr(0, cut);
  std::string namePattern = cut == std::string::npos ? posix : posix.substr(cut + 1);
  // Only the folder part is resolved ignoring case; the name part is matched against that folder's
  // real entries.
  ResolvedPath resolved = ResolvePath(folder);
  struct stat info{};
  if (!resolved.exists || stat(resolved.path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto* find = new FindObject;
  find->entries = ListMatches(resolved.path, namePattern);
  // An empty listing fails here, so no handle is ever registered without at least one candidate
  // entry.
  if (find->entries.empty()) {
    delete find;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return RegisterKernelObject(find);
}

template <typename Data>
void FillCommon(const FoundEntry& entry, Data* data) {
  data->dwFileAttributes = entry.attributes;
  data->ftCreationTime = entry.times.creation;
  data->ftLastAccessTime = entry.times.lastAccess;
  data->ftLastWriteTime = entry.times.lastWrite;
  // The 64-bit size is split in two. For example, 0x140000000 gives a high part of 1 and a low
  // part of 0x40000000.
  data->nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(entry.size & 0xFFFFFFFF);
  data->dwReserved0 = 0;
  data->dwReserved1 = 0;
  // No short 8.3 names: this file system has none, and nothing opens by them.
  std::fill(std::begin(data->cAlternateFileName), std::end(data->cAlternateFileName), 0);
}

// Hands out the next entry whose name fits the record; a longer one could not
// be opened by its name anyway and is passed over.
template <typename Data, typename Convert>
BOOL NextEntry(HANDLE handle, Data* data, Convert convert) {
  auto* find = LookupKernelObjectAs<FindObject>(handle);
  if (find == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  while (find->next < find->entries.size()) {
    // next advances before the length check, so a skipped name is never revisited. A null data
    // pointer still uses up one entry.
    const FoundEntry& entry = find->entries[find->next++];
    auto name = convert(entry.name);
    // Length counts units of the record's character type, UTF-16 units or UTF-8 bytes, so the W
    // and A calls can skip different names. The >= test leaves room for the terminator.
    if (name.size() >= MAX_PATH) continue;
    if (data != nullptr) {
      FillCommon(entry, data);
      // Zeroing first leaves the copied name terminated.
      std::fill(std::begin(data->cFileName), std::end(data->cFileName), 0);
      std::copy(name.begin(), name.end(), data->cFileName);
    }
    return TRUE;
  }
  SetLastError(ERROR_NO_MORE_FILES);
  return FALSE;
}

auto ToWide = [](const std::string& name) { return Utf8ToUtf16(name); };
auto ToNarrow = [](const std::string& name) { return name; };

template <typename Data, typename Convert>
HANDLE FirstEntry(const std::string& pattern, Data* data, Convert convert) {
  HANDLE find = StartFind(pattern);
  if (find == INVALID_HANDLE_VALUE) return find;
  // If every entry was skipped for length, the handle is closed and the call fails, so a returned
  // handle always comes with a filled record.
  if (!NextEntry(find, data, convert)) {
    CloseHandle(find);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return find;
}

}  // namespace

// A null name or pattern matches nothing.
bool MatchesFindPattern(const char* name, const char* pattern) {
  if (name == nullptr || pattern == nullptr) return false;
  std::u32string compiled = CompilePattern(pattern);
  std::u32string folded = FoldName(name);
  return PatternMatcher(compiled, folded).Matches();
}

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
  if (pattern == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return FirstEntry(Utf16ToUtf8(pattern), data, ToWide);
}

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
  if (pattern == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return FirstEntry(pattern, data, ToNarrow);
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) { return NextEntry(find, data, ToWide); }
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) { return NextEntry(find, data, ToNarrow); }

// The handle is checked to be a find object first, so FindClose refuses other kinds of handle
// rather than closing them.
BOOL FindClose(HANDLE find) {
  if (LookupKernelObjectAs<FindObject>(find) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(find);
}

}  // namespace platform
