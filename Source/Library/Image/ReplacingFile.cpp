#include "Image/ReplacingFile.h"

#include "Windows/PlatformFile.h"
#include "platform/Crt.h"

ReplacingFile::ReplacingFile(const char16_t* path)
    : path_(path), temporary_(path_ + u".tmp"), file_(WritableFileOpen(temporary_.c_str())) {}

ReplacingFile::~ReplacingFile() {
  if (file_ == nullptr) return;
  WritableFileClose(file_);
  DeleteFileByPath(temporary_.c_str());
}

bool ReplacingFile::Write(const void* data, size_t bytes) {
  if (ok_ && bytes > 0) ok_ = file_ != nullptr && WritableFileWrite(file_, data, bytes, nullptr) != 0;
  return ok_;
}

int ReplacingFile::Commit() {
  if (file_ == nullptr) return -1;
  const bool closed = WritableFileClose(file_) != 0;
  file_ = nullptr;
  if (!ok_ || !closed) {
    DeleteFileByPath(temporary_.c_str());
    return -1;
  }
  // The old file goes only now, and the new one takes its name at once (the
  // runtime's rename refuses an existing target).
  DeleteFileByPath(path_.c_str());
  if (platform::_wrename(temporary_.c_str(), path_.c_str()) == 0) return 0;
  DeleteFileByPath(temporary_.c_str());
  return -1;
}
