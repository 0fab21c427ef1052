// What the loaders of maps, common events and tilesets share: texts cut to
// their work areas, record counts checked against the data left, and the
// loaders' message boxes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/data/DataFile.h"

// Cuts UTF-8 text to at most `bytes` bytes without splitting a character.
void CutUtf8(std::string& text, size_t bytes);
// The text at the cursor, cut at a character boundary so that it and its
// terminating 0 fit in `limit` bytes.
std::string ReadLimitedString(DataReadCursor& cursor, size_t limit);
// Reads an int32 count of records of at least `leastBytes` bytes each. A
// negative count, or one whose records cannot fit in the data left, sets the
// overrun flag and reads as 0.
int32_t ReadRecordCount(DataReadCursor& cursor, int64_t leastBytes);

// A system message box without an owner; texts in UTF-8.
int ShowLoaderMessage(const std::string& text, const std::string& caption, unsigned type);

// Frees the shared cursor's file whichever way a load ends.
struct DataCursorRelease {
  ~DataCursorRelease() { gDataReadCursor.Free(); }
};
