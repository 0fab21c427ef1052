/*
 * Reads and writes the clipboard's Unicode text through entries of the loaded API table, checking
 * each entry it needs before calling it. Reading opens the clipboard for the main window, takes
 * the CF_UNICODETEXT block and copies from it under GlobalLock, bounded by the block's own size.
 * Writing copies the text into a fixed global block and hands that block to the clipboard, freeing
 * it on every path where the clipboard did not take it. The Get/Set wide names forward unchanged.
 */
#include "Windows/Clipboard.h"

#include <algorithm>
#include <cstddef>

#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"

using namespace platform;

namespace {

// Only the entries the reader calls without a check are required here; IsClipboardFormatAvailable
// is optional and tested where it is used.
bool ClipboardUsable() {
  return gApiTable.OpenClipboard != nullptr && gApiTable.CloseClipboard != nullptr &&
         gApiTable.GetClipboardData != nullptr && gApiTable.GlobalLock != nullptr &&
         gApiTable.GlobalUnlock != nullptr && gApiTable.GlobalSize != nullptr;
}

// Copies at most limit units of the block's text, stopping at its terminator,
// and terminates the copy.
void CopyClipboardText(HGLOBAL block, char16_t* buffer, size_t limit) {
  const auto* text = static_cast<const char16_t*>(gApiTable.GlobalLock(block));
  size_t length = 0;
  if (text != nullptr) {
    // The copy is bounded by both the block's size in units and the caller's limit. For example, a
    // 10-byte block with limit 3 gives 3 units, so the buffer needs limit + 1 slots for the
    // terminator.
    const size_t units = std::min<size_t>(gApiTable.GlobalSize(block) / sizeof(char16_t), limit);
    while (length < units && text[length] != 0) {
      buffer[length] = text[length];
      ++length;
    }
    gApiTable.GlobalUnlock(block);
  }
  // The terminator is written even when the lock fails, so the buffer then holds an empty string.
  buffer[length] = 0;
}

}  // namespace

int ReadClipboardText(char16_t* buffer, int size) {
  EnsureApiTableLoaded();
  if (!ClipboardUsable() || !gApiTable.OpenClipboard(WindowSettings.mainWindow)) return -1;
  int result = -1;
  HGLOBAL block = nullptr;
  // When the format check entry is missing, GetClipboardData is tried directly.
  if (gApiTable.IsClipboardFormatAvailable == nullptr ||
      gApiTable.IsClipboardFormatAvailable(CF_UNICODETEXT)) {
    block = gApiTable.GetClipboardData(CF_UNICODETEXT);
  }
  if (block != nullptr) {
    if (buffer == nullptr) {
      // The block's byte size plus one, not a character count. For example, a 12-byte block
      // reports 13.
      result = static_cast<int>(gApiTable.GlobalSize(block)) + 1;
    } else if (size < 0) {
      CopyClipboardText(block, buffer, SIZE_MAX);
      result = 0;
    } else {
      // Size 0 copies nothing and still reports 0. Size 5 copies at most 4 units plus the
      // terminator.
      if (size > 0) CopyClipboardText(block, buffer, static_cast<size_t>(size) - 1);
      result = 0;
    }
  }
  // Reached on every path after a successful open, including when no text was found.
  gApiTable.CloseClipboard();
  return result;
}

int WriteClipboardText(const char16_t* text) {
  EnsureApiTableLoaded();
  if (gApiTable.GlobalAlloc == nullptr || gApiTable.GlobalLock == nullptr ||
      gApiTable.GlobalUnlock == nullptr || gApiTable.GlobalFree == nullptr) {
    return 0;
  }
  size_t length = 0;
  if (text != nullptr) {
    while (text[length] != 0) ++length;
  }
  // With GMEM_FIXED the lock yields the block's memory directly. The size is length + 1 units, so
  // "ab" takes 6 bytes.
  HGLOBAL block = gApiTable.GlobalAlloc(GMEM_FIXED, (length + 1) * sizeof(char16_t));
  if (block == nullptr) return 0;
  auto* copy = static_cast<char16_t*>(gApiTable.GlobalLock(block));
  if (copy == nullptr) {
    gApiTable.GlobalFree(block);
    return 0;
  }
  // A null text gives length 0, so only the terminator is stored.
  std::copy_n(text != nullptr ? text : u"", length, copy);
  copy[length] = 0;
  gApiTable.GlobalUnlock(block);
  if (gApiTable.OpenClipboard == nullptr || gApiTable.CloseClipboard == nullptr ||
      gApiTable.EmptyClipboard == nullptr || gApiTable.SetClipboardData == nullptr ||
      !gApiTable.OpenClipboard(WindowSettings.mainWindow)) {
    gApiTable.GlobalFree(block);
    return 0;
  }
  // Emptying first clears the clipboard's former contents, so the block is the only format it
  // holds.
  gApiTable.EmptyClipboard();
  // A block the clipboard refused is still ours.
  if (gApiTable.SetClipboardData(CF_UNICODETEXT, block) == nullptr) gApiTable.GlobalFree(block);
  gApiTable.CloseClipboard();
  // Reports 0 whether or not the clipboard kept the text.
  return 0;
}

int GetClipboardWide(char16_t* buffer, int size) { return ReadClipboardText(buffer, size); }

int SetClipboardWide(const char16_t* text) { return WriteClipboardText(text); }
