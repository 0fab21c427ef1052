/*
 * Records the name of every archive-aware file call in one process-wide list, under a mutex, then
 * serves the call from the plain file access set, so callers get loose-file results. Each
 * ArchiveAware function notes its name first and passes its arguments on unchanged. Tests read the
 * list as a copy and clear it between cases.
 */
#include "ArchiveAccessDouble.h"

#include <mutex>

#include "ArchiveAccess.h"
#include "Windows/PlatformFile.h"

namespace {

std::mutex gCallsMutex;
// The list is a function-local static, so it is built on first use, even when the first call comes
// during other static initialisation.
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

const FileAccessTable& Plain() { return *GetPlainFileAccessSet(); }

void Note(const char* name) {
  std::lock_guard<std::mutex> lock(gCallsMutex);
  Calls().push_back(name);
}

}  // namespace

// Returns a copy taken under the lock, so later calls do not change what a test already holds.
std::vector<std::string> ArchiveAwareCalls() {
  std::lock_guard<std::mutex> lock(gCallsMutex);
  return Calls();
}

void ClearArchiveAwareCalls() {
  std::lock_guard<std::mutex> lock(gCallsMutex);
  Calls().clear();
}

void* ArchiveAwareOpen(const char16_t* path, int cacheFlag, int secondModeFlag, int asyncFlag) {
  Note("Open");
  return Plain().Open(path, cacheFlag, secondModeFlag, asyncFlag);
}
// The comma operator records the name before the plain set runs, and the function returns the
// plain set's result.
int ArchiveAwareClose(void* stream) { return Note("Close"), Plain().Close(stream); }
int64_t ArchiveAwareTell(void* stream) { return Note("Tell"), Plain().Tell(stream); }
int ArchiveAwareSeek(void* stream, int64_t offset, int origin) {
  return Note("Seek"), Plain().Seek(stream, offset, origin);
}
size_t ArchiveAwareRead(void* buffer, size_t elementSize, size_t count, void* stream) {
  return Note("Read"), Plain().Read(buffer, elementSize, count, stream);
}
int ArchiveAwareEof(void* stream) { return Note("Eof"), Plain().Eof(stream); }
int ArchiveAwareIdleCheck(void* stream) { return Note("IdleCheck"), Plain().IdleCheck(stream); }
int ArchiveAwareIsArchive(void* stream) {
  return Note("IsArchiveStream"), Plain().IsArchiveStream(stream);
}
int ArchiveAwareSetDir(const char16_t* path) { return Note("SetDir"), Plain().SetDir(path); }
int ArchiveAwareGetDir(char16_t* buffer) { return Note("GetDir"), Plain().GetDir(buffer); }
int ArchiveAwareGetDirSized(char16_t* buffer, size_t bufferBytes) {
  return Note("GetDirSized"), Plain().GetDirSized(buffer, bufferBytes);
}
FindHandle ArchiveAwareFindFirst(const char16_t* pattern, FileFindInfoWide* info) {
  return Note("FindFirst"), Plain().FindFirst(pattern, info);
}
int ArchiveAwareFindNext(FindHandle find, FileFindInfoWide* info) {
  return Note("FindNext"), Plain().FindNext(find, info);
}
int ArchiveAwareFindClose(FindHandle find) {
  return Note("FindClose"), Plain().FindClose(find);
}
