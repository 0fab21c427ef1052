/*
 * Splits and resolves UTF-16 paths into fixed-size caller buffers. A small writer appends code
 * units while always keeping the output terminated and never splitting a surrogate pair. Splitting
 * copies name and directory through it, and full-path building writes the base and then each
 * segment into it, cutting back on "..". SplitFileExtension first runs SplitPathWide into a
 * 256-unit stack buffer. The narrow builder converts its inputs to UTF-16, calls BuildFullPath and
 * converts the result back, all within one tracked allocation.
 */
#include "FilePath.h"

#include <cstring>

#include "CharCode.h"
#include "FileAccess.h"
#include "Memory.h"

namespace {

// Units of the stack buffer that receives the current directory when no base is given.
constexpr size_t kDirectoryUnits = 3072 / 2;
constexpr size_t kSplitNameUnits = 256;  // 255 characters and the terminator
constexpr size_t kSplitPartUnits = 128;  // 127 characters and the terminator

bool IsSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }
bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

size_t UnitLength(const char16_t* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// Builds a terminated text in a buffer of a given byte size, cutting what
// does not fit without splitting a surrogate pair.
class WideWriter {
 public:
  WideWriter(char16_t* output, size_t outputBytes)
      : output_(output), capacity_(output != nullptr ? outputBytes / 2 : 0) {
    Terminate();
  }

  void Append(const char16_t* text, size_t count) {
    if (capacity_ == 0) return;
    for (size_t index = 0; index < count; ++index) {
      // One slot always stays free for the terminator: a capacity of 4 holds at most 3 units.
      if (length_ + 1 >= capacity_) break;
      // Both halves of a pair, or neither.
      if (IsHighSurrogate(text[index]) && index + 1 < count && IsLowSurrogate(text[index + 1])) {
        // A pair needs two free slots besides the terminator; with only one left, writing stops
        // rather than storing the high half alone.
        if (length_ + 2 >= capacity_) break;
        output_[length_++] = text[index++];
      }
      output_[length_++] = text[index];
    }
    Terminate();
  }
  void Append(const char16_t* text) { Append(text, UnitLength(text)); }

  size_t length() const { return length_; }
  char16_t at(size_t index) const { return output_[index]; }
  void Cut(size_t length) {
    if (length < length_) length_ = length;
    Terminate();
  }

 private:
  void Terminate() {
    if (capacity_ > 0) output_[length_] = 0;
  }

  char16_t* output_;
  size_t capacity_;
  size_t length_ = 0;
};

void CopyCut(char16_t* output, size_t outputBytes, const char16_t* text, size_t count) {
  WideWriter writer(output, outputBytes);
  writer.Append(text, count);
}

// ".." takes away the last segment with the separator before it; the root
// separators (the first `root` units) always stay.
void RemoveLastSegment(WideWriter& writer, size_t root) {
  size_t index = writer.length();
  while (index > 0 && !IsSeparator(writer.at(index - 1))) --index;
  // Index 0 means the text holds no separator, and index - 1 < root means the separator found
  // belongs to the root. With root 1, "\a" cuts to "\" and "\x\y" cuts to "\x".
  if (index == 0 || index - 1 < root) {
    writer.Cut(root);
  } else {
    writer.Cut(index - 1);
  }
}

// Separators at the start of a built path, at most two (a network path).
size_t RootLength(const WideWriter& writer) {
  size_t root = 0;
  while (root < writer.length() && root < 2 && IsSeparator(writer.at(root))) ++root;
  return root;
}

}  // namespace

int SplitPathWide(const char16_t* path, char16_t* fileName, size_t fileNameBytes,
                  char16_t* directory, size_t directoryBytes) {
  // A null path acts as an empty one, so both outputs come out empty.
  if (path == nullptr) path = u"";
  size_t length = 0;
  size_t nameStart = 0;
  bool found = false;
  while (path[length] != 0) {
    // A pair is skipped whole, so its units are never tested as separators.
    if (IsHighSurrogate(path[length]) && IsLowSurrogate(path[length + 1])) {
      length += 2;
      continue;
    }
    // ':' also ends the directory: "C:name" gives directory "C", while "a\b\c.txt" gives "a\b" and
    // "c.txt".
    if (IsSeparator(path[length]) || path[length] == u':') {
      nameStart = length + 1;
      found = true;
    }
    ++length;
  }
  CopyCut(fileName, fileNameBytes, path + nameStart, length - nameStart);
  // The separator itself is left out, so "\x" gives an empty directory.
  CopyCut(directory, directoryBytes, path, found ? nameStart - 1 : 0);
  return 0;
}

int SplitFileExtension(const char16_t* path, char16_t* name, size_t nameBytes,
                       char16_t* extension, size_t extensionBytes) {
  char16_t fileName[kSplitNameUnits];
  SplitPathWide(path, fileName, sizeof(fileName), nullptr, 0);
  const size_t length = UnitLength(fileName);
  // The last dot wins, and dot stays at length when there is none: "a.b.c" gives "a.b" and "c",
  // ".profile" gives an empty name and "profile".
  size_t dot = length;
  for (size_t index = 0; index < length; ++index) {
    if (fileName[index] == u'.') dot = index;
  }
  char16_t namePart[kSplitPartUnits];
  char16_t extensionPart[kSplitPartUnits];
  CopyCut(namePart, sizeof(namePart), fileName, dot);
  if (dot < length) {
    CopyCut(extensionPart, sizeof(extensionPart), fileName + dot + 1, length - dot - 1);
  } else {
    extensionPart[0] = 0;
  }
  CopyCut(name, nameBytes, namePart, UnitLength(namePart));
  CopyCut(extension, extensionBytes, extensionPart, UnitLength(extensionPart));
  return 0;
}

int BuildFullPath(const char16_t* path, char16_t* output, size_t outputBytes,
                  const char16_t* base) {
  char16_t currentDirectory[kDirectoryUnits];
  if (base == nullptr) {
    FileAccessGetDir(currentDirectory, sizeof(currentDirectory));
    base = currentDirectory;
  }
  WideWriter writer(output, outputBytes);
  if (path == nullptr) {
    writer.Append(base);
    return 0;
  }

  size_t index = 0;
  // Both units must be the same kind; "\/" takes the single-separator branch, and its '/' then
  // reads as an empty segment.
  if ((path[0] == u'\\' && path[1] == u'\\') || (path[0] == u'/' && path[1] == u'/')) {
    writer.Append(u"\\\\");
    index = 2;
  } else if (IsSeparator(path[0])) {
    // No drives here: a single separator starts at the root.
    writer.Append(u"\\");
    index = 1;
  } else {
    size_t baseLength = UnitLength(base);
    // A base that is not absolute is taken from the root, so the result
    // never comes out relative.
    if (baseLength == 0 || !IsSeparator(base[0])) writer.Append(u"\\");
    // A trailing separator is dropped so the next segment adds exactly one; the length check keeps
    // a base of just "\".
    if (baseLength > 1 && IsSeparator(base[baseLength - 1])) --baseLength;
    writer.Append(base, baseLength);
  }
  // The root is measured after the base is written, so ".." may remove base segments but never the
  // leading separators: base "\a\b" with "..\..\..\c" gives "\c".
  const size_t root = RootLength(writer);

  while (path[index] != 0) {
    const size_t start = index;
    while (path[index] != 0 && !IsSeparator(path[index])) ++index;
    const size_t count = index - start;
    // Runs of separators yield empty segments, which the next line skips.
    if (path[index] != 0) ++index;
    if (count == 0 || (count == 1 && path[start] == u'.')) continue;
    if (count == 2 && path[start] == u'.' && path[start + 1] == u'.') {
      RemoveLastSegment(writer, root);
      continue;
    }
    // No separator is added after a root that already ends in one, such as "\" or "\\".
    if (writer.length() > 0 && !IsSeparator(writer.at(writer.length() - 1))) {
      writer.Append(u"\\");
    }
    writer.Append(path + start, count);
  }
  return 0;
}

int BuildFullPathNarrow(const char* path, char* output, size_t outputBytes, const char* base) {
  const CharEncoding charCode = GetCurrentCharCode();
  const int unit = CodeUnitSize(charCode);
  // The output is emptied first so that the -1 return leaves an empty text.
  if (output != nullptr && unit > 0 && outputBytes >= static_cast<size_t>(unit)) {
    std::memset(output, 0, static_cast<size_t>(unit));
  }
  // Each text in UTF-16 needs at most two bytes per byte of the char code.
  auto wideBytes = [charCode](const char* text) -> size_t {
    if (text == nullptr) return 0;
    const int needed = CodeStrConvert(text, -1, charCode, nullptr, 0, CharCodeUtf16LE);
    // A failed size query falls back to 2 bytes, just the terminator.
    return needed > 0 ? static_cast<size_t>(needed) : 2;
  };
  const size_t pathBytes = wideBytes(path);
  const size_t baseBytes = base != nullptr ? wideBytes(base) : kDirectoryUnits * 2;
  // The result gets both inputs' sizes plus 8 bytes.
  const size_t resultBytes = pathBytes + baseBytes + 8;
  auto* block = static_cast<char16_t*>(
      TrackedAlloc(pathBytes + baseBytes + resultBytes, __FILE__, __LINE__));
  if (block == nullptr) return -1;
  char16_t* widePath = block;
  // The block is laid out as path, base, result; byte sizes are halved into unit offsets.
  char16_t* wideBase = block + pathBytes / 2;
  char16_t* result = wideBase + baseBytes / 2;
  // Both start empty in case a conversion writes nothing.
  widePath[0] = 0;
  wideBase[0] = 0;
  if (path != nullptr) CodeStrConvert(path, -1, charCode, widePath, pathBytes, CharCodeUtf16LE);
  if (base != nullptr) CodeStrConvert(base, -1, charCode, wideBase, baseBytes, CharCodeUtf16LE);
  // Nulls pass through so BuildFullPath keeps their meaning: a null base means the current
  // directory, and a null path gives the base.
  BuildFullPath(path != nullptr ? widePath : nullptr, result, resultBytes,
                base != nullptr ? wideBase : nullptr);
  if (output != nullptr) {
    CodeStrConvert(result, -1, CharCodeUtf16LE, output, outputBytes, charCode);
  }
  TrackedFree(block);
  return 0;
}
