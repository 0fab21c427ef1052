// The files around sound loading: whole-file reads through the file layer,
// the in-memory WAVE image, and the loop text file beside a sound file.
#include <climits>
#include <cstring>

#include "CharCode.h"
#include "Log.h"
#include "Memory.h"
#include "Sound/SoundLoad.h"

namespace {

constexpr size_t kLoopTextBytes = 480;
constexpr size_t kLoopTextUnits = 512 / sizeof(char16_t);

void PutU32(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

size_t WideLength(const char16_t* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// A cursor over the converted loop text, which ends at its first 0.
class LoopText {
 public:
  explicit LoopText(const char16_t* text) : text_(text) {}

  // Moves to the next occurrence of the character; false at the end.
  bool SkipTo(char16_t wanted) {
    while (text_[at_] != 0 && text_[at_] != wanted) ++at_;
    return text_[at_] != 0;
  }
  bool SkipToDigit() {
    while (text_[at_] != 0 && !IsDigit(text_[at_])) ++at_;
    return text_[at_] != 0;
  }
  // Takes the keyword when the text continues with it.
  bool Take(const char16_t* keyword) {
    size_t i = 0;
    for (; keyword[i] != 0; ++i) {
      if (text_[at_ + i] != keyword[i]) return false;
    }
    at_ += i;
    return true;
  }
  // "=", then the first digit after it, then the run of digits. False when
  // one is missing or the value does not fit 63 bits.
  bool TakeNumber(int64_t* value) {
    if (!SkipTo(u'=') || !SkipToDigit()) return false;
    int64_t number = 0;
    while (IsDigit(text_[at_])) {
      const int digit = text_[at_] - u'0';
      if (number > (INT64_MAX - digit) / 10) return false;
      number = number * 10 + digit;
      ++at_;
    }
    *value = number;
    return true;
  }
  bool AtEnd() const { return text_[at_] == 0; }

 private:
  static bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

  const char16_t* text_;
  size_t at_ = 0;
};

// The loop area of the text: "LOOPSTART", then "LOOPEND" or "LOOPLENGTH",
// each followed by "=" and a number.
bool ParseLoopText(const char16_t* text, int64_t* start, int64_t* end) {
  LoopText cursor(text);
  int64_t first = 0;
  if (!cursor.SkipTo(u'L') || !cursor.Take(u"LOOPSTART") || !cursor.TakeNumber(&first) || cursor.AtEnd()) {
    return false;
  }
  if (!cursor.SkipTo(u'L')) return false;
  int64_t second = 0;
  if (cursor.Take(u"LOOPEND")) {
    if (!cursor.TakeNumber(&second)) return false;
  } else if (cursor.Take(u"LOOPLENGTH")) {
    int64_t length = 0;
    if (!cursor.TakeNumber(&length) || length > INT64_MAX - first) return false;
    second = first + length;
  } else {
    return false;
  }
  if (!(first < second)) return false;
  *start = first;
  *end = second;
  return true;
}

}  // namespace

int BuildWaveFileImage(void** image, size_t* size, const void* format, uint32_t formatSize, const void* data,
                       uint32_t dataSize) {
  const uint64_t total = 28 + uint64_t{formatSize} + dataSize;
  // The RIFF size field must hold the rest of the image.
  auto* block = total - 8 <= UINT32_MAX ? static_cast<unsigned char*>(TrackedAlloc(total, __FILE__, __LINE__))
                                        : nullptr;
  if (block == nullptr) {
    LogAddUtf16(u"仮WAVEファイルイメージ用のメモリ確保に失敗しました\n");
    return -1;
  }
  std::memcpy(block, "RIFF", 4);
  PutU32(block + 4, static_cast<uint32_t>(total - 8));
  std::memcpy(block + 8, "WAVEfmt ", 8);
  PutU32(block + 16, formatSize);
  if (formatSize != 0) std::memcpy(block + 20, format, formatSize);
  unsigned char* at = block + 20 + formatSize;
  std::memcpy(at, "data", 4);
  PutU32(at + 4, dataSize);
  if (dataSize != 0) std::memcpy(at + 8, data, dataSize);
  *image = block;
  *size = static_cast<size_t>(total);
  return 0;
}

int ReadWholeFile(const char16_t* path, void** image, size_t* size, int logFlag) {
  void* stream = path != nullptr ? FileAccessOpen(path, 0, 1, 0) : nullptr;
  if (stream == nullptr) {
    if (logFlag != 0) LogFormatUtf16(u"File Open Error : %s", path != nullptr ? path : u"");
    return -1;
  }
  FileOpsSeek(stream, 0, StreamSeekEnd);
  const int64_t length = FileOpsTell(stream);
  FileOpsSeek(stream, 0, StreamSeekSet);
  // Loads take their image's size as an int.
  void* block = length >= 0 && length <= INT_MAX ? TrackedAlloc(static_cast<size_t>(length), __FILE__, __LINE__)
                                                 : nullptr;
  if (block == nullptr) {
    LogFormatUtf16(u"File Load : Memory Alloc Error : %s", path);
    FileOpsClose(stream);
    return -1;
  }
  const size_t read = FileOpsRead(block, 1, static_cast<size_t>(length), stream);
  FileOpsClose(stream);
  *image = block;
  // A file that shrank since its size was taken gives what could be read.
  *size = read < static_cast<size_t>(length) ? read : static_cast<size_t>(length);
  return 0;
}

int MakeLoopInfoFileName(const char16_t* path, char16_t* name, size_t capacity) {
  static constexpr char16_t kSuffix[] = u"_loop.txt";
  constexpr size_t kSuffixLength = sizeof(kSuffix) / sizeof(char16_t) - 1;
  const size_t units = capacity / sizeof(char16_t);
  if (units != 0) name[0] = 0;
  if (path == nullptr) return -1;
  const size_t length = WideLength(path);
  // The extension is cut from the file name only, never from a folder's name.
  size_t cut = length;
  for (size_t i = length; i > 0; --i) {
    const char16_t c = path[i - 1];
    if (c == u'\\' || c == u'/') break;
    if (c == u'.') {
      cut = i - 1;
      break;
    }
  }
  // A name that does not fit is refused, never cut into another file's name.
  if (cut + kSuffixLength + 1 > units) return -1;
  std::memcpy(name, path, cut * sizeof(char16_t));
  std::memcpy(name + cut, kSuffix, sizeof(kSuffix));
  return 0;
}

int ReadLoopInfoFile(const char16_t* path, int64_t* start, int64_t* end) {
  void* image = nullptr;
  size_t size = 0;
  if (ReadWholeFile(path, &image, &size, 0) != 0) return -1;
  const auto* bytes = static_cast<const unsigned char*>(image);
  if (size < 3) {
    TrackedFree(image);
    return -1;
  }
  CharEncoding encoding = CharCodeShiftJis;
  size_t skip = 0;
  if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
    encoding = CharCodeUtf16LE;
    skip = 2;
  } else if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
    encoding = CharCodeUtf16BE;
    skip = 2;
  } else if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    encoding = CharCodeUtf8;
    skip = 3;
  }
  const size_t unitSize = encoding == CharCodeUtf16LE || encoding == CharCodeUtf16BE ? 2 : 1;
  const size_t units = (size - skip) / unitSize;
  char16_t text[kLoopTextUnits] = {};
  CodeStrConvert(bytes + skip, units > INT_MAX ? INT_MAX : static_cast<int>(units), encoding, text, kLoopTextBytes,
                 CharCodeUtf16LE);
  TrackedFree(image);
  return ParseLoopText(text, start, end) ? 0 : -1;
}
