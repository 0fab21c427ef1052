#include "platform/Crt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/FileSupport.h"
#include "platform/Files.h"
#include "platform/Handles.h"
#include "platform/Paths.h"

namespace platform {
namespace {

struct OpenMode {
  int flags = 0;
  bool text = true;  // the runtime's default translation mode
  const char* posixMode = "r";
};

bool ParseMode(std::string_view mode, OpenMode* parsed) {
  if (mode.empty()) return false;
  bool plus = false;
  size_t i = 1;
  for (; i < mode.size(); ++i) {
    char c = mode[i];
    if (c == '+' && !plus) {
      plus = true;
    } else if (c == 'b') {
      parsed->text = false;
    } else if (c == 't') {
      parsed->text = true;
    } else {
      return false;
    }
  }
  switch (mode[0]) {
    case 'r':
      parsed->flags = plus ? O_RDWR : O_RDONLY;
      parsed->posixMode = plus ? "r+" : "r";
      return true;
    case 'w':
      parsed->flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      parsed->posixMode = plus ? "w+" : "w";
      return true;
    case 'a':
      parsed->flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      parsed->posixMode = plus ? "a+" : "a";
      return true;
    default:
      return false;
  }
}

// A text-mode stream over a descriptor: LF out becomes CR LF, CR LF in becomes LF.
struct TextStream {
  int descriptor;
};

ssize_t ReadText(void* cookie, char* buffer, size_t size) {
  auto* stream = static_cast<TextStream*>(cookie);
  if (size == 0) return 0;
  ssize_t got;
  do {
    got = ::read(stream->descriptor, buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return got;
  // Dropping CRs in place: what is written never passes what is still to be read.
  size_t out = 0;
  for (ssize_t i = 0; i < got; ++i) {
    if (buffer[i] == '\r' && i + 1 < got && buffer[i + 1] == '\n') continue;
    if (buffer[i] == '\r' && i + 1 == got) {
      // A CR at the end of this read: look at the next byte to know.
      char next = 0;
      ssize_t peeked = ::read(stream->descriptor, &next, 1);
      if (peeked == 1 && next == '\n') {
        buffer[out++] = '\n';
        continue;
      }
      if (peeked == 1) lseek(stream->descriptor, -1, SEEK_CUR);
    }
    buffer[out++] = buffer[i];
  }
  return static_cast<ssize_t>(out);
}

ssize_t WriteText(void* cookie, const char* buffer, size_t size) {
  auto* stream = static_cast<TextStream*>(cookie);
  std::string expanded;
  expanded.reserve(size + size / 8 + 2);
  for (size_t i = 0; i < size; ++i) {
    if (buffer[i] == '\n') expanded += '\r';
    expanded += buffer[i];
  }
  size_t done = 0;
  while (done < expanded.size()) {
    ssize_t put = ::write(stream->descriptor, expanded.data() + done, expanded.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return 0;  // the stream takes 0 as the error
    done += static_cast<size_t>(put);
  }
  return static_cast<ssize_t>(size);
}

int SeekText(void* cookie, off64_t* offset, int whence) {
  auto* stream = static_cast<TextStream*>(cookie);
  off64_t result = lseek64(stream->descriptor, *offset, whence);
  if (result < 0) return -1;
  *offset = result;
  return 0;
}

int CloseText(void* cookie) {
  auto* stream = static_cast<TextStream*>(cookie);
  int result = ::close(stream->descriptor);
  delete stream;
  return result;
}

FILE* OpenStream(const std::string& path, std::string_view mode) {
  OpenMode parsed;
  if (!ParseMode(mode, &parsed) || path.empty()) {
    errno = path.empty() ? ENOENT : EINVAL;
    return nullptr;
  }
  ResolvedPath resolved = ResolvePath(path);
  if (!resolved.parentFound) {
    errno = ENOENT;
    return nullptr;
  }
  struct stat info{};
  if (resolved.exists && stat(resolved.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = EACCES;
    return nullptr;
  }
  int descriptor = ::open(resolved.path.c_str(), parsed.flags | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  if (!parsed.text) {
    FILE* file = ::fdopen(descriptor, parsed.posixMode);
    if (file == nullptr) ::close(descriptor);
    return file;
  }
  auto* stream = new TextStream{descriptor};
  cookie_io_functions_t functions{ReadText, WriteText, SeekText, CloseText};
  FILE* file = fopencookie(stream, parsed.posixMode, functions);
  if (file == nullptr) {
    ::close(descriptor);
    delete stream;
  }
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
