/*
 * Fills the movie record's path field either with the caller's path or with the path of a
 * temporary copy of a file-layer stream, and later deletes that copy. CopyMovieStreamToTempFile
 * sets the tempFile flag as soon as the file exists, so DeleteMovieTempCopy removes it even when
 * the copy stopped short.
 */
#include "Sound/MovieTempCopy.h"

#include "FileAccess.h"
#include "Memory.h"
#include "Windows/ApiCompat.h"
#include "Windows/PlatformFile.h"

namespace {

// Copied this much at a time.
constexpr int64_t kCopyPiece = 0x100000;
// Capacity of the path field in char16_t units, terminator included.
constexpr size_t kPathUnits = sizeof(MovieHandle::path) / sizeof(char16_t);

}  // namespace

bool CopyMoviePath(const char16_t* path, MovieHandle* movie) {
  size_t length = 0;
  while (path[length] != u'\0') {
    // Each character needs room for itself plus the terminator, so a field of N units holds at
    // most N - 1 characters.
    if (length + 1 >= kPathUnits) return false;
    movie->path[length] = path[length] == u'/' ? u'\\' : path[length];
    ++length;
  }
  movie->path[length] = u'\0';
  return true;
}

bool CopyMovieStreamToTempFile(MovieHandle* movie, void* stream, const char16_t* extension) {
  FileOpsSeek(stream, 0, 2);
  const int64_t size = FileOpsTell(stream);
  FileOpsSeek(stream, 0, 0);
  auto* buffer = static_cast<uint8_t*>(TrackedAlloc(static_cast<size_t>(kCopyPiece), __FILE__, __LINE__));
  if (buffer == nullptr) {
    FileOpsClose(stream);
    return false;
  }
  const platform::HANDLE file = MakeTempFile(movie->path, sizeof(movie->path), extension);
  if (file == nullptr) {
    FileOpsClose(stream);
    TrackedFree(buffer);
    return false;
  }
  movie->tempFile = 1;
  // A negative size copies nothing; for example, a 2.5 MiB stream goes across in pieces of 1 MiB,
  // 1 MiB and 0.5 MiB.
  for (int64_t left = size > 0 ? size : 0; left > 0;) {
    const size_t piece = static_cast<size_t>(left < kCopyPiece ? left : kCopyPiece);
    const size_t read = FileOpsRead(buffer, 1, piece, stream);
    size_t written = 0;
    WritableFileWrite(file, buffer, read, &written);
    // A read of 0 or a short write ends the copy, yet the method still returns true with the
    // shorter file.
    if (read == 0 || written < read) break;
    left -= static_cast<int64_t>(read);
  }
  FileOpsClose(stream);
  WritableFileClose(file);
  TrackedFree(buffer);
  return true;
}

void DeleteMovieTempCopy(MovieHandle* movie) {
  // Without the flag the path may be one the caller supplied, and it is left alone.
  if (movie->tempFile == 0) return;
  DeleteFileCompat(movie->path);
  movie->tempFile = 0;
}
