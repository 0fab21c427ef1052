#include "game/shell/PathUtils.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "game/messages/MessageCatalog.h"
#include "game/shell/ProgramFolder.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"
#include "platform/Crypt.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/ReplacingWrite.h"
#include "platform/user/Clipboard.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A folder text as the move compares it: '/' separators, no repeats, one at
// the end, ASCII letters in lower case.
std::string ComparableFolder(std::string_view folder) {
  std::string result;
  for (char c : folder) {
    if (IsSeparator(c)) {
      if (result.empty() || result.back() != '/') result += '/';
    } else {
      result += AsciiLower(c);
    }
  }
  if (result.empty() || result.back() != '/') result += '/';
  return result;
}

// Longer paths cannot be named to the file system, and deeper trees than the
// platform's path limit ever allowed are taken as a loop of links.
constexpr size_t kLongestPath = PATH_MAX - 1;
constexpr int kDeepestNesting = 128;
// Lookups of a path in any case that may each find a name that is a link.
constexpr int kMostLookups = 8;

struct PlannedEntry {
  std::string name;
  bool folder = false;
  std::vector<PlannedEntry> children;
};

// Lists the whole source tree before anything moves, so a path that cannot
// be handled stops the move while everything is still in place.
// Links in the source stay where they are: moving what one leads to would
// take it from wherever that is. A destination that a link there leads out of
// the destination folder cannot be handled.
bool PlanFolder(const std::string& source, const std::string& destination, const std::string& root,
                int depth, std::vector<PlannedEntry>& entries) {
  if (depth > kDeepestNesting) return false;
  platform::WIN32_FIND_DATAA data{};
  platform::HANDLE find = platform::FindFirstFileA((source + "*").c_str(), &data);
  if (find == platform::INVALID_HANDLE_VALUE) return true;
  bool handled = true;
  do {
    if (data.cFileName[0] == '.') continue;
    if ((data.dwFileAttributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
    PlannedEntry entry;
    entry.name = data.cFileName;
    entry.folder = (data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::string from = source + entry.name;
    std::string to = destination + entry.name;
    if (from.size() + 1 > kLongestPath || to.size() + 1 > kLongestPath ||
        ResolveInFolder(root, to).empty() ||
        (entry.folder &&
         !PlanFolder(from + "\\", to + "\\", root, depth + 1, entry.children))) {
      handled = false;
      break;
    }
    entries.push_back(std::move(entry));
  } while (platform::FindNextFileA(find, &data));
  platform::FindClose(find);
  return handled;
}

bool MovePlanned(const std::string& source, const std::string& destination,
                 const std::vector<PlannedEntry>& entries) {
  platform::CreateDirectoryA(destination.c_str(), nullptr);  // an existing folder is fine
  for (const PlannedEntry& entry : entries) {
    std::string from = source + entry.name;
    std::string to = destination + entry.name;
    if (entry.folder) {
      if (!MovePlanned(from + "\\", to + "\\", entry.children)) return false;
      platform::RemoveDirectoryA(from.c_str());
    } else if (!platform::ReplaceFileByMove(to, from)) {
      return false;
    }
  }
  return true;
}

// A folder as an absolute POSIX path, '.' and '..' taken away as the
// platform takes them, ending in '/'.
std::string FolderText(const std::string& folder) {
  std::string text = platform::ToPosixPath(folder);
  if (!text.starts_with('/')) text = platform::ToPosixPath(platform::CurrentFolder() + "/" + text);
  if (!text.ends_with('/')) text += '/';
  return text;
}

std::string WithBackslash(const char* folder) {
  std::string text = folder;
  if (text.empty() || !IsSeparator(text.back())) text += '\\';
  return text;
}

}  // namespace

std::string SelectBaseFolder(const std::string& given, int type) {
  if (type == 0 || type == 2) return given;
  if (type == 1) return GetExeFolder();
  return {};
}

std::string MakeFolderChain(std::string path, std::string base) {
  if (Contains(path, ":\\") || (!path.empty() && IsSeparator(path[0]))) return {};
  std::replace(path.begin(), path.end(), '\\', '/');
  path = ReplaceAll(path, "..", "");
  base = ReplaceAll(base, "//", "/");
  // Folders are made by full path: changing the current folder would move it
  // under every other thread's relative opens.
  if (base.empty() || !IsSeparator(base[0])) base = GetExeFolder() + base;
  if (path.size() > 1) {
    std::string folder = base;
    size_t start = 0;
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', start)) {
      folder += path.substr(start, slash - start) + "/";
      // Made where the folder really lies; a link out of the base ends the chain.
      const std::string real = ResolveInFolder(base, folder);
      if (real.empty()) break;
      platform::CreateDirectoryW(Utf8ToWide(real.c_str()), nullptr);  // existing or not: go on
      start = slash + 1;
    }
  }
  size_t last = path.rfind('/');
  return last == std::string::npos ? path : path.substr(last + 1);
}

bool IsSafeGamePath(std::string path, int strict) {
  // A leading separator names the root, outside the game's folder, and ".."
  // alone the folder above it.
  if (!path.empty() && IsSeparator(path[0])) return false;
  if (path == "..") return false;
  if (path.find("..", 1) != std::string::npos) return false;
  for (std::string_view refused : {":", "%", ".\\", "./"}) {
    if (Contains(path, refused)) return false;
  }
  if (strict >= 1 && (Contains(path, "../") || Contains(path, "..\\"))) return false;
  return true;
}

bool IsMovieFileName(std::string name) {
  if (name.size() <= 3 || name[name.size() - 4] != '.') return false;
  std::string extension = name.substr(name.size() - 3);
  std::transform(extension.begin(), extension.end(), extension.begin(), AsciiLower);
  return extension == "avi" || extension == "mp4" || extension == "mpg" || extension == "ogv";
}

std::string ResolveInFolder(const std::string& folder, const std::string& path) {
  // A name that is not UTF-8 is read its own way by each converter on its way
  // to the open (a replacement character, a cut, an overlong '.'): it names
  // no file here. The name checked is then the name opened, byte for byte.
  for (const std::string* text : {&folder, &path}) {
    if (text->find('\0') != std::string::npos || !platform::IsWellFormedUtf8(*text)) return {};
  }
  const std::string root = FolderText(folder);
  const std::string full = !path.empty() && IsSeparator(path[0]) ? path : root + path;
  // The names as they are stored first, as every open finds them in any case.
  const std::string top = platform::FollowLinks(platform::ResolvePath(root).path);
  if (top.empty()) return {};
  // The open looks the answer up in any case again, and a name found that way
  // may be a link: only a path that lookup and the links leave as it is is
  // the path the open takes.
  std::string real = platform::FollowLinks(platform::ResolvePath(full).path);
  for (int round = 0; !real.empty(); ++round) {
    const std::string again = platform::FollowLinks(platform::ResolvePath(real).path);
    if (again == real) break;
    real = round < kMostLookups ? again : std::string();
  }
  if (real.empty() || real.size() > kLongestPath || !platform::IsWellFormedUtf8(real)) return {};
  if (real != top && top != "/" && !real.starts_with(top + "/")) return {};
  // The kernel has the last word where it can give one.
  if (platform::KernelFindsInside(top, real) == platform::KernelPathAnswer::kOutside) return {};
  return real;
}

std::string ResolveGamePath(const std::string& path) { return ResolveInFolder(GameFolder, path); }

std::string ResolveResourcePath(const std::string& folder, const std::string& name) {
  // Decided by the text, not by where the folder leads: a folder of the game
  // is one whose name lies below the game folder, and a link there that leads
  // out makes its names refused rather than the folder led to their bounds.
  const std::string game = FolderText(GameFolder);
  const std::string place =
      FolderText(!folder.empty() && IsSeparator(folder[0]) ? folder : game + folder);
  if (place.starts_with(game)) return ResolveGamePath(folder + name);
  return ResolveInFolder(folder, name);
}

bool OwnFileFolderInside(const std::string& folder, const std::string& name) {
  const size_t cut = name.find_last_of("/\\");
  return !ResolveInFolder(folder, cut == std::string::npos ? "." : name.substr(0, cut)).empty();
}

void RemoveLeftoverTemporaries(const std::string& path) { platform::RemoveLeftoverTemporaries(path); }

bool ReplaceFileWith(const std::string& path, std::string_view bytes) {
  return platform::ReplaceFileContents(path, bytes);
}

int MoveFolderTree(const char* source, const char* destination) {
  if (source == nullptr || destination == nullptr) return 0;
  std::string from = WithBackslash(source);
  std::string to = WithBackslash(destination);
  // Asked of the name itself: after a separator, a link is followed.
  std::string name = from;
  while (name.size() > 1 && IsSeparator(name.back())) name.pop_back();
  platform::DWORD attributes = platform::GetFileAttributesA(name.c_str());
  if (attributes == platform::INVALID_FILE_ATTRIBUTES ||
      (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return 0;
  }
  // A folder moved into itself, or into one of its own sub-folders, would
  // chase its own copies.
  std::string fromText = ComparableFolder(from);
  if (ComparableFolder(to).starts_with(fromText)) return 0;
  std::vector<PlannedEntry> plan;
  if (!PlanFolder(from, to, to, 0, plan)) return 0;
  return MovePlanned(from, to, plan) ? 1 : 0;
}

bool WriteTextFile(const char* text, const std::string& path) {
  if (!ReplaceFileWith(path, TextModeLines(text != nullptr ? text : ""))) {
    std::string message = FormatText(
        LookupMessage(u"%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"),
        path.c_str());
    std::string title = LookupMessage(u"書き込みエラー");
    platform::MessageBoxA(nullptr, message.c_str(), title.c_str(), platform::MB_OK);
    return false;
  }
  return true;
}

bool CopyTextToClipboard(const std::string& text) {
  if (text.empty() || text[0] == '\0') return false;
  if (!platform::OpenClipboard(nullptr)) return false;
  std::u16string_view wide = Utf8ToWide(text.c_str());
  // Four bytes per text byte and four more: room for any conversion.
  size_t bytes = text.size() * 4 + 4;
  platform::HGLOBAL block = platform::GlobalAlloc(platform::GMEM_FIXED, bytes);
  bool copied = false;
  if (block != nullptr) {
    auto* units = static_cast<char16_t*>(platform::GlobalLock(block));
    size_t count = std::min(wide.size(), bytes / sizeof(char16_t) - 1);
    std::copy_n(wide.data(), count, units);
    units[count] = u'\0';
    platform::GlobalUnlock(block);
    platform::EmptyClipboard();
    copied = platform::SetClipboardData(platform::CF_UNICODETEXT, block) != nullptr;
    // Taken, the block is the clipboard's; refused, it is still ours.
    if (!copied) platform::GlobalFree(block);
  }
  platform::CloseClipboard();
  return copied;
}

std::u16string PasteTextFromClipboard() {
  if (!platform::IsClipboardFormatAvailable(platform::CF_UNICODETEXT) ||
      !platform::OpenClipboard(nullptr)) {
    return {};
  }
  std::u16string text;
  platform::HANDLE block = platform::GetClipboardData(platform::CF_UNICODETEXT);
  if (auto* units = static_cast<const char16_t*>(platform::GlobalLock(block))) {
    const char16_t* end = units + platform::GlobalSize(block) / sizeof(char16_t);
    text.assign(units, std::find(units, end, u'\0'));
    platform::GlobalUnlock(block);
  }
  platform::CloseClipboard();
  return text;
}

std::string EncodeBase64(const void* bytes, size_t count) {
  constexpr platform::DWORD kFlags = platform::CRYPT_STRING_BASE64 |
                                     platform::CRYPT_STRING_NOCR | platform::CRYPT_STRING_NOCRLF;
  if (count > 0xFFFFFFFFu) return {};
  auto* binary = static_cast<const platform::BYTE*>(bytes);
  auto length = static_cast<platform::DWORD>(count);
  platform::DWORD size = 0;
  if (!platform::CryptBinaryToStringA(binary, length, kFlags, nullptr, &size)) return {};
  std::vector<char> text(static_cast<size_t>(size) + 1, '\0');
  if (!platform::CryptBinaryToStringA(binary, length, kFlags, text.data(), &size)) return {};
  return text.data();
}

std::string UrlEncode(std::string text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool alphanumeric = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                        (byte >= '0' && byte <= '9');
    bool kept = c != '\0' && std::strchr("&*-.=_", c) != nullptr;
    if (alphanumeric || kept) {
      encoded += c;
    } else if (c == ' ') {
      encoded += '+';
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 15];
    }
  }
  return encoded;
}
