#include "platform/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// A byte that is not part of valid UTF-8 travels through wide text as the lone
// surrogate U+DC00 + byte (U+DC80 to U+DCFF): names on disk need not be UTF-8,
// and such a name must still open, list and delete by what FindFirstFileW gave.
constexpr char32_t kByteEscape = 0xDC00;

bool IsByteEscape(char32_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

void AppendUtf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (value >> 18));
    out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

// Upper case as the platform compares names: ASCII, Latin-1, Latin Extended-A,
// Greek, Cyrillic and the full-width Latin letters.
char32_t FoldChar(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c < 0x80) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    bool oddLowers = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F || c == 0x130 || c == 0x178) return c;
    if (oddLowers) return (c % 2 == 0) ? c - 1 : c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
  return c;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::vector<std::string> SplitParts(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool Exists(const std::string& path) {
  struct stat info{};
  return lstat(path.c_str(), &info) == 0;
}

// Listings of folders by absolute path, each with its names folded for
// lookup. A listing is used again only while the folder's times and identity
// are those read before it was listed, so names that other code or other
// processes add or remove are seen at once; our own creates, renames and
// deletes drop every listing besides (`NoteFolderChanged`), which also holds
// where a file system keeps no folder times.
std::atomic<uint64_t> gFolderChanges{0};

struct FolderStamp {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const FolderStamp& other) const {
    return device == other.device && inode == other.inode &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// A folder's times move in steps of the file system's clock tick, so a change
// within the tick of the last one leaves them as they were. A listing read
// that soon after the folder last changed is not kept: the same times could
// hide a later change. Whole-second times (FAT keeps two) get a wider margin.
bool SettledAt(const FolderStamp& stamp, int64_t now) {
  const int64_t last = std::max(Nanoseconds(stamp.modified), Nanoseconds(stamp.changed));
  const bool coarse = stamp.modified.tv_nsec == 0 && stamp.changed.tv_nsec == 0;
  const int64_t margin = coarse ? 2500000000LL : 50000000LL;
  return now - last > margin;
}

class FolderListings {
 public:
  // The stored name in `folder` that equals `name` ignoring case, or empty.
  std::string Find(const std::string& folder, const std::string& name) {
    // Read before the folder is: a change noted meanwhile makes the listing stale.
    const uint64_t generation = gFolderChanges.load();
    struct stat info{};
    std::lock_guard<std::mutex> lock(mutex_);
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      listings_.erase(folder);
      return {};
    }
    const FolderStamp stamp{info.st_dev, info.st_ino, info.st_mtim, info.st_ctim};
    const std::u32string folded = FoldName(name);
    auto cached = listings_.find(folder);
    if (cached != listings_.end() && cached->second.generation == generation &&
        cached->second.stamp == stamp) {
      return Match(cached->second, folded);
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    Listing listing = ReadFolder(folder);
    if (!SettledAt(stamp, Nanoseconds(now))) {
      if (cached != listings_.end()) listings_.erase(cached);
      return Match(listing, folded);
    }
    if (listings_.size() >= kMaxListings) listings_.clear();
    listing.stamp = stamp;
    listing.generation = generation;
    Listing& kept = listings_[folder] = std::move(listing);
    return Match(kept, folded);
  }

 private:
  static constexpr size_t kMaxListings = 512;

  struct Listing {
    FolderStamp stamp;
    uint64_t generation = 0;
    std::unordered_map<std::u32string, std::string> byFoldedName;
  };

  static Listing ReadFolder(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
      }
      closedir(dir);
    }
    // Sorted, so that of several names differing only in case the same one always wins.
    std::sort(names.begin(), names.end());
    Listing listing;
    listing.byFoldedName.reserve(names.size());
    for (auto& stored : names) listing.byFoldedName.emplace(FoldName(stored), std::move(stored));
    return listing;
  }

  static std::string Match(const Listing& listing, const std::u32string& folded) {
    auto found = listing.byFoldedName.find(folded);
    return found == listing.byFoldedName.end() ? std::string() : found->second;
  }

  std::mutex mutex_;
  std::unordered_map<std::string, Listing> listings_;
};

FolderListings& Listings() {
  static FolderListings listings;
  return listings;
}

}  // namespace

char32_t DecodeUtf8(const unsigned char* bytes, size_t length, size_t& position) {
  unsigned char lead = bytes[position];
  if (lead < 0x80) {
    ++position;
    return lead;
  }
  size_t need = 0;
  char32_t code = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    ++position;
    return kInvalidUtf8;
  }
  // The bytes that could still begin a valid sequence form one invalid subpart.
  for (size_t i = 1; i <= need; ++i) {
    unsigned char next = position + i < length ? bytes[position + i] : 0;
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
      position += i;
      return kInvalidUtf8;
    }
    code = code << 6 | (next & 0x3F);
  }
  position += need + 1;
  return code;
}

bool IsWellFormedUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t position = 0; position < text.size();) {
    if (DecodeUtf8(bytes, text.size(), position) == kInvalidUtf8) return false;
  }
  return true;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsByteEscape(unit)) {
      out += static_cast<char>(unit - kByteEscape);
      continue;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      unit = kReplacement;
    }
    AppendUtf8(out, unit);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    char32_t value = DecodeUtf8(bytes, text.size(), pos);
    if (value == kInvalidUtf8) {
      while (start < pos) out += static_cast<char16_t>(kByteEscape + bytes[start++]);
    } else if (value >= 0x10000) {
      value -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (value >> 10));
      out += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    } else {
      out += static_cast<char16_t>(value);
    }
  }
  return out;
}

std::u16string_view WideView(LPCWSTR text) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

std::string WideText(LPCWSTR text) { return Utf16ToUtf8(WideView(text)); }

std::string ToPosixPath(std::string_view path) {
  bool absolute = !path.empty() && IsSeparator(path.front());
  bool trailing = path.size() > 1 && IsSeparator(path.back());
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::vector<std::string> kept;
  for (auto& part : SplitParts(slashed)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);
      }
      continue;
    }
    kept.push_back(std::move(part));
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  if (out.empty() && !path.empty()) out = ".";
  if (trailing && !kept.empty()) out += '/';
  return out;
}

std::string ToPlatformPath(std::string_view posixPath) {
  std::string out(posixPath);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::u32string FoldName(std::string_view name) {
  std::u32string folded;
  folded.reserve(name.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
  size_t pos = 0;
  while (pos < name.size()) {
    size_t start = pos;
    char32_t value = DecodeUtf8(bytes, name.size(), pos);
    if (value != kInvalidUtf8) {
      folded += FoldChar(value);
      continue;
    }
    // Each stray byte stays itself, so names that differ in them never match.
    while (start < pos) folded += kByteEscape + bytes[start++];
  }
  return folded;
}

bool NamesEqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return FoldName(a) == FoldName(b);
}

void NoteFolderChanged() { gFolderChanges.fetch_add(1); }

std::string FollowLinks(std::string_view absolute) {
  // As many links in one path as the system follows before it calls it a loop.
  constexpr int kMostLinks = 40;
  std::vector<std::string> pending;  // the names still to walk, the next one last
  auto push = [&pending](std::string_view path) {
    std::vector<std::string> names = SplitParts(path);
    pending.insert(pending.end(), names.rbegin(), names.rend());
  };
  push(absolute);
  std::string current;  // "" is the root
  int links = 0;
  while (!pending.empty()) {
    std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      current.erase(std::min(current.size(), current.rfind('/')));
      continue;
    }
    std::string next = current + "/" + name;
    struct stat info{};
    if (lstat(next.c_str(), &info) != 0) {
      // Nothing there (or a file on the way): an open or a create goes no
      // further, and the names after it stay as written.
      if (errno != ENOENT && errno != ENOTDIR) return {};
    } else if (S_ISLNK(info.st_mode)) {
      if (++links > kMostLinks) return {};
      // Some file systems give links no size: a path's limit is room enough.
      std::vector<char> target(std::max<size_t>(static_cast<size_t>(info.st_size), PATH_MAX) + 1);
      const ssize_t length = readlink(next.c_str(), target.data(), target.size());
      if (length < 0 || static_cast<size_t>(length) >= target.size()) return {};
      if (target[0] == '/') current.clear();
      push(std::string_view(target.data(), static_cast<size_t>(length)));
      continue;
    }
    current = std::move(next);
  }
  return current.empty() ? "/" : current;
}

namespace {

std::atomic<bool> gKernelPathCheck{true};

long OpenBeneath(int folder, const char* path, uint64_t resolve) {
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = resolve;
  return syscall(SYS_openat2, folder, path, &how, sizeof(how));
}

// Kernels before 5.6 have no openat2, and a sandbox may refuse it: then only
// the walk answers. Asked once.
bool KernelHasOpenBeneath() {
  static const bool available = [] {
    const long probe = OpenBeneath(AT_FDCWD, ".", RESOLVE_BENEATH);
    if (probe < 0) return false;
    close(static_cast<int>(probe));
    return true;
  }();
  return available;
}

}  // namespace

void SetKernelPathCheck(bool enabled) { gKernelPathCheck.store(enabled); }

KernelPathAnswer KernelFindsInside(const std::string& folder, const std::string& path) {
  if (!gKernelPathCheck.load() || !KernelHasOpenBeneath()) return KernelPathAnswer::kUnavailable;
  if (path == folder) return KernelPathAnswer::kInside;
  if (folder != "/" && !path.starts_with(folder + "/")) return KernelPathAnswer::kOutside;
  // A folder that does not exist (an archive may stand for it) has nothing
  // in it yet: the answer is asked of the nearest one above it that does.
  std::string base = folder;
  int root = -1;
  while ((root = open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) < 0) {
    if ((errno != ENOENT && errno != ENOTDIR) || base == "/") return KernelPathAnswer::kOutside;
    base.erase(std::max<size_t>(base.rfind('/'), 1));
  }
  std::string relative = path.substr(base == "/" ? 1 : base.size() + 1);
  // No link at all may be met: the path has them followed already, so one
  // there now is not what was checked. The last existing name decides; what
  // follows it does not exist yet and is made, if at all, inside it.
  constexpr uint64_t kResolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  KernelPathAnswer answer = KernelPathAnswer::kOutside;
  for (int retries = 0;;) {
    if (relative.empty()) {
      answer = KernelPathAnswer::kInside;
      break;
    }
    const long found = OpenBeneath(root, relative.c_str(), kResolve);
    if (found >= 0) {
      close(static_cast<int>(found));
      answer = KernelPathAnswer::kInside;
      break;
    }
    // A rename anywhere on the system meanwhile makes the kernel ask again.
    if (errno == EAGAIN && ++retries < 8) continue;
    if (errno == ENOSYS) {
      answer = KernelPathAnswer::kUnavailable;
      break;
    }
    // Leaving the folder, a link, a name too long, a folder that cannot be
    // searched: all refused.
    if (errno != ENOENT && errno != ENOTDIR) break;
    const size_t cut = relative.rfind('/');
    relative.erase(cut == std::string::npos ? 0 : cut);
  }
  close(root);
  return answer;
}

ResolvedPath ResolvePath(std::string_view path) {
  ResolvedPath result;
  result.path = ToPosixPath(path);
  if (result.path.empty()) return result;
  if (Exists(result.path)) {
    result.exists = true;
    result.parentFound = true;
    return result;
  }
  bool absolute = result.path.front() == '/';
  bool trailing = result.path.size() > 1 && result.path.back() == '/';
  std::vector<std::string> parts = SplitParts(result.path);
  std::string written = absolute ? "/" : "";  // what the caller gets, relative stays relative
  std::string folder = absolute ? "/" : CurrentFolder();  // the same folder, absolute
  size_t first = 0;
  // Most misses are names that are not there in any case, in a folder that is
  // there as written: then only the last part needs looking for.
  if (parts.size() > 1) {
    std::string parent = written;
    for (size_t i = 0; i + 1 < parts.size(); ++i) parent = Join(parent, parts[i]);
    if (Exists(parent)) {
      for (size_t i = 0; i + 1 < parts.size(); ++i) folder = Join(folder, parts[i]);
      written = std::move(parent);
      first = parts.size() - 1;
    }
  }
  bool asWritten = true;  // every folder so far taken as written
  for (size_t i = first; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string name = part;
    // The whole path was not there as written, so neither is its last part.
    const bool knownMissing = asWritten && i + 1 == parts.size();
    if (part != ".." && (knownMissing || !Exists(Join(folder, part)))) {
      name = Listings().Find(folder, part);
    }
    if (name.empty()) {
      // Nothing of that name: keep the rest as written.
      result.parentFound = i + 1 == parts.size();
      for (size_t j = i; j < parts.size(); ++j) written = Join(written, parts[j]);
      if (trailing) written += '/';
      result.path = written;
      return result;
    }
    asWritten = asWritten && name == part;
    written = Join(written, name);
    folder = Join(folder, name);
  }
  if (trailing) written += '/';
  result.path = written;
  result.exists = true;
  result.parentFound = true;
  return result;
}

}  // namespace platform
