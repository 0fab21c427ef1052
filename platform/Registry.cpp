/*
 * Serves registry reads from an in-memory tree under two static roots, each node holding sub-keys
 * and text values; one mutex guards the wide calls and the test edits. The narrow calls convert
 * names to UTF-16, go through the wide ones and convert the results to UTF-8. Handles are raw node
 * pointers, so a handle below a root is unusable once ClearTestRegistry has run.
 */
#include "platform/Registry.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Crypt.h"  // ERROR_MORE_DATA
#include "platform/Handles.h"
#include "platform/Paths.h"

struct platform::RegistryKeyRecord {
  // The key's name as first given; lookups compare its lower-cased form.
  std::u16string name;
  // Sub-keys in the order they were made; names compare ignoring ASCII case.
  std::vector<std::unique_ptr<RegistryKeyRecord>> children;
  std::map<std::u16string, std::u16string> texts;  // by lower-cased value name
};

namespace platform {

namespace {

// Their names stay empty; their addresses are the predefined handles.
RegistryKeyRecord gClassesRoot;
RegistryKeyRecord gLocalMachine;
std::mutex gRegistryLock;

// Folds only A to Z; other letters keep their case.
std::u16string Lower(std::u16string_view text) {
  std::u16string lower(text);
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return lower;
}

// Searches the sub-keys in order by lower-cased name; with make on, a missing one is appended
// under the spelling given.
RegistryKeyRecord* Child(RegistryKeyRecord* key, std::u16string_view name, bool make) {
  const std::u16string wanted = Lower(name);
  for (auto& child : key->children) {
    if (Lower(child->name) == wanted) return child.get();
  }
  if (!make) return nullptr;
  key->children.push_back(std::make_unique<RegistryKeyRecord>());
  key->children.back()->name = std::u16string(name);
  return key->children.back().get();
}

// Walks the '\'-separated path; null when a key is missing and make is off.
RegistryKeyRecord* Walk(RegistryKeyRecord* key, std::u16string_view path, bool make) {
  size_t start = 0;
  // Empty parts are skipped and an empty path gives the key itself; for "a\b" the parts end at 1
  // and 3, then start is 4 and the loop stops.
  while (key != nullptr && start <= path.size()) {
    const size_t end = std::min(path.find(u'\\', start), path.size());
    if (end > start) key = Child(key, path.substr(start, end - start), make);
    start = end + 1;
  }
  return key;
}

// Any non-null handle passes, so callers must pass only the roots or handles these calls gave
// back.
bool IsKnown(HKEY key) { return key == &gClassesRoot || key == &gLocalMachine || key != nullptr; }

// 3 characters need (3+1)*2 = 8 bytes; a short buffer gets that size back with ERROR_MORE_DATA,
// and a null data reports only type and size.
LONG CopyText(const std::u16string& text, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
  if (type != nullptr) *type = REG_SZ;
  if (data != nullptr) {
    if (dataSize == nullptr) return ERROR_INVALID_PARAMETER;
    if (*dataSize < bytes) {
      *dataSize = bytes;
      return static_cast<LONG>(ERROR_MORE_DATA);
    }
    std::memcpy(data, text.c_str(), bytes);
  }
  if (dataSize != nullptr) *dataSize = bytes;
  return ERROR_SUCCESS;
}

}  // namespace

const HKEY HKEY_CLASSES_ROOT = &gClassesRoot;
const HKEY HKEY_LOCAL_MACHINE = &gLocalMachine;

// A null or empty sub-key opens the key itself; on failure *result is null.
LONG RegOpenKeyW(HKEY key, LPCWSTR subKey, HKEY* result) {
  if (result == nullptr || !IsKnown(key)) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> hold(gRegistryLock);
  RegistryKeyRecord* found = Walk(key, WideView(subKey), false);
  *result = found;
  return found != nullptr ? ERROR_SUCCESS : static_cast<LONG>(ERROR_FILE_NOT_FOUND);
}

LONG RegOpenKeyA(HKEY key, LPCSTR subKey, HKEY* result) {
  const std::u16string wide = Utf8ToUtf16(subKey != nullptr ? subKey : "");
  return RegOpenKeyW(key, wide.c_str(), result);
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD /*options*/, REGSAM /*access*/, HKEY* result) {
  return RegOpenKeyW(key, subKey, result);
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD /*options*/, REGSAM /*access*/, HKEY* result) {
  return RegOpenKeyA(key, subKey, result);
}

// Indexes follow creation order. nameSize must exceed the length to fit the terminator, so a
// 5-character name needs 6; a short buffer gets no size back.
LONG RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD nameSize) {
  if (!IsKnown(key)) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> hold(gRegistryLock);
  if (index >= key->children.size()) return ERROR_NO_MORE_ITEMS;
  const std::u16string& child = key->children[index]->name;
  if (name == nullptr || nameSize <= child.size()) return static_cast<LONG>(ERROR_MORE_DATA);
  std::memcpy(name, child.c_str(), (child.size() + 1) * sizeof(char16_t));
  return ERROR_SUCCESS;
}

// The wide name goes through 1024 characters, so a name of 1024 or more gives ERROR_MORE_DATA
// whatever nameSize is; here nameSize counts UTF-8 bytes.
LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize) {
  char16_t wide[1024];
  const LONG result = RegEnumKeyW(key, index, wide, 1024);
  if (result != ERROR_SUCCESS) return result;
  const std::string narrow = Utf16ToUtf8(wide);
  if (name == nullptr || nameSize <= narrow.size()) return static_cast<LONG>(ERROR_MORE_DATA);
  std::memcpy(name, narrow.c_str(), narrow.size() + 1);
  return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD /*reserved*/, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
  if (!IsKnown(key)) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> hold(gRegistryLock);
  const auto found = key->texts.find(Lower(WideView(valueName)));
  if (found == key->texts.end()) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  return CopyText(found->second, type, data, dataSize);
}

// The wide text goes through 2048 bytes, so a text of 1024 or more characters gives
// ERROR_MORE_DATA with no size; sizes here count UTF-8 bytes with the terminator, "é" giving 3.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  const std::u16string wideName = Utf8ToUtf16(valueName != nullptr ? valueName : "");
  char16_t wide[1024];
  DWORD wideSize = sizeof wide;
  const LONG result = RegQueryValueExW(key, wideName.c_str(), reserved, type, reinterpret_cast<LPBYTE>(wide),
                                       &wideSize);
  if (result != ERROR_SUCCESS) return result;
  const std::string narrow = Utf16ToUtf8(wide);
  const DWORD bytes = static_cast<DWORD>(narrow.size() + 1);
  if (data != nullptr) {
    if (dataSize == nullptr) return ERROR_INVALID_PARAMETER;
    if (*dataSize < bytes) {
      *dataSize = bytes;
      return static_cast<LONG>(ERROR_MORE_DATA);
    }
    std::memcpy(data, narrow.c_str(), bytes);
  }
  if (dataSize != nullptr) *dataSize = bytes;
  return ERROR_SUCCESS;
}

// A value with the same name in another ASCII case is replaced.
void SetTestRegistryText(HKEY root, const char16_t* path, const char16_t* valueName, const char16_t* text) {
  std::lock_guard<std::mutex> hold(gRegistryLock);
  Walk(root, WideView(path), true)->texts[Lower(WideView(valueName))] = std::u16string(WideView(text));
}

void AddTestRegistryKey(HKEY root, const char16_t* path) {
  std::lock_guard<std::mutex> hold(gRegistryLock);
  Walk(root, WideView(path), true);
}

// The roots stay, so the predefined handles stay valid; every node below them is freed.
void ClearTestRegistry() {
  std::lock_guard<std::mutex> hold(gRegistryLock);
  gClassesRoot.children.clear();
  gClassesRoot.texts.clear();
  gLocalMachine.children.clear();
  gLocalMachine.texts.clear();
}

}  // namespace platform
