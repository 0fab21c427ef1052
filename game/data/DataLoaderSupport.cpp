/*
 * Helpers that the data loaders share. Text from a read cursor is trimmed back to a whole UTF-8
 * character. A record count is refused, and the cursor marked overrun, when the bytes left cannot
 * hold that many records. Message texts are turned from UTF-8 into wide strings for the platform
 * message box.
 */
#include "game/data/DataLoaderSupport.h"

#include "game/shell/Text.h"
#include "platform/MessageBox.h"

void CutUtf8(std::string& text, size_t bytes) {
  if (text.size() <= bytes) return;
  // For "aé" (61 C3 A9) cut to 2 bytes, text[2] is the continuation byte A9, so end steps back to
  // 1 and only "a" is kept.
  size_t end = bytes;
  // Back over continuation bytes to the lead byte of the character cut.
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

std::string ReadLimitedString(DataReadCursor& cursor, size_t limit) {
  std::string text = cursor.ReadString();
  // One byte of the limit is kept for the terminating 0; a limit of 0 keeps the whole text.
  if (limit > 0) CutUtf8(text, limit - 1);
  return text;
}

int32_t ReadRecordCount(DataReadCursor& cursor, int64_t leastBytes) {
  int32_t count = cursor.ReadInt32();
  // The product is taken in 64 bits; count 10 at 8 bytes with 50 left fails.
  if (cursor.overrun || count < 0 || count * leastBytes > cursor.Remaining()) {
    cursor.overrun = true;
    return 0;
  }
  return count;
}

int ShowLoaderMessage(const std::string& text, const std::string& caption, unsigned type) {
  std::u16string wideText = Utf8ToWide(text.c_str());
  return platform::MessageBoxW(nullptr, wideText.c_str(), Utf8ToWide(caption.c_str()), type);
}
