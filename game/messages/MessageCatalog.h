// The message catalogue: every text the runtime shows is written in the code in
// its Japanese wording and looked up here in the current language. The Japanese
// wording is both the key and the Japanese text; English lives only in the rows.
#pragma once

#include <array>
#include <atomic>
#include <span>
#include <string>
#include <string_view>

// The catalogue language: 0 Japanese, 1 English (the value at program start).
// Any other value leaves the tables empty, so every lookup misses. The start-up,
// the basic-data reader and the save reader set it; the lookups only read it,
// from more than one thread.
extern std::atomic<int> MessageLanguage;

// The text of a key in the current language as UTF-8, or "<ERROR STRING>" for a
// key not in the catalogue. A found text sits in the calling thread's result
// ring and stays valid through 29 further found lookups of that thread; use it
// at once or copy it. Printf conversions and angle-bracket words of the text are
// the caller's to fill, in the order of the key's. Safe before main and from any
// thread; a language change takes effect at the next lookup.
const char* LookupMessage(std::u16string_view key);

// The same rows as zero-terminated UTF-16, or u"<ERROR STRING>". The text lives
// for the whole run. Its table is separate from LookupMessage's and is rebuilt on
// its own next call after a language change.
const char16_t* LookupMessageWide(std::u16string_view key);

// One row of the catalogue. Both views look at zero-terminated literals.
struct MessageRow {
  std::u16string_view key;      // also the Japanese text
  std::u16string_view english;
};

// The 372 rows in the order the tables are built.
std::span<const MessageRow> MessageCatalogRows();

// A thread's ring of found texts. The index advances before each write, so the
// slots are used in the order 1, 2, ..., 29, 0, 1, ...; a miss leaves it alone.
struct MessageResultRing {
  static constexpr int kSlotCount = 30;
  std::array<std::string, kSlotCount> slots;
  int index = 0;
};

// The calling thread's ring.
const MessageResultRing& CurrentThreadMessageRing();
