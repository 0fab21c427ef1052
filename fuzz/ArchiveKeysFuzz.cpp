// Bytes read as the list file (both modes), the key file and an archive head.
// Each reader also gets the bytes at the start of a whole file with its marker
// in place, so short inputs reach the key and extension. A key is never longer
// than its file allows, and the one-pass scrambling undoes itself.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/data/DataLocation.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<uint8_t> Whole(const std::vector<uint8_t>& bytes, size_t size, uint8_t marker) {
  std::vector<uint8_t> whole(size, 0);
  std::copy_n(bytes.begin(), std::min(bytes.size(), size), whole.begin());
  if (bytes.size() < size) whole[size - 1] = marker;
  return whole;
}

void ReadList(const std::vector<uint8_t>& bytes) {
  for (int mode : {0, -1}) {
    std::vector<uint8_t> copy = bytes;
    ArchiveListContent content = ReadArchiveListFile(copy, mode);
    if (content.result == ArchiveListContent::Result::Key) {
      Check(bytes.size() >= kListFileBytes);
      Check(!content.key.empty() && content.key.size() <= 127);
      Check(std::find(kArchiveExtensions.begin(), kArchiveExtensions.end(), content.extension) !=
            kArchiveExtensions.end());
    } else {
      Check(content.key.empty() && content.extension.empty());
    }
    ReadArchiveListFile(copy, mode);
    Check(copy == bytes);
  }
}

void ReadKey(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> copy = bytes;
  std::string key = ReadKeyFileBytes(copy);
  Check(key.size() <= 23);
  Check(key.empty() || bytes.size() >= kKeyFileBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  ReadList(bytes);
  ReadList(Whole(bytes, kListFileBytes, 149));
  ReadKey(bytes);
  ReadKey(Whole(bytes, kKeyFileBytes, 145));
  int kind = ClassifyArchiveHead(bytes);
  Check(kind == -2 || kind == -3 || kind == 9 || kind == 10 || kind == 11 || kind == 12 ||
        kind == 1000);
  Check(size >= 64 || kind == -2);
  return 0;
}
