#include "platform/Crt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/FileSupport.h"
#include "platform/Files.h"
#include "platform/Handles.h"
#include "platform/Paths.h"

namespace platform {
namespace {

struct OpenMode {
  DWORD access = 0;
  DWORD creation = 0;
  bool append = false;
  bool text = true;  // the runtime's default translation mode
  bool commit = false;
  const char* posixMode = "r";
};

bool ParseMode(std::string_view mode, OpenMode* parsed) {
  if (mode.empty()) return false;
  bool plus = false;
  bool exclusive = false;
  size_t i = 1;
  for (; i < mode.size(); ++i) {
    char c = mode[i];
    if (c == '+' && !plus) {
      plus = true;
    } else if (c == 'x' && !exclusive && mode[0] == 'w') {
      exclusive = true;
    } else if (c == 'b') {
      parsed->text = false;
    } else if (c == 't') {
      parsed->text = true;
    } else if (c == 'c') {
      parsed->commit = true;
    } else {
      return false;
    }
  }
  DWORD both = GENERIC_READ | GENERIC_WRITE;
  switch (mode[0]) {
    case 'r':
      parsed->access = plus ? both : GENERIC_READ;
      parsed->creation = OPEN_EXISTING;
      parsed->posixMode = plus ? "r+" : "r";
      return true;
    case 'w':
      parsed->access = plus ? both : GENERIC_WRITE;
      // "x" makes a new file only: an existing name, a link included, fails.
      parsed->creation = exclusive ? CREATE_NEW : CREATE_ALWAYS;
      parsed->posixMode = plus ? "w+" : "w";
      return true;
    case 'a':
      parsed->access = plus ? both : GENERIC_WRITE;
      parsed->creation = OPEN_ALWAYS;
      parsed->append = true;
      parsed->posixMode = plus ? "a+" : "a";
      return true;
    default:
      return false;
  }
}

// A stream over a file handle, so that its open takes part in the share modes
// of every other open, and closing the stream closes the handle.
struct Stream {
  HANDLE handle;
  int descriptor;
  bool commit;  // the close puts the bytes on the disk first
  // Text mode reads ahead raw bytes of its own: [next, end) is not handed out yet.
  std::unique_ptr<char[]> ahead;
  size_t next = 0;
  size_t end = 0;
};

constexpr size_t kAheadSize = 4096;

ssize_t ReadRaw(int descriptor, char* buffer, size_t size) {
  ssize_t got;
  do {
    got = ::read(descriptor, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

bool WriteRaw(int descriptor, const char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t put = ::write(descriptor, bytes + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

ssize_t ReadBinary(void* cookie, char* buffer, size_t size) {
  return ReadRaw(static_cast<Stream*>(cookie)->descriptor, buffer, size);
}

ssize_t WriteBinary(void* cookie, const char* buffer, size_t size) {
  // The stream takes 0 as the error.
  return WriteRaw(static_cast<Stream*>(cookie)->descriptor, buffer, size)
             ? static_cast<ssize_t>(size)
             : 0;
}

int SeekBinary(void* cookie, off64_t* offset, int whence) {
  off64_t result = lseek64(static_cast<Stream*>(cookie)->descriptor, *offset, whence);
  if (result < 0) return -1;
  *offset = result;
  return 0;
}

int CloseStream(void* cookie) {
  auto* stream = static_cast<Stream*>(cookie);
  const bool committed = !stream->commit || SyncToDisk(stream->descriptor);
  BOOL closed = CloseHandle(stream->handle);
  delete stream;
  return closed && committed ? 0 : -1;
}

// Text mode: LF out becomes CR LF, CR LF in becomes LF, and a position is the
// byte offset in the file, as the platform's runtime reports it. Ctrl-Z is an
// ordinary byte, not the end of the text: no file here is written with one. The stream
// itself is unbuffered (its own buffer would hold translated bytes, which
// would shift every position it reports); reading ahead happens here, where
// the raw position of what was handed out stays known.

// Keeps the bytes not handed out yet and reads more after them: 0 at the end.
ssize_t ReadAhead(Stream* stream) {
  size_t kept = stream->end - stream->next;
  std::memmove(stream->ahead.get(), stream->ahead.get() + stream->next, kept);
  stream->next = 0;
  stream->end = kept;
  ssize_t got = ReadRaw(stream->descriptor, stream->ahead.get() + kept, kAheadSize - kept);
  if (got > 0) stream->end += static_cast<size_t>(got);
  return got;
}

// The file offset of the next byte to hand out.
off64_t TextPosition(Stream* stream) {
  off64_t read = lseek64(stream->descriptor, 0, SEEK_CUR);
  return read < 0 ? -1 : read - static_cast<off64_t>(stream->end - stream->next);
}

// Gives the descriptor the position of what was handed out, for a write or a seek.
bool DropReadAhead(Stream* stream) {
  if (stream->next == stream->end) return true;
  off64_t position = TextPosition(stream);
  stream->next = stream->end = 0;
  return position >= 0 && lseek64(stream->descriptor, position, SEEK_SET) >= 0;
}

ssize_t ReadText(void* cookie, char* buffer, size_t size) {
  auto* stream = static_cast<Stream*>(cookie);
  char* ahead = stream->ahead.get();
  size_t out = 0;
  while (out < size) {
    size_t left = stream->end - stream->next;
    // A CR last in what was read needs the next byte to know what it is.
    if (left == 0 || (left == 1 && ahead[stream->next] == '\r')) {
      if (left == 0 && out > 0) break;
      ssize_t got = ReadAhead(stream);
      if (got < 0) return out > 0 ? static_cast<ssize_t>(out) : -1;
      if (got > 0) continue;
      if (left == 0) break;
      buffer[out++] = ahead[stream->next++];  // a CR that ends the file
      continue;
    }
    char c = ahead[stream->next];
    if (c == '\r' && ahead[stream->next + 1] == '\n') {
      c = '\n';
      ++stream->next;
    }
    buffer[out++] = c;
    ++stream->next;
  }
  return static_cast<ssize_t>(out);
}

ssize_t WriteText(void* cookie, const char* buffer, size_t size) {
  auto* stream = static_cast<Stream*>(cookie);
  if (!DropReadAhead(stream)) return 0;
  char expanded[2 * 1024];
  size_t used = 0;
  for (size_t i = 0; i < size; ++i) {
    if (used + 2 > sizeof(expanded)) {
      if (!WriteRaw(stream->descriptor, expanded, used)) return 0;
      used = 0;
    }
    if (buffer[i] == '\n') expanded[used++] = '\r';
    expanded[used++] = buffer[i];
  }
  if (!WriteRaw(stream->descriptor, expanded, used)) return 0;
  return static_cast<ssize_t>(size);
}

int SeekText(void* cookie, off64_t* offset, int whence) {
  auto* stream = static_cast<Stream*>(cookie);
  off64_t result;
  if (whence == SEEK_CUR && *offset == 0) {
    // Only asking where the stream is: what was read ahead stays.
    result = TextPosition(stream);
  } else {
    off64_t base = whence == SEEK_CUR ? TextPosition(stream) : 0;
    if (base < 0) return -1;
    stream->next = stream->end = 0;
    result = lseek64(stream->descriptor, *offset + base, whence == SEEK_CUR ? SEEK_SET : whence);
  }
  if (result < 0) return -1;
  *offset = result;
  return 0;
}

FILE* OpenStream(const std::string& path, std::string_view mode) {
  OpenMode parsed;
  if (!ParseMode(mode, &parsed)) {
    errno = EINVAL;
    return nullptr;
  }
  // The runtime opens with read and write sharing, never delete sharing.
  HANDLE handle = CreateFileA(path.c_str(), parsed.access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, parsed.creation, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ErrnoFromLastError(GetLastError());
    return nullptr;
  }
  int descriptor = FileDescriptor(handle);
  if (parsed.append) fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_APPEND);
  auto* stream = new Stream{handle, descriptor, parsed.commit, nullptr};
  cookie_io_functions_t functions{ReadBinary, WriteBinary, SeekBinary, CloseStream};
  if (parsed.text) {
    stream->ahead = std::make_unique<char[]>(kAheadSize);
    functions = {ReadText, WriteText, SeekText, CloseStream};
  }
  FILE* file = fopencookie(stream, parsed.posixMode, functions);
  if (file == nullptr) {
    int error = errno;
    CloseStream(stream);
    errno = error;
    return nullptr;
  }
  if (parsed.text) setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

int ResultWithErrno(BOOL succeeded) {
  if (succeeded) return 0;
  errno = ErrnoFromLastError(GetLastError());
  return -1;
}

}  // namespace

FILE* fopen(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  return OpenStream(path, mode);
}

FILE* _wfopen(const WCHAR* path, const WCHAR* mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  return OpenStream(WideText(path), WideText(mode));
}

int rename(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return ResultWithErrno(MoveFileA(from, to));
}

int _wrename(const WCHAR* from, const WCHAR* to) {
  if (from == nullptr || to == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return ResultWithErrno(MoveFileW(from, to));
}

int remove(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return ResultWithErrno(DeleteFileA(path));
}

int _wremove(const WCHAR* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return ResultWithErrno(DeleteFileW(path));
}

}  // namespace platform
