// Files the savers write whole under "<target>.tmp" and move over the target
// once every byte is out, so a failed save keeps the previous file.
#pragma once

#include <cstddef>
#include <string>

#include "platform/WinTypes.h"

// A file written whole under the temporary name; dropped unless committed.
class ReplacingFile {
 public:
  explicit ReplacingFile(const char16_t* path);
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  bool IsOpen() const { return file_ != nullptr; }
  // False once any write failed; later writes are skipped.
  bool Write(const void* data, size_t bytes);
  // 0 when every write and the close succeeded and the target was replaced;
  // otherwise -1, the temporary file gone and the target as it was.
  int Commit();

 private:
  std::u16string path_;
  std::u16string temporary_;
  platform::HANDLE file_;
  bool ok_ = true;
};
